/*
 * Lays out the candidate lags as a geometric series and prepares, once, the windowed-sinc weights
 * that read the NCCF between whole lags. States are handled kLanes at a time: a group shares one
 * run of whole lags, with a lane for each state, so one pass of Apply serves them all. Both forms
 * of Interpolate go through Apply and so agree on a state's value.
 */
#include "kaldi_ext/feat/PitchLagGrid.h"

#include <algorithm>
#include <cmath>

#include "kaldi_ext/feat/PitchDownsampler.h"

namespace kaldi {
namespace {

constexpr double kHighestPitch = 400;
constexpr double kSignalRate = 4000;
constexpr double kFilterZeros = 5;

}  // namespace

const PitchLagGrid& PitchLagGrid::Instance() {
    static const PitchLagGrid grid;
    return grid;
}

PitchLagGrid::PitchLagGrid() {
    // Rounded at every step as in Kaldi, whose ratio is 1 plus a float.
    const double ratio = 1.0 + static_cast<float>(kLagRatio - 1);
    auto lag = static_cast<float>(1 / kHighestPitch);
    for (float& stateLag : mLags) {
        stateLag = lag;
        lag = static_cast<float>(lag * ratio);
    }

    const auto position = [this](size_t state) { return kSignalRate * mLags[state] - kFirstLag; };
    for (size_t state = 0; state < kPitchStates; ++state) {
        Group& group = mGroups[state / kLanes];
        if (state % kLanes == 0) {
            // The first whole lag that the filter of the group's lowest state can reach. For state
            // 0, near position 2, this is below 0 and the clamp raises it to 0; at the far end the
            // clamp holds the group to the last 12 lags.
            const double first = std::floor(position(state) - kFilterZeros) + 1;
            group.firstLag = static_cast<size_t>(std::clamp<double>(first, 0, kLagCount - kTaps));
        }
        for (size_t tap = 0; tap < kTaps; ++tap) {
            const double distance = position(state) - static_cast<double>(group.firstLag + tap);
            group.weights[tap][state % kLanes] = static_cast<float>(WindowedSinc(distance, kFilterZeros));
        }
    }
}

void PitchLagGrid::Interpolate(const LagValues& nccf, StateValues* result) const {
    for (size_t i = 0; i < mGroups.size(); ++i) {
        Store4(mGroups[i].Apply(nccf), &(*result)[i * kLanes]);
    }
}

float PitchLagGrid::Interpolate(const LagValues& nccf, size_t state) const {
    return mGroups[state / kLanes].Apply(nccf)[state % kLanes];
}

inline Float4 PitchLagGrid::Group::Apply(const LagValues& nccf) const {
    Float4 sum{};
    for (size_t tap = 0; tap < kTaps; ++tap) {
        sum += weights[tap] * nccf[firstLag + tap];
    }
    return sum;
}

}  // namespace kaldi
