#pragma once

#include <cstdint>

#include "decoder/tdnn/TdnnNnet2DecoderParams.h"
#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/nnet2/AmNnet.h"
#include "kaldi_ext/nnet2/DecodableNnet2Online.h"
#include "kaldi_ext/search/LatticeFasterOnlineDecoder.h"
#include "kaldi_ext/search/SingleUtteranceNnetDecoder.h"

namespace AudioEngine::Speech::Asr {

// An nnet2 network scoring a feature pipeline, and one search over its scores that can restart
// without restarting the features and the network. The decoder's frame 0 is the network's frame 0;
// the search's first frame is the base frame.
//
// Models and pipeline must outlive it; it copies the graph. One thread at a time. The constructor
// throws when the settings, the graph, the model and the features do not fit each other.
class Nnet2UtteranceDecoder : public kaldi::SingleUtteranceNnetDecoder {
public:
    Nnet2UtteranceDecoder(const Nnet2DecodingConfig& config, const kaldi::TransitionModel& transModel,
                          const kaldi::nnet2::AmNnet& amNnet, const fst::StdVectorFst& graph,
                          kaldi::OnlineNnet2FeaturePipeline* pipeline);

    void AdvanceDecoding() override;

    // Continues the search from the frame after the last one decoded.
    void ResetDecoding() override;

    // Keeps the last `keep` frames of the search, and moves the base frame on.
    void ResetDecoding(int32_t keep) override;
    void GetBaseFrame(int32_t& base) const override { base = mDecoder.BaseFrame(); }

    void FinalizeDecoding() override;

    // There is no second search: `frames2` stays as it is.
    void NumFramesDecoded(int32_t& frames, int32_t& frames2) const override;

    // Each throws before any frame was decoded. The second result stays as it is.
    void GetLattice(bool endOfUtterance, kaldi::CompactLattice* lattice,
                    kaldi::CompactLattice* lattice2) const override;
    void GetBestPath(bool endOfUtterance, kaldi::Lattice* best, kaldi::Lattice* best2) const override;

    bool EndpointDetected(const kaldi::OnlineEndpointConfig& config) override;

private:
    const kaldi::LatticeFasterDecoderConfig mDecoderConfig;
    kaldi::OnlineNnet2FeaturePipeline& mPipeline;
    const kaldi::TransitionModel& mTransModel;
    kaldi::nnet2::DecodableNnet2Online mDecodable;
    kaldi::LatticeFasterOnlineDecoder mDecoder;
};

}  // namespace AudioEngine::Speech::Asr
