#pragma once

#include "kaldi_ext/nnet3/DecodableAmNnetLoopedOnline.h"
#include "kaldi_ext/search/LatticeFasterDecoderConfig.h"
#include "kaldi_ext/search/LatticeFasterOnlineDecoder.h"
#include "kaldi_ext/search/SingleUtteranceNnetDecoder.h"

namespace kaldi {

class OnlineNnet2FeaturePipeline;

// An nnet3 network and one search over its scores. The network may run ahead on another thread through
// NnetComputing, while this thread searches what it has computed with AdvanceDecodingByNnetComputed.
//
// The settings, models, graph and pipeline must outlive the decoder. Throws for a graph that does not fit.
class SingleUtteranceNnet3DecoderExt final : public SingleUtteranceNnetDecoder {
public:
    SingleUtteranceNnet3DecoderExt(const LatticeFasterDecoderConfig& config, const TransitionModel& model,
                                   const nnet3::DecodableNnetSimpleLoopedInfo& info,
                                   const fst::StdVectorFst& graph, OnlineNnet2FeaturePipeline* features);

    void NnetComputing() override { mDecodable.NnetComputing(); }
    int32_t NumFramesReady() const override { return mDecodable.NumFramesReady(); }
    int32_t NumFramesNnetComputed() const override { return mDecodable.NumFramesNnetComputed(); }
    void AdvanceDecoding() override;
    void AdvanceDecodingByNnetComputed() override;

    // Restarts the search where it stopped; the numbering of frames goes on. Keeping frames is not supported:
    // ResetDecoding(keep) does nothing.
    using SingleUtteranceNnetDecoder::ResetDecoding;
    void ResetDecoding() override;

    void FinalizeDecoding() override { mDecoder.FinalizeDecoding(); }
    void NumFramesDecoded(int32_t& frames, int32_t& frames2) const override;
    void GetLattice(bool endOfUtterance, CompactLattice* lattice, CompactLattice* lattice2) const override;
    void GetBestPath(bool endOfUtterance, Lattice* best, Lattice* best2,
                     PathFollower* follower = nullptr) const override;
    bool EndpointDetected(const OnlineEndpointConfig& config) override;

private:
    const LatticeFasterDecoderConfig& mConfig;
    const float mFrameShift;  // seconds between two scored frames
    const TransitionModel& mModel;
    nnet3::DecodableAmNnetLoopedOnline mDecodable;
    LatticeFasterOnlineDecoder mDecoder;
    int32_t mFramesDecoded = 0;  // by the searches before the last restart
};

}  // namespace kaldi
