#pragma once

#include <string>

#include "config/AsrEventType.h"

namespace AudioEngine::Speech::Asr {

// What a decoder reports to: the engine, or the composite that runs it.
// Both operations are called on the decoder's own threads and must not block.
class AsrDecoderListener {
public:
    virtual ~AsrDecoderListener() = default;

    // `type` is an AsrEventType, which says what the other arguments mean.
    virtual void Notify(int type, int first, int second, std::string text) = 0;

    // The decode thread begins (true) or ends (false) heavy work.
    virtual void SetAcceleration(bool on) = 0;
};

}  // namespace AudioEngine::Speech::Asr
