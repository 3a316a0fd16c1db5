#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kaldi_ext/search/LatticeFasterDecoderConfig.h"
#include "kaldi_ext/search/SearchFrame.h"
#include "kaldi_ext/search/SearchGraph.h"

namespace kaldi {

// Token passing: makes each frame's tokens from those of the frame before. It holds only work space, and
// allocates nothing once warm. Graph and settings must outlive it.
class BeamSearch {
public:
    BeamSearch(const SearchGraph& graph, const LatticeFasterDecoderConfig& config);

    // Makes the tokens that exist before any audio.
    void Start(SearchFrame& frame);

    // Makes the tokens of `frame`, whose scores the caller has set.
    void Advance(const SearchFrame& previous, SearchFrame& frame);

private:
    struct Cutoff {
        float expandLimit;
        float beam;
    };

    Cutoff ChooseCutoff(const SearchFrame& previous);
    float NthLowestCost(const SearchFrame& previous, size_t n);
    size_t FollowEmittingArcs(const SearchFrame& previous, SearchFrame& frame);
    void AdmitTokens(size_t numReached, float limit);
    void FollowEpsilonArcs(SearchFrame& frame);
    void StoreTokens(SearchFrame& frame) const;

    const SearchGraph& mGraph;
    const LatticeFasterDecoderConfig& mConfig;

    // By graph state.
    std::vector<int64_t> mOffers;    // the best offer of this frame's emitting arcs
    std::vector<uint32_t> mTokenOf;  // stale unless that token has the state

    // The frame being made. Each array has room for every state, and one more to write to in vain.
    std::vector<uint32_t> mReached;
    std::vector<uint32_t> mStates;
    std::vector<float> mCosts;
    std::vector<uint32_t> mPredecessors;
    uint32_t mNumTokens = 0;

    std::vector<uint32_t> mQueue;  // the tokens whose epsilon arcs are to be followed
    size_t mNumQueued = 0;
    std::vector<float> mSortedCosts;
};

}  // namespace kaldi
