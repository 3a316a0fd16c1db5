/*
 * Reads the nnet3 network from the stream into the resource's own model, and turns an exception
 * thrown by the reader into a logged false.
 */
#include "decoder/tdnn/TdnnNnet3DecoderResource.h"

#include <exception>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "TdnnDecoderResource";
}  // namespace

bool TdnnNnet3DecoderResource::LoadNnetModel(std::istream& in, bool binary, bool half) {
    try {
        mAmNnetSimple.Read(in, binary, half);
    } catch (const std::exception& error) {
        LOGE("read nnet3 failed, e: %{public}s", error.what());
        return false;
    }
    return true;
}

}  // namespace AudioEngine::Speech::Asr
