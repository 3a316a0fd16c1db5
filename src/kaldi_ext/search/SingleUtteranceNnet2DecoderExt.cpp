/*
 * Runs one or two searches over the scores of a single decodable, passing each call to the first
 * search and then, if there is one, to the second. Both are started in the constructor, so
 * decoding can begin at once. A reset moves the base frame, which ties a search's own frame count
 * to the numbering of the decodable, and gives both searches the same new start.
 */
#include "kaldi_ext/search/SingleUtteranceNnet2DecoderExt.h"

#include <limits>

#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/search/OnlineEndpoint.h"

namespace kaldi {
namespace {

// A determinized lattice holds every word sequence within the lattice beam, each with its best alignment.
CompactLattice DeterminizedLattice(const LatticeFasterOnlineDecoder& decoder, bool endOfUtterance) {
    Require(decoder.GetOptions().determinize_lattice,
            "determinize-lattice option is false: not supported at the moment");
    // The largest size_t as the count sets no practical limit on the paths.
    return decoder.GetNbestPaths(std::numeric_limits<size_t>::max(), endOfUtterance);
}

}  // namespace

SingleUtteranceNnet2DecoderExt::SingleUtteranceNnet2DecoderExt(
    const OnlineNnet2DecodingConfig& config, const OnlineNnet2DecodingConfig& config2,
    const TransitionModel& model, const nnet2::AmNnet& amNnet, const fst::StdVectorFst& graph,
    const fst::StdVectorFst* graph2, OnlineNnet2FeaturePipeline* features)
    : mConfig(config),
      mConfig2(config2),
      mFeatures(*features),
      mModel(model),
      mDecodable(amNnet, model, mConfig.decodable_opts, features),
      mDecoder(graph, mConfig.decoder_opts, model),
      mDecoder2(graph2 == nullptr
                    ? nullptr
                    : std::make_unique<LatticeFasterOnlineDecoder>(*graph2, mConfig2.decoder_opts, model)) {
    mDecoder.InitDecoding();
    if (mDecoder2) {
        mDecoder2->InitDecoding();
    }
}

void SingleUtteranceNnet2DecoderExt::AdvanceDecoding() {
    mDecoder.AdvanceDecoding(&mDecodable);
    if (mDecoder2) {
        mDecoder2->AdvanceDecoding(&mDecodable);
    }
}

void SingleUtteranceNnet2DecoderExt::ResetDecoding() {
    // The count must be read before InitDecoding starts a new one. With base 100 and 50 frames
    // decoded, both searches start again at frame 150.
    mBaseFrame += mDecoder.NumFramesDecoded();
    mDecoder.InitDecoding(mBaseFrame);
    if (mDecoder2) {
        mDecoder2->InitDecoding(mBaseFrame);
    }
}

void SingleUtteranceNnet2DecoderExt::ResetDecoding(int32_t keep) {
    mDecoder.ResetDecoding(keep);
    if (mDecoder2) {
        mDecoder2->ResetDecoding(keep);
    }
    // Here the search works out its new base itself. It is copied because a later full reset adds
    // to it, and would start at the wrong frame from an old value.
    mBaseFrame = mDecoder.BaseFrame();
}

void SingleUtteranceNnet2DecoderExt::FinalizeDecoding() {
    mDecoder.FinalizeDecoding();
    if (mDecoder2) {
        mDecoder2->FinalizeDecoding();
    }
}

void SingleUtteranceNnet2DecoderExt::NumFramesDecoded(int32_t& frames, int32_t& frames2) const {
    frames = mDecoder.NumFramesDecoded();
    if (mDecoder2) {
        frames2 = mDecoder2->NumFramesDecoded();
    }
}

void SingleUtteranceNnet2DecoderExt::GetLattice(bool endOfUtterance, CompactLattice* lattice,
                                                CompactLattice* lattice2) const {
    int32_t frames = 0;
    // Stays 0 without a second search, as NumFramesDecoded then leaves it alone, and the check
    // rests on the first search.
    int32_t frames2 = 0;
    NumFramesDecoded(frames, frames2);
    Require(frames != 0 || frames2 != 0, "You cannot get a lattice if you decoded no frames.");
    *lattice = DeterminizedLattice(mDecoder, endOfUtterance);
    if (mDecoder2) {
        *lattice2 = DeterminizedLattice(*mDecoder2, endOfUtterance);
    }
}

void SingleUtteranceNnet2DecoderExt::GetBestPath(bool endOfUtterance, Lattice* best, Lattice* best2,
                                                 PathFollower* follower) const {
    mDecoder.GetBestPath(best, endOfUtterance, follower);
    if (mDecoder2) {
        // Gets no follower, because the follower's lattice holds the path of the first search.
        mDecoder2->GetBestPath(best2, endOfUtterance);
    }
}

bool SingleUtteranceNnet2DecoderExt::EndpointDetected(const OnlineEndpointConfig& config) {
    // Only the first search decides. The qualified name is needed, since the member of the same
    // name hides the free function.
    return kaldi::EndpointDetected(config, mModel, mFeatures.FrameShiftInSeconds(), mDecoder);
}

}  // namespace kaldi
