/*
 * Joins one looped nnet3 decodable to one search, which is started in the constructor. Scores are
 * either computed as the search advances or taken from what the network has already computed.
 * Resets restart only the search, while the decodable keeps its place, so the frames of earlier
 * searches are summed to tell the new one where to begin.
 */
#include "kaldi_ext/search/SingleUtteranceNnet3DecoderExt.h"

#include <limits>

#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/search/OnlineEndpoint.h"

namespace kaldi {

// The network scores one frame out of every frame_subsampling_factor, so a shift of 0.01 s with
// factor 3 gives 0.03 s.
SingleUtteranceNnet3DecoderExt::SingleUtteranceNnet3DecoderExt(
    const LatticeFasterDecoderConfig& config, const TransitionModel& model,
    const nnet3::DecodableNnetSimpleLoopedInfo& info, const fst::StdVectorFst& graph,
    OnlineNnet2FeaturePipeline* features)
    : mConfig(config),
      mFrameShift(features->FrameShiftInSeconds() * info.opts.frame_subsampling_factor),
      mModel(model),
      mDecodable(model, info, features),
      mDecoder(graph, config, model) {
    mDecoder.InitDecoding();
}

void SingleUtteranceNnet3DecoderExt::AdvanceDecoding() {
    mDecoder.AdvanceDecoding(&mDecodable);
}

void SingleUtteranceNnet3DecoderExt::AdvanceDecodingByNnetComputed() {
    mDecoder.AdvanceDecodingByNnetComputed(&mDecodable);
}

void SingleUtteranceNnet3DecoderExt::ResetDecoding() {
    // Added before InitDecoding, which begins a new count: after searches of 100 and 50 frames the
    // next starts at 150.
    mFramesDecoded += mDecoder.NumFramesDecoded();
    mDecoder.InitDecoding(mFramesDecoded);
}

void SingleUtteranceNnet3DecoderExt::NumFramesDecoded(int32_t& frames, int32_t& /*frames2*/) const {
    frames = mDecoder.NumFramesDecoded();
}

void SingleUtteranceNnet3DecoderExt::GetLattice(bool endOfUtterance, CompactLattice* lattice,
                                                CompactLattice* /*lattice2*/) const {
    int32_t frames = 0;
    // Only fills the parameter; there is no second search to set it.
    int32_t frames2 = 0;
    NumFramesDecoded(frames, frames2);
    Require(frames != 0, "You cannot get a lattice if you decoded no frames");
    Require(mConfig.determinize_lattice, "determinize-lattice false option is not supported at the moment");
    // A determinized lattice holds every word sequence within the lattice beam, each with its best alignment.
    *lattice = mDecoder.GetNbestPaths(std::numeric_limits<size_t>::max(), endOfUtterance);
}

void SingleUtteranceNnet3DecoderExt::GetBestPath(bool endOfUtterance, Lattice* best, Lattice* /*best2*/,
                                                 PathFollower* follower) const {
    mDecoder.GetBestPath(best, endOfUtterance, follower);
}

bool SingleUtteranceNnet3DecoderExt::EndpointDetected(const OnlineEndpointConfig& config) {
    // Passes the shift between scored frames, not the pipeline's own, because the search counts
    // scored frames.
    return kaldi::EndpointDetected(config, mModel, mFrameShift, mDecoder);
}

}  // namespace kaldi
