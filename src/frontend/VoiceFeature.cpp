#include "frontend/VoiceFeature.h"

#include "frontend/FbankStatistics.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "VoiceFeature";
constexpr uint32_t kFftSize = 512;

FeatureOptions LogMelOptions() {
    FeatureOptions options;
    options.melBankOptions.numMelBins = kFbankBins;
    options.melBankOptions.numSpectrumBins = kFftSize / 2;
    options.windowOptions = {"hanming", ChannelHistories::kFrameSamples, kFftSize};
    return options;
}

}  // namespace

bool VoiceFeature::Init(unsigned channelCount) {
    auto processor = MakeUniqueNoThrow<FbankProcessor>();
    if (!processor) {
        LOGE("fankInfer alloc failed");
        return false;
    }
    if (!processor->Init(LogMelOptions())) {
        LOGE("fbankInfer Init falied");
        return false;
    }
    mFbankProcessor = std::move(processor);
    mHistories.Init(channelCount);
    return true;
}

FeatureResult VoiceFeature::Compute(const std::vector<std::vector<unsigned char>>& pcm,
                                    std::vector<std::vector<float>>& features) {
    const FeatureResult result = mHistories.Push(pcm);
    if (result == FEATURE_FAILED) {
        LOGE("invalid pcmBuf");
    }
    for (size_t channel = 0; result == FEATURE_READY && channel < pcm.size(); ++channel) {
        std::vector<float> frame;
        if (!mFbankProcessor->Compute(mHistories.Channels()[channel], ChannelHistories::kFrameSamples,
                                      frame)) {
            LOGE("FbankProcessor compute channel[%{public}d] error", static_cast<int>(channel));
            return FEATURE_FAILED;
        }
        features.push_back(std::move(frame));
    }
    return result;
}

void VoiceFeature::Uninit() {
    mFbankProcessor.reset();
    mHistories = {};
}

}  // namespace AudioEngine::Speech::Asr
