#pragma once

#include <memory>
#include <vector>

#include "frontend/ChannelHistories.h"
#include "frontend/FbankProcessor.h"

namespace AudioEngine::Speech::Asr {

// The front end of the wake-phrase confirmer and of the command recogniser: one normalised 128-bin log-mel
// frame for each channel and each 10 ms. Failures are logged. One thread at a time.
class VoiceFeature {
public:
    bool Init(unsigned channelCount);

    // Takes one 320-byte block for each channel and appends one frame for each to `features`, which it never
    // clears. The first two calls after construction or Uninit yield no frames.
    FeatureResult Compute(const std::vector<std::vector<unsigned char>>& pcm,
                          std::vector<std::vector<float>>& features);

    void Uninit();

private:
    ChannelHistories mHistories;
    std::unique_ptr<FbankProcessor> mFbankProcessor;
};

}  // namespace AudioEngine::Speech::Asr
