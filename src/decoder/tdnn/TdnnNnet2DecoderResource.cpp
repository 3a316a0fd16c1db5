/*
 * Reads the nnet2 network from the stream that LoadModel() has already read the transition model
 * from, and turns a read error into a logged false.
 */
#include "decoder/tdnn/TdnnNnet2DecoderResource.h"

#include <exception>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "TdnnDecoderResource";
}  // namespace

bool TdnnNnet2DecoderResource::LoadNnetModel(std::istream& in, bool binary, bool half) {
    try {
        mAmNnet.Read(in, binary, half, kaldi::nnet2::Nnet::Use::kComputeOnly);
    } catch (const std::exception& error) {
        LOGE("read nnet2 failed, e: %{public}s", error.what());
        return false;
    }
    return true;
}

}  // namespace AudioEngine::Speech::Asr
