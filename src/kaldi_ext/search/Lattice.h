#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

namespace kaldi {

// A cost in two parts. Costs are negated natural logarithms, so lower is better.
struct LatticeWeight {
    float graphCost = 0.0f;
    float acousticCost = 0.0f;

    static constexpr LatticeWeight One() { return {}; }

    // No path; as a final weight, not final.
    static constexpr LatticeWeight Zero() {
        return {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    }

    float Total() const { return graphCost + acousticCost; }
    bool operator==(const LatticeWeight& other) const {
        return graphCost == other.graphCost && acousticCost == other.acousticCost;
    }
    bool operator!=(const LatticeWeight& other) const { return !(*this == other); }
};

struct LatticeArc {
    int32_t ilabel = 0;  // the transition id of one frame, or 0 for an arc that takes no time
    int32_t olabel = 0;  // a word, or 0
    LatticeWeight weight;
    int32_t nextstate = 0;
};

// What a search found: an acyclic graph that starts at state 0 and whose arcs lead to higher states.
// It lies in flat arrays, so filling a used lattice again allocates nothing.
class Lattice {
public:
    static constexpr int32_t kNoState = -1;

    // Valid until the lattice changes.
    struct ArcRange {
        const LatticeArc* first;
        const LatticeArc* last;

        const LatticeArc* begin() const { return first; }
        const LatticeArc* end() const { return last; }
        size_t size() const { return static_cast<size_t>(last - first); }
    };

    int32_t Start() const { return mFinals.empty() ? kNoState : 0; }
    int32_t NumStates() const { return static_cast<int32_t>(mFinals.size()); }
    LatticeWeight Final(int32_t state) const { return mFinals[state]; }
    size_t NumArcs(int32_t state) const { return Arcs(state).size(); }

    ArcRange Arcs(int32_t state) const {
        const size_t end = state + 1 < NumStates() ? mFirstArcs[state + 1] : mArcs.size();
        return {mArcs.data() + mFirstArcs[state], mArcs.data() + end};
    }

    // All arcs, state by state. For a best path that is their order in time.
    const std::vector<LatticeArc>& Arcs() const { return mArcs; }

    void DeleteStates();
    int32_t AddState(LatticeWeight finalWeight = LatticeWeight::Zero());

    // Adds an arc to the newest state.
    void AddArc(const LatticeArc& arc) { mArcs.push_back(arc); }

    // Becomes the single path made of the pieces in turn. The arcs' next states are ignored. The first `keep`
    // arcs are left as they are: the caller knows them to be the pieces' first, if the lattice has as many.
    void SetPath(size_t keep, std::initializer_list<const std::vector<LatticeArc>*> pieces,
                 LatticeWeight finalWeight);

private:
    std::vector<LatticeArc> mArcs;
    std::vector<uint32_t> mFirstArcs;
    std::vector<LatticeWeight> mFinals;
};

// Lets a caller that asks for every best path in turn convert only what is new in each.
struct PathFollower {
    uint64_t seen = 0;    // the number of the path that the caller has, 0 for none; set by each request
    size_t sameArcs = 0;  // set by each request: the leading arcs that are those of path `seen` before it
};

// The labels other than 0 and the total weight of a lattice that is one path; each output may be null.
// An empty lattice gives no labels and the weight Zero. Returns false for a lattice that branches.
bool GetLinearSymbolSequence(const Lattice& lattice, std::vector<int32_t>* ilabels,
                             std::vector<int32_t>* olabels, LatticeWeight* weight);

}  // namespace kaldi
