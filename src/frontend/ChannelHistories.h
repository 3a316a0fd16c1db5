#pragma once

#include <cstddef>
#include <vector>

namespace AudioEngine::Speech::Asr {

// What a front end makes of 10 ms of audio.
enum FeatureResult : int {
    FEATURE_READY = 0,
    FEATURE_WARMING_UP = 1,
    FEATURE_FAILED = 2,
};

// The latest 30 ms of each channel, moved on 10 ms at a time. A front end's frame is the oldest 25 ms of
// them. One thread at a time.
class ChannelHistories {
public:
    static constexpr size_t kBlockSamples = 160;
    static constexpr size_t kBlockBytes = kBlockSamples * sizeof(short);
    static constexpr unsigned kFrameSamples = 400;

    // Fills that many histories with silence. A warm-up that is over does not begin again.
    void Init(unsigned channelCount);

    // Takes the first kBlockBytes of each channel's block; the first two calls are the warm-up. Fails, and
    // changes nothing, for the wrong number of blocks or a short one.
    FeatureResult Push(const std::vector<std::vector<unsigned char>>& pcm);

    const std::vector<std::vector<short>>& Channels() const { return mChannelPcm; }

private:
    std::vector<std::vector<short>> mChannelPcm;
    size_t mWarmupCount = 0;
};

}  // namespace AudioEngine::Speech::Asr
