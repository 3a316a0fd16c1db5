#include "frontend/MfccDct.h"

#include <cmath>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "MfccProcessor";

}  // namespace

bool MfccDct::Init() {
    if (mOptions.inputDim == 0) {
        return false;
    }
    const double size = mOptions.inputDim;
    const double scale = std::sqrt(2 / size);
    mMatrix = {};
    for (uint32_t row = 0; row < mOptions.outputDim; ++row) {
        mMatrix.AddRow(mOptions.inputDim, [&](size_t col) {
            return scale * std::cos(M_PI / size * (static_cast<double>(col) + 0.5) * row);
        });
    }
    mInited = true;
    return true;
}

bool MfccDct::Compute(const std::vector<float>& in, std::vector<float>& out) const {
    if (!mInited) {
        LOGE("DCT not initialized");
        return false;
    }
    mMatrix.Apply(in, out);
    return true;
}

}  // namespace AudioEngine::Speech::Asr
