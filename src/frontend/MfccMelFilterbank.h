#pragma once

#include <vector>

#include "frontend/FeatureOptions.h"
#include "kaldi_ext/feat/BandMatrix.h"

namespace AudioEngine::Speech::Asr {

// The triangular mel filters of MfccProcessor. They take the spectrum as reaching half the sample rate in its
// last bin, although it stops one bin short: the trained models rely on that.
class MfccMelFilterbank {
public:
    explicit MfccMelFilterbank(const MelBankOptions& options) : mOptions(options) {}

    // False if the options describe no spectrum, or a band that lies outside it.
    bool Init();

    // Logs and returns false if the spectrum ends below the top of the band.
    bool Compute(const std::vector<float>& spectrum, std::vector<float>& out) const;

private:
    MelBankOptions mOptions;
    kaldi::BandMatrix mFilters;
    size_t mLastBin = 0;
    bool mInited = false;
};

}  // namespace AudioEngine::Speech::Asr
