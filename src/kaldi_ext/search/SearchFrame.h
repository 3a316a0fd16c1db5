#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "kaldi_ext/search/Lattice.h"
#include "kaldi_ext/search/SearchGraph.h"

namespace kaldi {

// The search's state after one frame. A token is a graph state that was reached, with the lowest cost found
// for it and the token that this came from.
//
// The search does not record the arcs that it follows. A frame keeps its scores and limits instead, from
// which ForEachLink tells them again for the few tokens that turn out to matter.
struct SearchFrame {
    // A predecessor is a token of the frame before, or with this bit, of the same frame.
    static constexpr uint32_t kSameFrame = 1u << 31;
    static constexpr uint32_t kNoToken = std::numeric_limits<uint32_t>::max();

    // One element for each token, in the order in which they were made.
    std::vector<uint32_t> states;
    std::vector<float> costs;
    std::vector<uint32_t> predecessors;

    std::vector<float> scores;  // log-likelihoods, by the graph's columns
    float offset = 0.0f;        // taken off the costs of the frame before, so that costs stay near 0 for ever
    float expandLimit = 0.0f;   // the tokens of the frame before that cost more were not followed
    float admitLimit = 0.0f;    // the arcs that led to a higher cost were dropped
    float bestCost = 0.0f;

    uint32_t NumTokens() const { return static_cast<uint32_t>(states.size()); }

    // Calls visit(index, score, cost) for each arc that was admitted into this frame from a token, in the
    // graph's order. `index` is the arc's place in the graph's Arcs(), `score` the log-likelihood that it
    // earned (0 for an epsilon arc), and `cost` what it offered at the state it leads to. With `emitting` the
    // token is one of the frame before; without, of this frame.
    template <typename Visit>
    void ForEachAdmitted(const SearchGraph& graph, uint32_t state, float tokenCost, bool emitting,
                         Visit visit) const {
        const uint32_t begin = emitting ? graph.EmittingBegin(state) : graph.EpsilonBegin(state);
        const uint32_t end = emitting ? graph.EpsilonBegin(state) : graph.EpsilonEnd(state);
        for (uint32_t index = begin; index < end; ++index) {
            const SearchGraph::Arc& arc = graph.Arcs()[index];
            const float score = emitting ? scores[arc.column] : 0.0f;
            const float cost =
                emitting ? EmittingCost(tokenCost - offset, arc, score) : tokenCost + arc.weight;
            if (emitting ? cost <= admitLimit : cost < admitLimit) {
                visit(index, score, cost);
            }
        }
    }

    // The same, as visit(arc, cost) with `arc` leading to a graph state.
    template <typename Visit>
    void ForEachLink(const SearchGraph& graph, uint32_t state, float tokenCost, bool emitting,
                     Visit visit) const {
        ForEachAdmitted(graph, state, tokenCost, emitting, [&](uint32_t index, float score, float cost) {
            visit(LinkArc(graph, index, score), cost);
        });
    }

    // The arc of the graph at `index` as a lattice arc, whose acoustic cost is the negated score.
    static LatticeArc LinkArc(const SearchGraph& graph, uint32_t index, float score) {
        const SearchGraph::Arc& arc = graph.Arcs()[index];
        const SearchGraph::Labels& labels = graph.LabelsOf(index);
        const LatticeWeight weight{arc.weight, 0.0f - score};
        return LatticeArc{labels.input, labels.output, weight, static_cast<int32_t>(arc.next)};
    }

    // Shared with the search, since both must round alike.
    static float EmittingCost(float startCost, const SearchGraph::Arc& arc, float score) {
        return startCost + (arc.weight - score);
    }
};

}  // namespace kaldi
