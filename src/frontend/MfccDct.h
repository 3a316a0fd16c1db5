#pragma once

#include <vector>

#include "frontend/FeatureOptions.h"
#include "kaldi_ext/feat/BandMatrix.h"

namespace AudioEngine::Speech::Asr {

// The DCT-II of MfccProcessor. Row 0 has the same scale as the others, so the transform is not orthonormal:
// the trained models rely on that.
class MfccDct {
public:
    explicit MfccDct(const DctOptions& options) : mOptions(options) {}

    // False for an input dimension of 0.
    bool Init();

    // Input beyond inputDim is ignored, and missing input counts as zeros. False, and logged, before Init.
    bool Compute(const std::vector<float>& in, std::vector<float>& out) const;

private:
    DctOptions mOptions;
    kaldi::BandMatrix mMatrix;
    bool mInited = false;
};

}  // namespace AudioEngine::Speech::Asr
