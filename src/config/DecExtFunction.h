#pragma once

#include <array>
#include <cstddef>

namespace AudioEngine::Speech::Asr {

// Options that the engine derives from the scenario and hands to the decoder before each start.
struct DecExtFunction {
    // The position in mFlags that makes a TDNN decoder reset fully between results. No other is read.
    static constexpr size_t kFullReset = 5;

    std::array<bool, 8> mFlags{};
    int mExtParam = 1;    // the gain applied to the samples, if it lies in 1 to 10
    int mDecodeMode = 0;  // how the audio intake treats a backlog; 1 in the multi-channel scenarios
};

}  // namespace AudioEngine::Speech::Asr
