#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include <fst/fst-decl.h>

#include "kaldi_ext/search/BeamSearch.h"
#include "kaldi_ext/search/Lattice.h"
#include "kaldi_ext/search/LatticeFasterDecoderConfig.h"
#include "kaldi_ext/search/LatticeHistory.h"
#include "kaldi_ext/search/Nbest.h"
#include "kaldi_ext/search/PathHistory.h"
#include "kaldi_ext/search/SearchGraph.h"

namespace kaldi {

class DecodableInterface;
class TransitionModel;

// A beam search through a decoding graph that can listen without end: it can restart in the middle of a
// stream, or forget all but its latest frames. Its own frame 0 is frame BaseFrame() of the decodable.
//
// It copies what it needs of graph, model and settings. One thread at a time. Misuse throws.
class LatticeFasterOnlineDecoder {
public:
    // Both throw for bad settings, and for a graph that has no start state, an arc to a state that it lacks,
    // a cycle of epsilon arcs, or an input label above `numLabels` or the model's transition ids.
    LatticeFasterOnlineDecoder(const fst::StdVectorFst& graph, const LatticeFasterDecoderConfig& config,
                               int32_t numLabels = std::numeric_limits<int32_t>::max());
    LatticeFasterOnlineDecoder(const fst::StdVectorFst& graph, const LatticeFasterDecoderConfig& config,
                               const TransitionModel& model);
    LatticeFasterOnlineDecoder(const LatticeFasterOnlineDecoder&) = delete;
    LatticeFasterOnlineDecoder& operator=(const LatticeFasterOnlineDecoder&) = delete;

    // Starts an utterance, whose first frame is frame `baseFrame` of the decodable.
    void InitDecoding(int32_t baseFrame = 0);

    // Decodes the frames that are ready; at most `maxFrames`, unless that is negative.
    void AdvanceDecoding(DecodableInterface* decodable, int32_t maxFrames = -1);

    // The same for the frames that the network has already computed, which are then handed back. Frames
    // past NumFramesReady(), which a network may compute as padding, are not decoded.
    void AdvanceDecodingByNnetComputed(DecodableInterface* decodable, int32_t maxFrames = -1);

    // Forgets all but the last `keep` frames and moves the base frame on; the search itself is not disturbed.
    // The first kept frame loses its label, and the raw lattice its paths. Keeping less than 1 is a restart.
    void ResetDecoding(int32_t keep);

    // Ends the utterance. Until the next InitDecoding, results can be had only with final costs.
    void FinalizeDecoding();

    int32_t BaseFrame() const { return mBaseFrame; }
    int32_t NumFramesDecoded() const { return mPaths.NumFrames() - mFramesDropped; }

    // How much more the best path costs when it must end in a final state; infinite when none does.
    float FinalRelativeCost() const;

    // One path: an arc without labels or cost, then each arc taken, epsilon arcs included. With
    // `useFinalCosts` it ends in a final state if any was reached. Returns false, and an empty lattice, when
    // no token is left.
    // A follower that asks for every best path lets the lattice keep what it has of the last.
    bool GetBestPath(Lattice* path, bool useFinalCosts = true, PathFollower* follower = nullptr) const;

    // Every path within the lattice beam; before FinalizeDecoding, also some beyond it and some dead ends.
    // Returns false when there is none. This and GetNbestPaths throw when best_path_only is set.
    bool GetRawLattice(Lattice* lattice, bool useFinalCosts = true) const;

    // The `count` best word sequences within the lattice beam, best first; each is one path with its
    // alignment.
    CompactLattice GetNbestPaths(size_t count, bool useFinalCosts = true) const;

    const LatticeFasterDecoderConfig& GetOptions() const { return mConfig; }

private:
    LatticeFasterOnlineDecoder(SearchGraph graph, const LatticeFasterDecoderConfig& config);

    int32_t DecodeUpTo(DecodableInterface& decodable, int32_t endFrame, int32_t maxFrames);
    void DecodeFrame(DecodableInterface& decodable);
    void RequireStarted() const;
    std::vector<float> EndCosts(bool useFinalCosts) const;

    const LatticeFasterDecoderConfig mConfig;
    const SearchGraph mGraph;
    BeamSearch mSearch;
    PathHistory mPaths;
    std::optional<LatticeHistory> mLattice;  // absent when no lattice can be asked for, or can have a path
    std::vector<float> mScores;
    int32_t mBaseFrame = 0;
    int32_t mFramesDropped = 0;
    bool mStarted = false;
    bool mFinalized = false;
};

}  // namespace kaldi
