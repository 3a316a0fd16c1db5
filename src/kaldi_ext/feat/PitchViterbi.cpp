// In quiet stretches the costs differ by single rounding steps, so rounding picks the path. To pick Kaldi's,
// they are summed in float and in Kaldi's order; the build keeps the compiler from fusing the operations.
#include "kaldi_ext/feat/PitchViterbi.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kaldi {
namespace {

using Int4 [[gnu::vector_size(sizeof(Float4))]] = int32_t;
using Costs = std::array<float, kPitchStates>;

constexpr double kPenaltyFactor = 0.1;
constexpr float kSoftMinPitch = 10;  // Hz; works against long lags, which correlate as well as the true one

// The best predecessor never falls as the state rises. So kLanes evenly spaced states are solved at once, and
// their answers bound the search for the states between them: four sweeps in place of one for each state.
struct PredecessorSearch {
    static constexpr int kParts = kLanes + 1;
    static constexpr int kWidestStride = kParts * kParts * kParts;
    static_assert(kParts * kWidestStride > kPitchStates);

    // Solves the kParts * Stride - 1 states from `first` on, whose predecessors lie from `low` to `high`.
    template <int Stride>
    void Solve(int first, int low, int high) {
        const Int4 states = first - 1 + Int4{1, 2, 3, 4} * Stride;
        const Float4 firstJump = __builtin_convertvector(states - low, Float4);
        Float4 least = Float4{} + std::numeric_limits<float>::infinity();
        Float4 bestStep{};
        Float4 step{};
        for (int from = low; from <= high; ++from, step += 1) {
            const Float4 jump = firstJump - step;
            const Float4 cost = jump * jump * jumpCost + previous[from];
            // Steps only grow, so a maximum keeps the last that improved; it is quicker than a selection.
            bestStep = Max4(bestStep, least <= cost ? Float4{} : step);
            least = Min4(least, cost);
        }
        const Int4 best = low + __builtin_convertvector(bestStep, Int4);
        for (int lane = 0; lane < kLanes; ++lane) {
            predecessors[states[lane]] = best[lane];
            costs[states[lane]] = least[lane];
        }
        if constexpr (Stride > 1) {
            for (int part = 0; part < kParts && first + part * Stride < int{kPitchStates}; ++part) {
                const int partLow = part == 0 ? low : best[part - 1];
                const int partHigh = part == kLanes ? high : best[part];
                // Rounding can turn a near tie the wrong way round.
                Solve<Stride / kParts>(first + part * Stride, partLow, std::max(partLow, partHigh));
            }
        }
    }

    explicit PredecessorSearch(const Costs& previousCosts) : previous(previousCosts) {
        Solve<kWidestStride>(0, 0, kPitchStates - 1);
    }

    const Costs& previous;
    const float jumpCost = static_cast<float>(kPenaltyFactor * std::log(kLagRatio) * std::log(kLagRatio));

    // Of each state, and of some beyond the last that fall out of the even spacing.
    std::array<int32_t, size_t{kParts} * kWidestStride> predecessors;
    std::array<float, size_t{kParts} * kWidestStride> costs;
};

float Smallest(const Costs& values) {
    Float4 least = Load4(&values[kPitchStates - kLanes]);
    for (size_t i = 0; i + kLanes <= kPitchStates; i += kLanes) {
        least = Min4(least, Load4(&values[i]));
    }
    return std::min({least[0], least[1], least[2], least[3]});
}

}  // namespace

void PitchViterbi::Advance(const StateValues& nccf, BackPointers* backPointers) {
    const PredecessorSearch search(mCosts);
    std::copy_n(search.predecessors.begin(), kPitchStates, backPointers->begin());
    const StateValues& lags = PitchLagGrid::Instance().Lags();
    for (size_t state = 0; state < kPitchStates; ++state) {
        const float local = (1 - nccf[state]) + kSoftMinPitch * lags[state] * nccf[state];
        mCosts[state] = search.costs[state] + local;
    }
    const float smallest = Smallest(mCosts);
    for (float& cost : mCosts) {
        cost -= smallest;
    }
}

size_t PitchViterbi::BestState() const {
    return static_cast<size_t>(std::min_element(mCosts.begin(), mCosts.end()) - mCosts.begin());
}

}  // namespace kaldi
