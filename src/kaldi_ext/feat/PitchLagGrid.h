#pragma once

#include <array>

#include "kaldi_ext/feat/Float4.h"

namespace kaldi {

// The normalised cross-correlation (NCCF) of a frame is measured at these whole lags of the 4 kHz signal.
constexpr size_t kFirstLag = 8;
constexpr size_t kLagCount = 75;
using LagValues = std::array<float, kLagCount>;

// The candidate pitches, or states: from 400 Hz down to 50 Hz, each lag 1.005 times the one before.
constexpr size_t kPitchStates = 417;
constexpr double kLagRatio = 1.005;
using StateValues = std::array<float, (kPitchStates + kLanes - 1) / kLanes * kLanes>;  // padded

// Each state's lag, and the interpolation from whole lags onto them. Constant, and shared by all trackers.
class PitchLagGrid {
public:
    static const PitchLagGrid& Instance();

    // In seconds.
    const StateValues& Lags() const { return mLags; }

    void Interpolate(const LagValues& nccf, StateValues* result) const;
    float Interpolate(const LagValues& nccf, size_t state) const;

private:
    // A state draws on ten whole lags; kLanes neighbours together on at most this many.
    static constexpr size_t kTaps = 12;

    struct Group {
        size_t firstLag;  // counted from kFirstLag
        std::array<Float4, kTaps> weights;

        Float4 Apply(const LagValues& nccf) const;
    };

    PitchLagGrid();

    StateValues mLags{};
    std::array<Group, std::tuple_size_v<StateValues> / kLanes> mGroups{};
};

}  // namespace kaldi
