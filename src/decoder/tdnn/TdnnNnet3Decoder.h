#pragma once

#include <memory>

#include "decoder/tdnn/TdnnDecoder.h"
#include "kaldi_ext/nnet3/DecodableNnetSimpleLoopedInfo.h"

namespace AudioEngine::Speech::Asr {

class TdnnNnet3DecoderParams;

// The TDNN decoder of an nnet3 acoustic model, computed in Kaldi's looped way. Only the composites
// run it, in the keyword scenarios, with built-in parameters. Its search keeps no frames when it is
// reset, so only a full reset (extension flag 5) restarts it; other resets leave it as it is.
class TdnnNnet3Decoder : public TdnnDecoder {
public:
    // Buffers of 1280 bytes a channel.
    TdnnNnet3Decoder(unsigned decoderId, int channel, int channelCnt);
    ~TdnnNnet3Decoder() override;

    // Makes and loads a TdnnNnet3DecoderResource. The parameters are not read.
    bool LoadResource(const DecoderResourceConfigs& configs,
                      const std::shared_ptr<LocalAsrEngineParams>& params) override;

protected:
    // Only the keyword scenarios have a parameter set.
    bool LoadParams(bool addPitch) override;

    // Needs a resource of the nnet3 kind, and a graph.
    bool CreateDecoder(const fst::StdVectorFst* graph) override;

    // The nnet3 search verifies short phones down to one frame. The value stays in the engine's
    // parameters until the next configuration load.
    void AdjustEngineParams() override;

private:
    std::shared_ptr<TdnnNnet3DecoderParams> mNnet3Params;
    std::shared_ptr<kaldi::nnet3::NnetSimpleLoopedComputationOptions> mLoopedOpts;
    std::shared_ptr<kaldi::nnet3::DecodableNnetSimpleLoopedInfo> mDecodableInfo;
};

}  // namespace AudioEngine::Speech::Asr
