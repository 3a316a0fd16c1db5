#include "frontend/StreamConformerVoiceFeature.h"

#include <algorithm>
#include <array>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "StreamConformerVoiceFeature";
constexpr int kMelBins = 80;

static_assert(ChannelHistories::kFrameSamples == kaldi::kFrameLength);

kaldi::FbankOptions ConformerOptions() {
    kaldi::FbankOptions options;
    options.frame_opts.dither = 0;
    options.mel_opts.num_bins = kMelBins;
    return options;
}

}  // namespace

StreamConformerVoiceFeature::StreamConformerVoiceFeature() : mComputer(ConformerOptions()) {}

bool StreamConformerVoiceFeature::Init(unsigned channelCount) {
    mHistories.Init(channelCount);
    return true;
}

FeatureResult StreamConformerVoiceFeature::Compute(const std::vector<std::vector<unsigned char>>& pcm,
                                                   std::vector<std::vector<float>>& features,
                                                   std::vector<std::vector<float>>& energies) {
    const FeatureResult result = mHistories.Push(pcm);
    if (result == FEATURE_FAILED) {
        LOGE("invalid pcmBuf");
    } else if (result == FEATURE_READY) {
        for (const std::vector<short>& history : mHistories.Channels()) {
            features.push_back(FeatureExtract(history));
            energies.push_back({mComputer.LogEnergy()});
        }
    }
    return result;
}

void StreamConformerVoiceFeature::Uninit() {
    mHistories = {};
}

std::vector<float> StreamConformerVoiceFeature::FeatureExtract(const std::vector<short>& history) {
    std::array<float, kaldi::kFrameLength> samples;
    std::copy_n(history.begin(), samples.size(), samples.begin());
    std::vector<float> frame(kMelBins);
    mComputer.Compute(samples.data(), frame.data());

    kaldi::SubMatrix<float> row(frame.data(), 1, kMelBins, kMelBins);
    mCompressed.CopyFromMat(row);
    mCompressed.CopyToMat(&row);
    return frame;
}

}  // namespace AudioEngine::Speech::Asr
