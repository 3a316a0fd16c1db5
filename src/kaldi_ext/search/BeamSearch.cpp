#include "kaldi_ext/search/BeamSearch.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Whether an arc wins or a token survives cannot be predicted, and a mispredicted branch costs more than the
// work on several arcs. So the loops here write unconditionally, and then advance their count by 0 or 1.
namespace kaldi {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// No limit is higher, so that a token's cost is never infinite.
constexpr float kHighestLimit = std::numeric_limits<float>::max();

// An offer is a cost and the token that makes it, packed so that the smaller integer is the lower cost, and
// between equal costs the older token.
constexpr int64_t kNoOffer = std::numeric_limits<int64_t>::max();

// Negative floats sort backwards as integers. This mends that, and undoes itself.
int32_t MirrorNegative(int32_t bits) {
    return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
}

int64_t MakeOffer(float cost, uint32_t token) {
    int32_t bits = 0;
    std::memcpy(&bits, &cost, sizeof bits);
    return static_cast<int64_t>(static_cast<uint64_t>(MirrorNegative(bits)) << 32 | token);
}

float CostOf(int64_t offer) {
    const int32_t bits = MirrorNegative(static_cast<int32_t>(offer >> 32));
    float cost = 0.0f;
    std::memcpy(&cost, &bits, sizeof cost);
    return cost;
}

}  // namespace

BeamSearch::BeamSearch(const SearchGraph& graph, const LatticeFasterDecoderConfig& config)
    : mGraph(graph),
      mConfig(config),
      mOffers(graph.NumStates(), kNoOffer),
      mTokenOf(graph.NumStates()),
      mReached(graph.NumStates() + 1),
      mStates(mReached.size()),
      mCosts(mReached.size()),
      mPredecessors(mReached.size()),
      mQueue(mReached.size()) {}

void BeamSearch::Start(SearchFrame& frame) {
    frame.bestCost = 0.0f;
    frame.admitLimit = std::min(mConfig.beam, kHighestLimit);
    mReached[0] = mGraph.Start();
    mOffers[mGraph.Start()] = MakeOffer(0.0f, SearchFrame::kNoToken);
    AdmitTokens(1, frame.admitLimit);
    FollowEpsilonArcs(frame);
    StoreTokens(frame);
}

// The limit for new tokens is known before any is made, so no result depends on the order of the tokens.
void BeamSearch::Advance(const SearchFrame& previous, SearchFrame& frame) {
    const Cutoff cutoff = ChooseCutoff(previous);
    frame.offset = previous.bestCost;
    frame.expandLimit = cutoff.expandLimit;
    const size_t numReached = FollowEmittingArcs(previous, frame);
    frame.admitLimit = std::min(frame.bestCost + cutoff.beam, kHighestLimit);
    AdmitTokens(numReached, frame.admitLimit);
    FollowEpsilonArcs(frame);
    StoreTokens(frame);
}

BeamSearch::Cutoff BeamSearch::ChooseCutoff(const SearchFrame& previous) {
    const auto maxActive = static_cast<uint32_t>(mConfig.max_active);
    const auto minActive = static_cast<uint32_t>(mConfig.min_active);
    const auto cutAt = [&](float limit) {
        return Cutoff{limit, limit - previous.bestCost + mConfig.beam_delta};
    };

    const float beamLimit = previous.bestCost + mConfig.beam;
    uint32_t inBeam = 0;
    for (const float cost : previous.costs) {
        inBeam += cost <= beamLimit ? 1 : 0;
    }
    if (inBeam > maxActive) {
        const float limit = NthLowestCost(previous, maxActive);
        if (limit < beamLimit) {
            return cutAt(limit);
        }
    }
    if (previous.NumTokens() <= minActive) {
        return {kInfinity, kInfinity};
    }
    if (inBeam <= minActive) {
        return cutAt(NthLowestCost(previous, minActive));
    }
    return {beamLimit, mConfig.beam};
}

float BeamSearch::NthLowestCost(const SearchFrame& previous, size_t n) {
    mSortedCosts = previous.costs;
    const auto nth = mSortedCosts.begin() + static_cast<std::ptrdiff_t>(n);
    std::nth_element(mSortedCosts.begin(), nth, mSortedCosts.end());
    return *nth;
}

// Leaves the best offer at each state and lists those states in mReached. Returns their number.
size_t BeamSearch::FollowEmittingArcs(const SearchFrame& previous, SearchFrame& frame) {
    uint32_t* const expanded = mQueue.data();
    size_t numExpanded = 0;
    for (uint32_t token = 0, numTokens = previous.NumTokens(); token < numTokens; ++token) {
        expanded[numExpanded] = token;
        numExpanded += previous.costs[token] <= frame.expandLimit ? 1 : 0;
    }

    const SearchGraph::Arc* const arcs = mGraph.Arcs();
    const float* const scores = frame.scores.data();
    int64_t* const offers = mOffers.data();
    uint32_t* reached = mReached.data();
    int64_t best = MakeOffer(kInfinity, 0);
    for (size_t i = 0; i < numExpanded; ++i) {
        const uint32_t token = expanded[i];
        const uint32_t state = previous.states[token];
        const float startCost = previous.costs[token] - frame.offset;
        const SearchGraph::Arc* const end = arcs + mGraph.EpsilonBegin(state);
        for (const auto* group = arcs + mGraph.EmittingBegin(state); group != end;
             group += SearchGraph::kArcGroup) {
            for (uint32_t member = 0; member < SearchGraph::kArcGroup; ++member) {
                const SearchGraph::Arc arc = group[member];
                const float cost = SearchFrame::EmittingCost(startCost, arc, scores[arc.column]);
                const int64_t offer = MakeOffer(cost, token);
                const int64_t rival = offers[arc.next];
                offers[arc.next] = std::min(offer, rival);
                best = std::min(offer, best);
                *reached = arc.next;
                reached += rival == kNoOffer ? 1 : 0;
            }
        }
    }
    frame.bestCost = CostOf(best);
    return static_cast<size_t>(reached - mReached.data());
}

// Turns the offers within the limit into tokens, and withdraws all offers.
void BeamSearch::AdmitTokens(size_t numReached, float limit) {
    uint32_t token = 0;
    size_t numQueued = 0;
    for (size_t i = 0; i < numReached; ++i) {
        const uint32_t state = mReached[i];
        const int64_t offer = mOffers[state];
        const float cost = CostOf(offer);
        mOffers[state] = kNoOffer;
        mTokenOf[state] = token;
        mStates[token] = state;
        mCosts[token] = cost;
        mPredecessors[token] = static_cast<uint32_t>(offer);
        mQueue[numQueued] = token;

        const uint32_t admitted = cost <= limit ? 1 : 0;
        numQueued += admitted & (mGraph.HasEpsilons(state) ? 1 : 0);
        token += admitted;
    }
    mNumTokens = token;
    mNumQueued = numQueued;
}

// A token that is made or improved here is queued in its turn. That ends, since epsilon arcs form no cycle.
void BeamSearch::FollowEpsilonArcs(SearchFrame& frame) {
    const SearchGraph::Arc* const arcs = mGraph.Arcs();
    const float limit = frame.admitLimit;
    float bestCost = frame.bestCost;
    uint32_t numTokens = mNumTokens;
    size_t numQueued = mNumQueued;
    for (size_t i = 0; i < numQueued; ++i) {
        const uint32_t source = mQueue[i];
        const uint32_t state = mStates[source];
        const float startCost = mCosts[source];
        const SearchGraph::Arc* const end = arcs + mGraph.EpsilonEnd(state);
        for (const auto* arc = arcs + mGraph.EpsilonBegin(state); arc != end; ++arc) {
            const float cost = startCost + arc->weight;
            uint32_t token = mTokenOf[arc->next];
            const bool exists = token < numTokens && mStates[token] == arc->next;
            if (!(cost < limit) || (exists && cost >= mCosts[token])) {
                continue;
            }
            if (!exists) {
                token = mTokenOf[arc->next] = numTokens++;
                mStates[token] = arc->next;
            }
            mCosts[token] = cost;
            mPredecessors[token] = SearchFrame::kSameFrame | source;
            bestCost = std::min(bestCost, cost);
            if (numQueued == mQueue.size()) {
                mQueue.resize(2 * numQueued);
            }
            mQueue[numQueued] = token;
            numQueued += mGraph.HasEpsilons(arc->next) ? 1 : 0;
        }
    }
    mNumTokens = numTokens;
    frame.bestCost = bestCost;
}

void BeamSearch::StoreTokens(SearchFrame& frame) const {
    frame.states.assign(mStates.begin(), mStates.begin() + mNumTokens);
    frame.costs.assign(mCosts.begin(), mCosts.begin() + mNumTokens);
    frame.predecessors.assign(mPredecessors.begin(), mPredecessors.begin() + mNumTokens);
}

}  // namespace kaldi
