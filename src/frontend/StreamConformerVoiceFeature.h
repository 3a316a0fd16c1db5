#pragma once

#include <vector>

#include "frontend/ChannelHistories.h"
#include "kaldi_ext/feat/SpectralComputer.h"
#include "kaldi_ext/io/CompressedMatrix.h"

namespace AudioEngine::Speech::Asr {

// The front end of the conformer: one frame of Kaldi's 80-bin filter bank, and its log energy, for each
// channel and each 10 ms. Frames pass through Kaldi's lossy feature storage, as those of the model's training
// did. Failures are logged. One thread at a time.
class StreamConformerVoiceFeature {
public:
    StreamConformerVoiceFeature();

    // Always true.
    bool Init(unsigned channelCount);

    // Takes one 320-byte block for each channel and appends, for each, a frame to `features` and a vector of
    // one value to `energies`; it clears neither. The first two calls after construction or Uninit yield
    // nothing.
    FeatureResult Compute(const std::vector<std::vector<unsigned char>>& pcm,
                          std::vector<std::vector<float>>& features,
                          std::vector<std::vector<float>>& energies);

    void Uninit();

private:
    std::vector<float> FeatureExtract(const std::vector<short>& history);

    ChannelHistories mHistories;
    kaldi::FbankComputer mComputer;
    kaldi::CompressedMatrix mCompressed;
};

}  // namespace AudioEngine::Speech::Asr
