#include "frontend/FeatureExtraction.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "FeatureExtraction";
constexpr size_t kMinFftSize = 259;

}  // namespace

void FeatureExtraction::VecLogFloat(const std::vector<float>& in, std::vector<float>& out) const {
    out.resize(in.size());
    std::transform(in.begin(), in.end(), out.begin(), [](float value) {
        return std::log(std::max(value, std::numeric_limits<float>::epsilon()));
    });
}

bool FeatureExtraction::RealFftFloat(const std::vector<float>& in, std::vector<float>& out) {
    if (in.size() < kMinFftSize) {
        LOGE("fftSize(%{public}u) is too small", static_cast<unsigned>(in.size()));
        return false;
    }
    if (!kaldi::RealFft::Supports(in.size())) {
        LOGE("fftSize(%{public}u) is not a power of two", static_cast<unsigned>(in.size()));
        return false;
    }
    if (!mFft || mFft->Size() != in.size()) {
        mFft = MakeUniqueNoThrow<kaldi::RealFft>(in.size());
    }
    if (!mFft) {
        LOGE("%{public}s %{public}d, RealFftFloat alloc buf failed", __func__, __LINE__);
        return false;
    }
    out.resize(in.size());
    mFft->Compute(in.data(), out.data());
    return true;
}

bool FeatureExtraction::FftToAmp(const std::vector<float>& in, std::vector<float>& out) {
    const size_t bins = in.size() / 2;
    if (bins == 0) {
        LOGE("%{public}s %{public}d, len(%{public}u) invalid", __func__, __LINE__, 0U);
        return false;
    }
    out.resize(bins);
    kaldi::ComputePowerSpectrum(in.data(), bins, out.data());
    return true;
}

void FeatureExtraction::AmpSqrt(const std::vector<float>& in, std::vector<float>& out) {
    out.resize(in.size());
    std::transform(in.begin(), in.end(), out.begin(),
                   [](float power) { return std::sqrt(std::fabs(power)); });
}

bool FeatureExtraction::IsWholeFrame(const std::vector<short>& samples, unsigned inputLen) const {
    return inputLen > 0 && inputLen == mFeatureOptions.windowOptions.windowSize && samples.size() >= inputLen;
}

}  // namespace AudioEngine::Speech::Asr
