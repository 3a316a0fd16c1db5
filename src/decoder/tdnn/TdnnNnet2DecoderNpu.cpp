// The network of a TdnnNnet2Decoder on the NPU, through TdnnNpuComputation.
#include "config/LocalAsrEngineParams.h"
#include "decoder/tdnn/TdnnNnet2Decoder.h"
#include "decoder/tdnn/TdnnNnet2DecoderResource.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

// Of the decoders' MFCC frames.
constexpr float kFrameShiftMs = 10;

}  // namespace

bool TdnnNnet2Decoder::NnetComputerInit() {
    const auto* resource = dynamic_cast<const TdnnNnet2DecoderResource*>(mDecoderResource.get());
    if (mEngineParams == nullptr || resource == nullptr) {
        LOGE("engine params is null");
        return false;
    }
    // A rebuild of the decoder on the decode thread comes here too.
    NevoAiConfParams npuParams;
    int chunkLengthMs = 0;
    {
        const auto lock = mEngineParams->LockForReading();
        npuParams = mEngineParams->mTdnnCustNnetParams;
        chunkLengthMs = mEngineParams->chunk_length_ms_;
    }
    // The features are the network's input, or the decodable could not be made.
    const kaldi::nnet2::Nnet& nnet = resource->AmNnet().GetNnet();
    if (!mNpuComputation.NnetComputerInit(npuParams, mResourceConfigs.mResFolder, nnet, nnet.InputDim(),
                                          chunkLengthMs, kFrameShiftMs)) {
        return false;
    }
    SetSkipFrame(false);  // the NPU model computes every frame
    return true;
}

bool TdnnNnet2Decoder::NnetCompute(kaldi::Matrix<float>& input, kaldi::Matrix<float>& output, int outRows) {
    return mNpuComputation.NnetCompute(input, output, outRows);
}

void TdnnNnet2Decoder::DestroyNnetComputer() {
    mNpuComputation.DestroyNnetComputer();
}

}  // namespace AudioEngine::Speech::Asr
