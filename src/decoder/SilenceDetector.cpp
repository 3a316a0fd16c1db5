#include "decoder/SilenceDetector.h"

#include "config/LocalAsrEngineParams.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "SilenceDetector";
}  // namespace

bool SilenceDetector::Init(std::shared_ptr<LocalAsrEngineParams> params) {
    if (params == nullptr) {
        LOGE("param in is null");
        return false;
    }
    mThreshold = static_cast<float>(params->voice_variance_thres_);
    return true;
}

bool SilenceDetector::Detect(const Utils::SampleBuffer* buffer, float& measure) {
    if (buffer == nullptr) {
        LOGI("buff is nullptr");
        return true;
    }
    measure = CalcVariance(reinterpret_cast<const short*>(buffer->mData.get()),
                           static_cast<int>(buffer->mLength / sizeof(short)));
    return !(measure < mThreshold);
}

float SilenceDetector::CalcVariance(const short* samples, int count) {
    if (samples == nullptr || count == 0) {
        LOGI("value ptr is nullptr or num is 0");
        return 0;
    }
    if (count < 0) {
        return 0;
    }
    // var = sum((x - mean)^2) / n, with mean = sum(x) / n.
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += static_cast<float>(samples[i]);
    }
    const float mean = sum / static_cast<float>(count);
    float squares = 0;
    for (int i = 0; i < count; ++i) {
        const float deviation = static_cast<float>(samples[i]) - mean;
        squares += deviation * deviation;
    }
    return squares / static_cast<float>(count);
}

}  // namespace AudioEngine::Speech::Asr
