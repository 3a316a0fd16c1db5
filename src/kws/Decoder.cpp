#include "kws/Decoder.h"

#include "kws/E2EDecoder.h"

namespace AudioEngine::Speech::Asr {

void Decoder::HandleResult(const std::string& text) {
    mDecoder->CallbackResult(text);
}

bool Decoder::GetDecodeOutput(std::vector<float>& outputs) {
    return mDecoder->NnetCompute(outputs);
}

}  // namespace AudioEngine::Speech::Asr
