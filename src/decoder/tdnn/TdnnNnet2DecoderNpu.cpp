// The network of a TdnnNnet2Decoder on the NPU. This build has no NPU computation for it, so a
// configuration that asks for one fails the start.
#include "decoder/tdnn/TdnnNnet2Decoder.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
bool TdnnNnet2Decoder::NnetComputerInit() {
    LOGE("create nnet computer failed: no NPU computation for the TDNN");
    return false;
}

bool TdnnNnet2Decoder::NnetCompute(kaldi::Matrix<float>& /*input*/, kaldi::Matrix<float>& /*output*/,
                                   int /*outRows*/) {
    return false;
}

void TdnnNnet2Decoder::DestroyNnetComputer() {}

}  // namespace AudioEngine::Speech::Asr
