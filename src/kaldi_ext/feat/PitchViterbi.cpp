#include "kaldi_ext/feat/PitchViterbi.h"

#include <algorithm>
#include <cmath>

namespace kaldi {
namespace {

constexpr double kPenaltyFactor = 0.1;
constexpr float kSoftMinPitch = 10;  // Hz; works against long lags, which correlate as well as the true one

// The cost of a jump to a neighbouring state.
float JumpCost() {
    return static_cast<float>(kPenaltyFactor * std::log(kLagRatio) * std::log(kLagRatio));
}

float Smallest(const std::array<float, kPitchStates>& values) {
    Float4 least = Load4(&values[kPitchStates - kLanes]);
    for (size_t i = 0; i + kLanes <= kPitchStates; i += kLanes) {
        const Float4 next = Load4(&values[i]);
        least = next < least ? next : least;
    }
    return std::min({least[0], least[1], least[2], least[3]});
}

}  // namespace

// In quiet stretches the costs differ by single rounding steps, so rounding picks the path. To pick Kaldi's,
// they are summed in float and in Kaldi's order; the build keeps the compiler from fusing the operations.
void PitchViterbi::Advance(const StateValues& nccf, BackPointers* backPointers) {
    FindPredecessors(backPointers);
    const StateValues& lags = PitchLagGrid::Instance().Lags();
    const float jumpCost = JumpCost();
    std::array<float, kPitchStates> costs;
    for (int state = 0; state < static_cast<int>(kPitchStates); ++state) {
        const int from = (*backPointers)[state];
        const auto jump = static_cast<float>(state - from);
        const float local = (1 - nccf[state]) + kSoftMinPitch * lags[state] * nccf[state];
        costs[state] = (jump * jump * jumpCost + mCosts[from]) + local;
    }
    const float smallest = Smallest(costs);
    std::transform(costs.begin(), costs.end(), mCosts.begin(), [=](float cost) { return cost - smallest; });
}

size_t PitchViterbi::BestState() const {
    const auto best = std::find(mCosts.begin(), mCosts.end(), 0.0F);
    return best == mCosts.end() ? 0 : static_cast<size_t>(best - mCosts.begin());
}

// With h[j] = cost[j] / jumpCost + j^2, the best predecessor of state i minimises h[j] - 2 i j. That is the
// corner at which a line of slope 2 i touches the lower convex hull of the points (j, h[j]), so one pass to
// build the hull and one along it replace the search over all pairs of states.
void PitchViterbi::FindPredecessors(BackPointers* backPointers) const {
    std::array<double, kPitchStates> x;
    std::array<double, kPitchStates> h;
    const double perJumpCost = 1.0 / JumpCost();
    size_t corners = 0;
    for (int state = 0; state < static_cast<int>(kPitchStates); ++state) {
        const double newX = state;
        const double newH = mCosts[state] * perJumpCost + newX * newX;
        const auto hides = [&](size_t k) {
            return (h[k] - h[k - 1]) * (newX - x[k]) >= (newH - h[k]) * (x[k] - x[k - 1]);
        };
        while (corners >= 2 && hides(corners - 1)) {
            --corners;
        }
        x[corners] = newX;
        h[corners++] = newH;
    }

    size_t k = 0;
    for (int state = 0; state < static_cast<int>(kPitchStates); ++state) {
        while (k + 1 < corners && h[k + 1] - h[k] < 2.0 * state * (x[k + 1] - x[k])) {
            ++k;
        }
        (*backPointers)[state] = static_cast<uint16_t>(x[k]);
    }
}

}  // namespace kaldi
