/*
 * Flattens an OpenFst graph into arrays that the search walks by index, and throws for a graph
 * that it cannot search. The constructor takes the states in order and appends each one's emitting
 * and epsilon arcs, with a bound where each run begins. RankEpsilons comes last, since it reads
 * the finished bounds and arcs.
 */
#include "kaldi_ext/search/SearchGraph.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include <fst/vector-fst.h>

#include "kaldi_ext/io/Error.h"

namespace kaldi {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// No sum of weights above this overflows to minus infinity.
constexpr float kLowestWeight = -1e10f;

// Infinity is a weight: it closes the way.
bool IsWeight(float weight) {
    // NaN is refused as well, since it compares false.
    return weight > kLowestWeight;
}

}  // namespace

SearchGraph::SearchGraph(const fst::StdVectorFst& graph, const std::function<int32_t(int32_t)>& scoreClass) {
    const auto numStates = static_cast<uint32_t>(graph.NumStates());
    mStart = static_cast<uint32_t>(graph.Start());
    // OpenFst gives -1 for a missing start, which the cast turns into the largest uint32_t, so
    // this one comparison catches it.
    Require(mStart < numStates, "The decoding graph has no start state");

    std::unordered_map<int32_t, uint32_t> columnOfClass;
    const auto columnOf = [&](int32_t label) {
        // The size is read before the label is pushed, so classes 7, 3, 7 get columns 0, 1, 0.
        const auto [entry, isNew] = columnOfClass.try_emplace(scoreClass(label), mColumnLabels.size());
        if (isNew) {
            mColumnLabels.push_back(label);
        }
        return entry->second;
    };
    const auto addArcs = [&](int32_t state, bool emitting) {
        mBounds.push_back(static_cast<uint32_t>(mArcs.size()));
        for (fst::ArcIterator<fst::StdVectorFst> arcs(graph, state); !arcs.Done(); arcs.Next()) {
            const fst::StdArc& arc = arcs.Value();
            const auto next = static_cast<uint32_t>(arc.nextstate);
            Require(next < numStates && IsWeight(arc.weight.Value()), "State ", state,
                    " of the decoding graph has an invalid arc");
            if ((arc.ilabel != 0) == emitting) {
                mArcs.push_back({next, emitting ? columnOf(arc.ilabel) : 0, arc.weight.Value()});
                mLabels.push_back({arc.ilabel, arc.olabel});
            }
        }
    };

    for (int32_t state = 0; state < graph.NumStates(); ++state) {
        mFinalCosts.push_back(graph.Final(state).Value());
        Require(IsWeight(mFinalCosts.back()), "State ", state,
                " of the decoding graph has an invalid final cost");
        addArcs(state, true);
        // Three emitting arcs get one pad and none get none, so the arc copied is this state's own
        // and its column is valid. The labels grow along, as both arrays share one index.
        while ((mArcs.size() - mBounds.back()) % kArcGroup != 0) {
            mArcs.push_back({mArcs.back().next, mArcs.back().column, kInfinity});
            mLabels.push_back({});
        }
        addArcs(state, false);
    }
    // Closes the last state, whose EpsilonEnd reads the bound after its own two.
    mBounds.push_back(static_cast<uint32_t>(mArcs.size()));
    RankEpsilons();
}

// A state gets its rank once all states with an epsilon arc to it have theirs; those on a cycle never do.
void SearchGraph::RankEpsilons() {
    std::vector<uint32_t> waitingFor(NumStates());
    for (uint32_t state = 0; state < NumStates(); ++state) {
        for (uint32_t arc = EpsilonBegin(state); arc < EpsilonEnd(state); ++arc) {
            ++waitingFor[mArcs[arc].next];
        }
    }
    std::vector<uint32_t> ranked;
    for (uint32_t state = 0; state < NumStates(); ++state) {
        if (waitingFor[state] == 0) {
            ranked.push_back(state);
        }
    }
    mEpsilonRanks.resize(NumStates());
    // The list doubles as the queue and grows meanwhile, so its size is read anew. Arcs 0 to 1, 0
    // to 2 and 2 to 1 rank the states 0, 2, 1.
    for (uint32_t rank = 0; rank < ranked.size(); ++rank) {
        const uint32_t state = ranked[rank];
        mEpsilonRanks[state] = rank;
        for (uint32_t arc = EpsilonBegin(state); arc < EpsilonEnd(state); ++arc) {
            if (--waitingFor[mArcs[arc].next] == 0) {
                ranked.push_back(mArcs[arc].next);
            }
        }
    }
    Require(ranked.size() == NumStates(), "The decoding graph has a cycle of epsilon arcs");
}

}  // namespace kaldi
