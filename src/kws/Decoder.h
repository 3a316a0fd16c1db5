#pragma once

#include <vector>

#include "kws/E2EResult.h"

namespace AudioEngine::Speech::Asr {

class E2EDecoder;

// How an E2EDecoder uses its keyword network: a decoding mode, made at the start of each decode thread
// and used on that thread only. The decoder owns its mode and outlives it.
class Decoder {
public:
    explicit Decoder(E2EDecoder* decoder) : mDecoder(decoder) {}
    virtual ~Decoder() { mDecoder = nullptr; }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Called with every sample buffer, after the decoder has counted it.
    virtual void Decode(unsigned char* data, unsigned length) = 0;

    // Called once when the decode loop ends, whatever ended it.
    virtual void FinalDecodeProcess() = 0;

    // Called after a synchronisation point and after a catch-up.
    virtual void Reset() {}

    // Event 10 with the result's text, or the no-speech result for a null or invalid one.
    virtual void HandleResult(const E2EResult* result);

    virtual void CoordinateDecoder() {}

    // The decoder's one run over its window of frames.
    virtual bool GetDecodeOutput(std::vector<float>& outputs);

protected:
    E2EDecoder* mDecoder;
};

}  // namespace AudioEngine::Speech::Asr
