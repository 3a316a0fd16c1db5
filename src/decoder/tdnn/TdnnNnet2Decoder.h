#pragma once

#include <memory>

#include "decoder/tdnn/TdnnDecoder.h"
#include "decoder/tdnn/TdnnNpuComputation.h"
#include "kaldi_ext/io/Matrix.h"

namespace AudioEngine::Speech::Asr {

class TdnnNnet2DecoderParams;

// The TDNN decoder of an nnet2 acoustic model: the top-level decoder of the keyword and command
// scenarios. Its network runs in Kaldi's computation on the calling thread, or, when the engine
// configuration asks for it, on the NPU.
class TdnnNnet2Decoder : public TdnnDecoder {
public:
    // One channel in buffers of 1280 bytes.
    TdnnNnet2Decoder();
    TdnnNnet2Decoder(unsigned decoderId, int channel);
    ~TdnnNnet2Decoder() override;

    // Makes and loads a TdnnNnet2DecoderResource. The parameters are not read.
    bool LoadResource(const DecoderResourceConfigs& configs,
                      const std::shared_ptr<LocalAsrEngineParams>& params) override;
    void ReleaseDecoder() override;

protected:
    TdnnNnet2Decoder(const char* logTag, unsigned decoderId, int channel, int channelCnt);

    // The keyword scenarios use the built-in set; the others read their "config.json".
    bool LoadParams(bool addPitch) override;

    // Needs a resource of the nnet2 kind, and a graph.
    bool CreateDecoder(const fst::StdVectorFst* graph) override;

    // The network on the NPU (TdnnNnet2DecoderNpu.cpp). The computer outlives rebuilds of the Kaldi
    // decoder, until ReleaseDecoder().
    bool NnetComputerInit();
    bool NnetCompute(kaldi::Matrix<float>& input, kaldi::Matrix<float>& output, int outRows);
    void DestroyNnetComputer();

private:
    std::shared_ptr<TdnnNnet2DecoderParams> mNnet2Params;
    TdnnNpuComputation mNpuComputation;
};

}  // namespace AudioEngine::Speech::Asr
