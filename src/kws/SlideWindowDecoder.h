#pragma once

#include <vector>

#include "kws/Decoder.h"

namespace AudioEngine::Speech::Asr {

// Builds a frame from every 20 ms of audio while it arrives, and asks the network once, when the
// utterance ends, about the last 99 frames. A stop or cancel gives no result; any other end gives the
// network's verdict, or the no-speech result without one.
class SlideWindowDecoder : public Decoder {
public:
    using Decoder::Decoder;

    void Decode(unsigned char* data, unsigned length) override;
    void FinalDecodeProcess() override;
    bool GetDecodeOutput(std::vector<float>& outputs) override;
};

}  // namespace AudioEngine::Speech::Asr
