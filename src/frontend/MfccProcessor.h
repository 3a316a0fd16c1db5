#pragma once

#include <memory>

#include "frontend/FeatureExtraction.h"
#include "frontend/MfccDct.h"
#include "frontend/MfccMelFilterbank.h"
#include "frontend/WindowProcessor.h"

namespace AudioEngine::Speech::Asr {

// The front end of the end-to-end keyword network: cepstra of the magnitude spectrum of samples scaled to
// [-1, 1]. These are not Kaldi's MFCC.
class MfccProcessor : public FeatureExtraction {
public:
    bool Init(const FeatureOptions& options) override;
    bool Compute(const std::vector<short>& samples, unsigned inputLen, std::vector<float>& feature) override;
    void Uninit() override;

    // The natural logarithm, but -27 for anything smaller than 1e-6.
    void VecLogFloat(const std::vector<float>& in, std::vector<float>& out) const override;

private:
    std::unique_ptr<MfccMelFilterbank> mMelFilterbank;
    std::unique_ptr<WindowProcessor> mWindowProcessor;
    std::unique_ptr<MfccDct> mDct;  // made last, so the others exist if it does
};

}  // namespace AudioEngine::Speech::Asr
