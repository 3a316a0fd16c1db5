#pragma once

#include <cstdint>

#include "kaldi_ext/feat/PitchLagGrid.h"

namespace kaldi {

// The forward pass of the search for the pitch track: the cheapest way into each state, frame after frame.
// A state costs less the better the signal correlates at its lag, and a jump costs by its square.
class PitchViterbi {
public:
    using BackPointers = std::array<uint16_t, kPitchStates>;

    // Adds a frame with that NCCF in each state, and tells from which state each was best reached.
    void Advance(const StateValues& nccf, BackPointers* backPointers);

    // The lowest, if several are as cheap.
    size_t BestState() const;

private:
    std::array<float, kPitchStates> mCosts{};  // the cheapest is 0
};

}  // namespace kaldi
