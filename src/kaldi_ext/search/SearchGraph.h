#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <fst/fst-decl.h>

namespace kaldi {

// A decoding graph, checked and laid out for the search. The arcs lie in one array, state by state: first the
// emitting arcs, then the epsilon arcs, each in their stored order.
class SearchGraph {
public:
    // A state's emitting arcs are padded to a multiple of this with arcs of infinite weight. Nearly all
    // states then have the same number, and the processor can predict the search's inner loop.
    static constexpr uint32_t kArcGroup = 2;

    struct Arc {
        uint32_t next;
        uint32_t column;  // where a frame holds the score of an emitting arc
        float weight;
    };

    struct Labels {
        int32_t input;
        int32_t output;
    };

    // `scoreClass` maps input labels that always score alike to the same number, and throws for an unknown
    // one. Throws for a graph that cannot be searched.
    SearchGraph(const fst::StdVectorFst& graph, const std::function<int32_t(int32_t)>& scoreClass);

    uint32_t Start() const { return mStart; }
    size_t NumStates() const { return mFinalCosts.size(); }

    // Infinite for a state that is not final.
    float FinalCost(uint32_t state) const { return mFinalCosts[state]; }

    // Positions in Arcs(). The epsilon arcs begin where the emitting arcs end.
    uint32_t EmittingBegin(uint32_t state) const { return mBounds[size_t{2} * state]; }
    uint32_t EpsilonBegin(uint32_t state) const { return mBounds[size_t{2} * state + 1]; }
    uint32_t EpsilonEnd(uint32_t state) const { return mBounds[size_t{2} * state + 2]; }
    bool HasEpsilons(uint32_t state) const { return EpsilonBegin(state) != EpsilonEnd(state); }

    const Arc* Arcs() const { return mArcs.data(); }
    size_t NumArcs() const { return mArcs.size(); }
    const Labels& LabelsOf(uint32_t arc) const { return mLabels[arc]; }

    // Every epsilon arc leads to a state of higher rank.
    uint32_t EpsilonRank(uint32_t state) const { return mEpsilonRanks[state]; }

    // For each column, an input label that has its score.
    const std::vector<int32_t>& ColumnLabels() const { return mColumnLabels; }

private:
    void RankEpsilons();

    uint32_t mStart = 0;
    std::vector<uint32_t> mBounds;
    std::vector<Arc> mArcs;
    std::vector<Labels> mLabels;
    std::vector<float> mFinalCosts;
    std::vector<uint32_t> mEpsilonRanks;
    std::vector<int32_t> mColumnLabels;
};

}  // namespace kaldi
