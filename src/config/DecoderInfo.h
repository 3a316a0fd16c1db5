#pragma once

#include <cstdint>

#include "config/DecoderType.h"

namespace AudioEngine::Speech::Asr {

// One row of "DecoderInfo": a group of children of the multi-channel composite.
struct DecoderInfo {
    int32_t type = 0;     // a DecoderType, unchecked
    int32_t channel = 0;  // the first one
    int32_t channelCount = 0;
    int32_t blockIndex = 0;  // of the row's first audio block in a write
    bool isBatch = false;    // one child decodes all the row's channels
};

}  // namespace AudioEngine::Speech::Asr
