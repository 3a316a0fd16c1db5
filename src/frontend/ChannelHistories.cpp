#include "frontend/ChannelHistories.h"

#include <algorithm>
#include <cstring>

namespace AudioEngine::Speech::Asr {
namespace {

constexpr size_t kHistoryBlocks = 3;

}  // namespace

void ChannelHistories::Init(unsigned channelCount) {
    mChannelPcm.assign(channelCount, std::vector<short>(kHistoryBlocks * kBlockSamples));
}

FeatureResult ChannelHistories::Push(const std::vector<std::vector<unsigned char>>& pcm) {
    const auto isShort = [](const std::vector<unsigned char>& block) { return block.size() < kBlockBytes; };
    if (pcm.size() != mChannelPcm.size() || std::any_of(pcm.begin(), pcm.end(), isShort)) {
        return FEATURE_FAILED;
    }
    for (size_t channel = 0; channel < pcm.size(); ++channel) {
        std::vector<short>& history = mChannelPcm[channel];
        const auto newest = std::copy(history.begin() + kBlockSamples, history.end(), history.begin());
        std::memcpy(&*newest, pcm[channel].data(), kBlockBytes);
    }
    if (mWarmupCount < kHistoryBlocks - 1) {
        ++mWarmupCount;
        return FEATURE_WARMING_UP;
    }
    return FEATURE_READY;
}

}  // namespace AudioEngine::Speech::Asr
