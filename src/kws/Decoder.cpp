/*
 * Default behaviour of a decoding mode: both calls go straight to the owning E2EDecoder.
 */
#include "kws/Decoder.h"

#include "kws/E2EDecoder.h"

namespace AudioEngine::Speech::Asr {

void Decoder::HandleResult(const E2EResult* result) {
    mDecoder->CallbackResult(result);
}

bool Decoder::GetDecodeOutput(std::vector<float>& outputs) {
    return mDecoder->NnetCompute(outputs);
}

}  // namespace AudioEngine::Speech::Asr
