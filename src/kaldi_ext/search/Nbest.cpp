#include "kaldi_ext/search/Nbest.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_map>
#include <unordered_set>

namespace kaldi {
namespace {

// What one step takes in the list, the queue and the tables below, roughly.
constexpr size_t kBytesPerStep = 64;

uint64_t Pair(int32_t first, int32_t second) {
    return uint64_t{static_cast<uint32_t>(first)} << 32 | static_cast<uint32_t>(second);
}

double Cost(LatticeWeight weight) {
    return double{weight.graphCost} + weight.acousticCost;
}

// An A* search. As the exact cost from every state to the end is known, partial paths leave the queue in the
// order of their best completions. Of those that reach a state with the same words, only the first goes on.
class NbestSearch {
public:
    NbestSearch(const Lattice& lattice, float beam) : mLattice(lattice), mCostToEnd(lattice.NumStates()) {
        for (int32_t state = lattice.NumStates() - 1; state >= 0; --state) {
            double& best = mCostToEnd[state] = Cost(lattice.Final(state));
            for (const LatticeArc& arc : lattice.Arcs(state)) {
                best = std::min(best, Cost(arc.weight) + mCostToEnd[arc.nextstate]);
            }
        }
        mLimit = mCostToEnd[lattice.Start()] + beam;
        Enqueue({0.0, nullptr, kNoStep, lattice.Start(), kNoWords});
    }

    CompactLattice Run(size_t count, size_t maxSteps) {
        CompactLattice paths;
        size_t numPathArcs = 0;
        while (!mQueue.empty() && paths.size() < count &&
               (paths.empty() || mSteps.size() + numPathArcs < maxSteps)) {
            const int32_t index = mQueue.top().second;
            mQueue.pop();
            Step& step = mSteps[index];
            if (step.arc != nullptr && step.arc->olabel != 0) {
                step.words = Append(step.words, step.arc->olabel);
            }
            if (!mVisited.insert(Pair(step.state, step.words)).second) {
                continue;
            }
            if (step.state == kEnd) {
                paths.push_back(PathThrough(step.previous));
                numPathArcs += paths.back().Arcs().size();
            } else {
                Expand(index);
            }
        }
        return paths;
    }

private:
    static constexpr int32_t kNoStep = -1;
    static constexpr int32_t kEnd = -1;  // the state behind every final weight
    static constexpr int32_t kNoWords = 0;

    struct Step {
        double cost;
        const LatticeArc* arc;
        int32_t previous;
        int32_t state;
        int32_t words;  // a number for the word sequence; it gains the arc's word when the step is taken
    };

    int32_t Append(int32_t words, int32_t word) {
        return mSequences.try_emplace(Pair(words, word), static_cast<int32_t>(mSequences.size()) + 1)
            .first->second;
    }

    void Enqueue(const Step& step) {
        const double total = step.cost + (step.state == kEnd ? 0.0 : mCostToEnd[step.state]);
        if (std::isfinite(total) && total <= mLimit) {
            mQueue.emplace(-total, static_cast<int32_t>(mSteps.size()));
            mSteps.push_back(step);
        }
    }

    void Expand(int32_t index) {
        const Step step = mSteps[index];
        for (const LatticeArc& arc : mLattice.Arcs(step.state)) {
            Enqueue({step.cost + Cost(arc.weight), &arc, index, arc.nextstate, step.words});
        }
        Enqueue({step.cost + Cost(mLattice.Final(step.state)), nullptr, index, kEnd, step.words});
    }

    Lattice PathThrough(int32_t last) const {
        std::vector<LatticeArc> arcs;
        for (int32_t index = last; mSteps[index].arc != nullptr; index = mSteps[index].previous) {
            arcs.push_back(*mSteps[index].arc);
        }
        std::reverse(arcs.begin(), arcs.end());
        Lattice path;
        path.SetPath(0, {&arcs}, mLattice.Final(mSteps[last].state));
        return path;
    }

    const Lattice& mLattice;
    std::vector<double> mCostToEnd;
    double mLimit = 0.0;
    std::vector<Step> mSteps;
    std::priority_queue<std::pair<double, int32_t>> mQueue;  // minus the best total, and the step
    std::unordered_set<uint64_t> mVisited;
    std::unordered_map<uint64_t, int32_t> mSequences;
};

}  // namespace

CompactLattice NbestPaths(const Lattice& lattice, size_t count, float beam, size_t maxBytes) {
    if (lattice.NumStates() == 0) {
        return {};
    }
    return NbestSearch(lattice, beam).Run(count, maxBytes / kBytesPerStep);
}

}  // namespace kaldi
