#pragma once

#include <vector>

#include "frontend/FeatureOptions.h"
#include "kaldi_ext/feat/BandMatrix.h"

namespace AudioEngine::Speech::Asr {

// The mel filters of FbankProcessor: triangles of equal area on Slaney's scale, which is linear below 1 kHz
// and logarithmic above.
class FbankMelFilterbank {
public:
    explicit FbankMelFilterbank(const MelBankOptions& options) : mOptions(options) {}

    // Always true.
    bool Init();

    // Bins that the spectrum lacks count as zeros. False, and logged, before Init.
    bool Compute(const std::vector<float>& spectrum, std::vector<float>& out) const;

private:
    MelBankOptions mOptions;
    kaldi::BandMatrix mWeights;
    bool mInited = false;
};

}  // namespace AudioEngine::Speech::Asr
