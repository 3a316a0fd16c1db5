/*
 * Grows a graph of search tokens frame by frame, cuts it back to a cost beam, and hands it out as
 * a lattice. Token tables are kept for the newest frame alone; older frames live on as nodes and
 * links. The pruning rests on one order: a link leads to a higher node and follows all links into
 * its source. Finalize must be the last change, as it can leave newest tokens without a node,
 * which AddFrame or another pruning would go on to use.
 */
#include "kaldi_ext/search/LatticeHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kaldi {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

LatticeHistory::LatticeHistory(const SearchGraph& graph, float latticeBeam, const SearchFrame& start)
    : mGraph(graph), mLatticeBeam(latticeBeam), mTokenOfState(graph.NumStates()) {
    AddNodes(start);
    AddLinks(start, mTokensInOrder, mNodeOfToken, start);
}

// `previous` must be the frame added last, since the swapped tables number its tokens. Links
// between the frames go in before the epsilon links of the new one, which leave nodes that the
// former enter.
void LatticeHistory::AddFrame(const SearchFrame& previous, const SearchFrame& frame) {
    mPreviousTokens.swap(mTokensInOrder);
    mPreviousNodes.swap(mNodeOfToken);
    AddNodes(frame);
    AddLinks(previous, mPreviousTokens, mPreviousNodes, frame);
    AddLinks(frame, mTokensInOrder, mNodeOfToken, frame);
}

// Numbers the nodes so that epsilon links, too, lead to higher ones.
void LatticeHistory::AddNodes(const SearchFrame& frame) {
    mTokensInOrder.resize(frame.NumTokens());
    std::iota(mTokensInOrder.begin(), mTokensInOrder.end(), 0u);
    std::sort(mTokensInOrder.begin(), mTokensInOrder.end(), [&](uint32_t a, uint32_t b) {
        return mGraph.EpsilonRank(frame.states[a]) < mGraph.EpsilonRank(frame.states[b]);
    });
    mNodeOfToken.resize(frame.NumTokens());
    for (const uint32_t token : mTokensInOrder) {
        mNodeOfToken[token] = mNumNodes++;
        // States without a token here keep entries of earlier frames, so AddLinks may look up only
        // states that have one in `into`.
        mTokenOfState[frame.states[token]] = token;
    }
    mTokenCosts = frame.costs;
}

void LatticeHistory::AddLinks(const SearchFrame& from, const std::vector<uint32_t>& tokens,
                              const std::vector<int32_t>& nodes, const SearchFrame& into) {
    const bool emitting = &from != &into;
    for (const uint32_t source : tokens) {
        if (emitting && from.costs[source] > into.expandLimit) {
            continue;
        }
        into.ForEachLink(mGraph, from.states[source], from.costs[source], emitting,
                         [&](LatticeArc arc, float cost) {
                             const uint32_t token = mTokenOfState[arc.nextstate];
                             arc.nextstate = mNodeOfToken[token];
                             mLinks.push_back({arc, nodes[source], cost - into.costs[token]});
                         });
    }
}

void LatticeHistory::Prune() {
    if (mLinks.size() >= 2 * mLinksAfterPruning) {
        // Zero slack keeps each newest token, so the next AddFrame finds a node for every source.
        KeepWithinBeam(std::vector<float>(mNodeOfToken.size(), 0.0f));
    }
}

void LatticeHistory::Finalize(const std::vector<float>& endCosts) {
    std::vector<float> slacks(endCosts.size());
    float best = kInfinity;
    for (size_t token = 0; token < slacks.size(); ++token) {
        slacks[token] = mTokenCosts[token] + endCosts[token];
        best = std::min(best, slacks[token]);
    }
    // Totals of 15 and 13 give slacks 2 and 0. If no total is finite, the difference is NaN, which
    // fails the beam tests, and nothing is kept.
    for (float& slack : slacks) {
        slack -= best;
    }
    KeepWithinBeam(slacks);
}

// The slack of a node or link is how much more the best path through it costs than the best path to the same
// end.
void LatticeHistory::KeepWithinBeam(const std::vector<float>& endSlacks) {
    // Capped even for an infinite beam, so that dead ends, whose slack stays infinite, still go.
    const float beam = std::min(mLatticeBeam, std::numeric_limits<float>::max());
    std::vector<float> slacks(mNumNodes, kInfinity);
    for (size_t token = 0; token < endSlacks.size(); ++token) {
        slacks[mNodeOfToken[token]] = endSlacks[token];
    }
    const auto slackOf = [&](const Link& link) { return link.excess + slacks[link.arc.nextstate]; };
    // Going backwards, the slack of a link's destination is final when it is read. Excess 3 into a
    // node of slack 2 makes 5, which a beam of 6 keeps; excess 5 makes 7 and goes.
    for (auto link = mLinks.rbegin(); link != mLinks.rend(); ++link) {
        slacks[link->source] = std::min(slacks[link->source], slackOf(*link));
    }

    std::vector<int32_t> renumbered(mNumNodes);
    mNumNodes = 0;
    for (size_t node = 0; node < slacks.size(); ++node) {
        renumbered[node] = slacks[node] <= beam ? mNumNodes++ : kDropped;
    }
    const auto outsideBeam = [&](const Link& link) { return !(slackOf(link) <= beam); };
    // Must come before the renumbering, as the slacks are indexed by old node numbers.
    mLinks.erase(std::remove_if(mLinks.begin(), mLinks.end(), outsideBeam), mLinks.end());
    for (Link& link : mLinks) {
        link.source = renumbered[link.source];
        link.arc.nextstate = renumbered[link.arc.nextstate];
    }
    for (int32_t& node : mNodeOfToken) {
        node = renumbered[node];
    }
    mLinksAfterPruning = mLinks.size();
}

bool LatticeHistory::GetLattice(const std::vector<float>& endCosts, Lattice* lattice) const {
    lattice->DeleteStates();
    if (mNodeOfToken.empty()) {
        return false;
    }
    std::vector<LatticeWeight> finals(mNumNodes, LatticeWeight::Zero());
    for (size_t token = 0; token < endCosts.size(); ++token) {
        if (mNodeOfToken[token] != kDropped && std::isfinite(endCosts[token])) {
            finals[mNodeOfToken[token]] = {endCosts[token], 0.0f};
        }
    }

    // A counting sort by source.
    std::vector<size_t> ends(mNumNodes + 1);
    // Sources 0, 2, 0 among 3 nodes give the starts 0, 2, 2; filling in the arcs moves these on to
    // the ends 2, 2, 3.
    for (const Link& link : mLinks) {
        ++ends[link.source + 1];
    }
    std::partial_sum(ends.begin(), ends.end(), ends.begin());
    std::vector<const LatticeArc*> arcs(mLinks.size());
    for (const Link& link : mLinks) {
        arcs[ends[link.source]++] = &link.arc;
    }

    size_t next = 0;
    for (int32_t node = 0; node < mNumNodes; ++node) {
        lattice->AddState(finals[node]);
        for (; next < ends[node]; ++next) {
            lattice->AddArc(*arcs[next]);
        }
    }
    return true;
}

}  // namespace kaldi
