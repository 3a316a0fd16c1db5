/*
 * Runs the search over a decodable's scores and turns its tokens into a best path, a lattice or an
 * n-best result. InitDecoding has to come first. Both Advance methods then lead through DecodeUpTo
 * to DecodeFrame, which fetches one frame's scores and lets mSearch make that frame's tokens in
 * mPaths. Unless best_path_only is set, mLattice is fed the same frames. FinalizeDecoding bars
 * further frames until InitDecoding runs again. The best path and the lattice weigh the newest
 * tokens by EndCosts.
 */
#include "kaldi_ext/search/LatticeFasterOnlineDecoder.h"

#include <algorithm>
#include <cmath>

#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/DecodableInterface.h"
#include "kaldi_ext/io/Error.h"

namespace kaldi {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Far beyond any real score, yet finite, so that a broken network cannot make costs that do not compare.
constexpr float kScoreBound = 1e10f;

// NaN and minus infinity become -1e10, the worst score, and plus infinity becomes 1e10.
void BoundScores(std::vector<float>& scores) {
    for (float& score : scores) {
        const float raised = score > -kScoreBound ? score : -kScoreBound;  // takes care of NaN, too
        score = raised < kScoreBound ? raised : kScoreBound;
    }
}

SearchGraph GraphOverLabels(const fst::StdVectorFst& graph, int32_t numLabels) {
    return {graph, [numLabels](int32_t label) {
                Require(label > 0 && label <= numLabels, "The decoding graph has the unknown input label ",
                        label);
                return label;
            }};
}

SearchGraph GraphOverPdfs(const fst::StdVectorFst& graph, const TransitionModel& model) {
    return {graph, [&model](int32_t label) { return model.TransitionIdToPdf(label); }};
}

}  // namespace

LatticeFasterOnlineDecoder::LatticeFasterOnlineDecoder(const fst::StdVectorFst& graph,
                                                       const LatticeFasterDecoderConfig& config,
                                                       int32_t numLabels)
    : LatticeFasterOnlineDecoder(GraphOverLabels(graph, numLabels), config) {}

LatticeFasterOnlineDecoder::LatticeFasterOnlineDecoder(const fst::StdVectorFst& graph,
                                                       const LatticeFasterDecoderConfig& config,
                                                       const TransitionModel& model)
    : LatticeFasterOnlineDecoder(GraphOverPdfs(graph, model), config) {}

// mSearch keeps references, so it gets the members: the parameter `graph` has been moved from and
// ends with this call. mGraph must be declared ahead of mSearch, whose constructor sizes its
// arrays by the graph.
LatticeFasterOnlineDecoder::LatticeFasterOnlineDecoder(SearchGraph graph,
                                                       const LatticeFasterDecoderConfig& config)
    : mConfig(config),
      mGraph(std::move(graph)),
      mSearch(mGraph, mConfig),
      mPaths(mGraph, config.lattice_beam) {
    mConfig.Check();
}

void LatticeFasterOnlineDecoder::InitDecoding(int32_t baseFrame) {
    mBaseFrame = baseFrame;
    mFramesDropped = 0;
    mFinalized = false;
    mSearch.Start(mPaths.Restart());
    if (!mConfig.best_path_only) {
        // Built from the start tokens, so it has to follow mSearch.Start, which makes them.
        mLattice.emplace(mGraph, mConfig.lattice_beam, mPaths.Newest());
    }
    mStarted = true;
}

void LatticeFasterOnlineDecoder::AdvanceDecoding(DecodableInterface* decodable, int32_t maxFrames) {
    DecodeUpTo(*decodable, decodable->NumFramesReady(), maxFrames);
}

void LatticeFasterOnlineDecoder::AdvanceDecodingByNnetComputed(DecodableInterface* decodable,
                                                               int32_t maxFrames) {
    // A network that computes in whole chunks pads the last one; those frames lie past the input.
    const int32_t computed = decodable->NumFramesNnetComputed();
    const int32_t endFrame = std::min(computed, decodable->NumFramesReady());
    // DeleteLogs gets the number of frames decoded by this call, not a position in the input.
    decodable->DeleteLogs(DecodeUpTo(*decodable, endFrame, maxFrames));
}

int32_t LatticeFasterOnlineDecoder::DecodeUpTo(DecodableInterface& decodable, int32_t endFrame,
                                               int32_t maxFrames) {
    RequireStarted();
    Require(!mFinalized, "Decoding cannot go on after FinalizeDecoding");
    int32_t count = 0;
    // `endFrame` counts in the decodable's frames, hence the added mBaseFrame. With base 100, 20
    // frames decoded and `endFrame` 125, up to 5 frames follow. A negative `maxFrames` is never
    // met by the count and so sets no limit, while 0 decodes nothing.
    for (; count != maxFrames && mBaseFrame + NumFramesDecoded() < endFrame; ++count) {
        DecodeFrame(decodable);
    }
    return count;
}

void LatticeFasterOnlineDecoder::DecodeFrame(DecodableInterface& decodable) {
    // The scores come first, so that a decodable that throws leaves the search as it was.
    const std::vector<int32_t>& labels = mGraph.ColumnLabels();
    mScores.resize(labels.size());
    decodable.LogLikelihoods(mBaseFrame + NumFramesDecoded(), labels.data(), labels.size(), mScores.data());
    BoundScores(mScores);

    // With an interval of 25 this prunes when 0, 25, 50 and so on frames are decoded, before the
    // new frame is added.
    if (NumFramesDecoded() % mConfig.prune_interval == 0) {
        mPaths.PruneBefore(mPaths.NumFrames());
        if (mLattice) {
            mLattice->Prune();
        }
    }
    // Once the new frame is added, BeforeNewest gives the one decoded last, from whose tokens
    // Advance starts. The scores must be in place by then, and swapping hands the frame's old
    // storage back to mScores for reuse. The lattice comes last because it needs the finished
    // tokens.
    SearchFrame& frame = mPaths.AddFrame();
    frame.scores.swap(mScores);
    mSearch.Advance(mPaths.BeforeNewest(), frame);
    if (mLattice) {
        mLattice->AddFrame(mPaths.BeforeNewest(), frame);
    }
}

void LatticeFasterOnlineDecoder::ResetDecoding(int32_t keep) {
    RequireStarted();
    if (keep < 1) {
        InitDecoding(mBaseFrame + NumFramesDecoded());
        return;
    }
    // With 100 frames decoded and `keep` 30, 70 are dropped, and both counters grow by 70. If no
    // more than `keep` frames are decoded, nothing changes and the lattice survives.
    const int32_t dropped = NumFramesDecoded() - keep;
    if (dropped > 0) {
        mBaseFrame += dropped;
        mFramesDropped += dropped;
        mPaths.ForgetThrough(mFramesDropped + 1);
        mLattice.reset();
    }
}

void LatticeFasterOnlineDecoder::FinalizeDecoding() {
    RequireStarted();
    // A second call must not finalize the lattice again, so this looks at mFinalized before it is
    // set below.
    if (mLattice && !mFinalized) {
        mLattice->Finalize(EndCosts(true));
    }
    mPaths.PruneBefore(mPaths.NumFrames() + 1);
    mFinalized = true;
}

float LatticeFasterOnlineDecoder::FinalRelativeCost() const {
    RequireStarted();
    const SearchFrame& frame = mPaths.Newest();
    float best = kInfinity;
    for (uint32_t token = 0; token < frame.NumTokens(); ++token) {
        best = std::min(best, frame.costs[token] + mGraph.FinalCost(frame.states[token]));
    }
    // A frame without tokens has an infinite bestCost, and infinity minus infinity would be NaN.
    // As an example, take tokens of cost 5 and 7, a bestCost of 5, and final costs of infinity and
    // 0.5: the result is 7.5 - 5 = 2.5.
    return std::isfinite(best) ? best - frame.bestCost : kInfinity;
}

bool LatticeFasterOnlineDecoder::GetBestPath(Lattice* path, bool useFinalCosts,
                                             PathFollower* follower) const {
    const std::vector<float> endCosts = EndCosts(useFinalCosts);
    const SearchFrame& frame = mPaths.Newest();
    if (frame.NumTokens() == 0) {
        path->DeleteStates();
        // Clearing the follower tells the caller that it has no path, so nothing of an earlier one
        // is taken as shared.
        if (follower != nullptr) {
            *follower = {};
        }
        return false;
    }
    // On a tie the younger token wins, so that a free epsilon arc at the end belongs to the path.
    uint32_t best = 0;
    for (uint32_t token = 1; token < frame.NumTokens(); ++token) {
        // The cheapest token need not win: 5 with an infinite end cost loses to 7 with 0.5.
        // EndCosts leaves at least one finite end cost, so starting from token 0 does no harm.
        if (frame.costs[token] + endCosts[token] <= frame.costs[best] + endCosts[best]) {
            best = token;
        }
    }
    mPaths.GetPath(best, endCosts[best], path, follower);
    return true;
}

bool LatticeFasterOnlineDecoder::GetRawLattice(Lattice* lattice, bool useFinalCosts) const {
    Require(!mConfig.best_path_only, "There is no lattice when best_path_only is set");
    const std::vector<float> endCosts = EndCosts(useFinalCosts);
    if (mLattice) {
        if (!mLattice->GetLattice(endCosts, lattice)) {
            Warn(__func__, "GetRawLattice: no tokens active on frame ", NumFramesDecoded(),
                 ": not producing lattice.\n");
            return false;
        }
        return true;
    }
    // A reset has cut the start off from the kept frames, and the final pruning takes even the start.
    lattice->DeleteStates();
    if (mFinalized) {
        Warn(__func__, "GetRawLattice: no tokens active on frame 0: not producing lattice.\n");
        return false;
    }
    // A lone state without arcs, whose default weight Zero makes it not final.
    lattice->AddState();
    return true;
}

// Works from the raw lattice, so it throws when best_path_only is set, and after FinalizeDecoding
// unless final costs are used.
CompactLattice LatticeFasterOnlineDecoder::GetNbestPaths(size_t count, bool useFinalCosts) const {
    Lattice lattice;
    GetRawLattice(&lattice, useFinalCosts);
    return NbestPaths(lattice, count, mConfig.lattice_beam, static_cast<size_t>(mConfig.max_mem));
}

void LatticeFasterOnlineDecoder::RequireStarted() const {
    Require(mStarted, "InitDecoding has not been called");
}

// What it costs to end at each of the newest tokens. If none is in a final state, all are free to end.
std::vector<float> LatticeFasterOnlineDecoder::EndCosts(bool useFinalCosts) const {
    RequireStarted();
    Require(useFinalCosts || !mFinalized, "After FinalizeDecoding, results must use the final costs");
    const SearchFrame& frame = mPaths.Newest();
    std::vector<float> costs(frame.NumTokens(), 0.0f);
    // The choice is made for the frame as a whole. One reachable final state is enough to give
    // every token its own final cost, which rules out those in other states; without one, the
    // zeros stay.
    if (useFinalCosts && std::isfinite(FinalRelativeCost())) {
        std::transform(frame.states.begin(), frame.states.end(), costs.begin(),
                       [this](uint32_t state) { return mGraph.FinalCost(state); });
    }
    return costs;
}

}  // namespace kaldi
