#pragma once

#include <memory>

#include "kaldi_ext/nnet2/DecodableNnet2Online.h"
#include "kaldi_ext/search/LatticeFasterDecoderConfig.h"
#include "kaldi_ext/search/LatticeFasterOnlineDecoder.h"
#include "kaldi_ext/search/SingleUtteranceNnetDecoder.h"

namespace kaldi {

class OnlineNnet2FeaturePipeline;

struct OnlineNnet2DecodingConfig {
    LatticeFasterDecoderConfig decoder_opts;
    nnet2::DecodableNnet2OnlineOptions decodable_opts;
};

// An nnet2 network and one or two searches over its scores. The second search, over `graph2`, reads the same
// scores with its own search settings; the decodable settings of `config2` are not used.
//
// Models, graphs and pipeline must outlive the decoder. Throws for settings or graphs that do not fit.
class SingleUtteranceNnet2DecoderExt final : public SingleUtteranceNnetDecoder {
public:
    SingleUtteranceNnet2DecoderExt(const OnlineNnet2DecodingConfig& config,
                                   const OnlineNnet2DecodingConfig& config2, const TransitionModel& model,
                                   const nnet2::AmNnet& amNnet, const fst::StdVectorFst& graph,
                                   const fst::StdVectorFst* graph2, OnlineNnet2FeaturePipeline* features);

    // The first search goes first, so both see each frame's scores before the features move on.
    void AdvanceDecoding() override;

    // Restarts both searches where the first stopped.
    void ResetDecoding() override;

    // Both searches keep their last `keep` frames.
    void ResetDecoding(int32_t keep) override;

    // The decodable's frame that is the first search's frame 0.
    void GetBaseFrame(int32_t& base) const override { base = mBaseFrame; }

    void FinalizeDecoding() override;
    void NumFramesDecoded(int32_t& frames, int32_t& frames2) const override;
    void GetLattice(bool endOfUtterance, CompactLattice* lattice, CompactLattice* lattice2) const override;
    void GetBestPath(bool endOfUtterance, Lattice* best, Lattice* best2,
                     PathFollower* follower = nullptr) const override;
    bool EndpointDetected(const OnlineEndpointConfig& config) override;

private:
    const OnlineNnet2DecodingConfig mConfig;
    const OnlineNnet2DecodingConfig mConfig2;
    OnlineNnet2FeaturePipeline& mFeatures;
    const TransitionModel& mModel;
    nnet2::DecodableNnet2Online mDecodable;
    LatticeFasterOnlineDecoder mDecoder;
    std::unique_ptr<LatticeFasterOnlineDecoder> mDecoder2;  // null without a second graph
    int32_t mBaseFrame = 0;
};

}  // namespace kaldi
