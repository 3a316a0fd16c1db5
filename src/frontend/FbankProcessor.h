#pragma once

#include <memory>

#include "frontend/FbankMelFilterbank.h"
#include "frontend/FeatureExtraction.h"
#include "frontend/WindowProcessor.h"

namespace AudioEngine::Speech::Asr {

// Log-mel frames of 128 bins, each normalised by the statistics in FbankStatistics.h.
class FbankProcessor : public FeatureExtraction {
public:
    // False for any other number of mel bins. The DCT options are not used.
    bool Init(const FeatureOptions& options) override;
    bool Compute(const std::vector<short>& samples, unsigned inputLen, std::vector<float>& frame) override;
    void Uninit() override;

private:
    std::unique_ptr<FbankMelFilterbank> mMelFilterbank;
    std::unique_ptr<WindowProcessor> mWindowProcessor;  // made last, so the other exists if it does
};

}  // namespace AudioEngine::Speech::Asr
