#include "kws/SlideWindowDecoder.h"

#include "kws/E2EDecoder.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "E2EDecoder";

}  // namespace

void SlideWindowDecoder::Decode(unsigned char* data, unsigned length) {
    if (mDecoder == nullptr) {
        LOGW("decoder is null");
        return;
    }
    if (!mDecoder->HasNnetComputer()) {
        LOGW("nn computer is null");
        return;
    }
    if (data == nullptr || length == 0) {
        LOGW("invalid params, bufLen:%{public}u", length);
        return;
    }
    mDecoder->MfccCompute(data, length);
}

void SlideWindowDecoder::FinalDecodeProcess() {
    if (mDecoder == nullptr) {
        LOGW("decoder is null");
        return;
    }
    if (mDecoder->IsStopping() || mDecoder->IsCancelling()) {
        LOGI("decoder finish, cancal: %{public}d, stop: %{public}d", mDecoder->IsCancelling(),
             mDecoder->IsStopping());
        return;
    }
    E2EResult result;
    std::vector<float> outputs;
    if (mDecoder->HasNnetComputer() && GetDecodeOutput(outputs)) {
        mDecoder->GetPostProcessResult(outputs, result);
    }
    HandleResult(&result);
}

bool SlideWindowDecoder::GetDecodeOutput(std::vector<float>& outputs) {
    return mDecoder->NnetCompute(outputs);
}

}  // namespace AudioEngine::Speech::Asr
