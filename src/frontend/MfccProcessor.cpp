#include "frontend/MfccProcessor.h"

#include <algorithm>
#include <cmath>

#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "MfccProcessor";
constexpr float kFullScale = 32767;
constexpr float kSilentMagnitude = 1e-6F;
constexpr float kSilentLog = -27;

}  // namespace

bool MfccProcessor::Init(const FeatureOptions& options) {
    MfccProcessor::Uninit();
    mFeatureOptions = options;
    mMelFilterbank = MakeUniqueNoThrow<MfccMelFilterbank>(options.melBankOptions);
    if (!mMelFilterbank) {
        LOGE("melFilterBank alloc failed");
        return false;
    }
    mWindowProcessor = MakeUniqueNoThrow<WindowProcessor>(options.windowOptions);
    if (!mWindowProcessor) {
        LOGE("wimProcessor alloc failed");
        return false;
    }
    mDct = MakeUniqueNoThrow<MfccDct>(options.dctOptions);
    if (!mDct) {
        LOGE("mDct alloc failed");
        return false;
    }
    return mMelFilterbank->Init() && mWindowProcessor->Init() && mDct->Init();
}

bool MfccProcessor::Compute(const std::vector<short>& samples, unsigned inputLen,
                            std::vector<float>& feature) {
    if (!mDct || !IsWholeFrame(samples, inputLen)) {
        LOGE("Input para invalid. inputsize = %{public}lu, inputLen: %{public}u, mWindowSize: %{public}u",
             samples.size(), inputLen, mFeatureOptions.windowOptions.windowSize);
        return false;
    }
    mFront.resize(inputLen);
    for (size_t i = 0; i < inputLen; ++i) {
        mFront[i] = samples[i] / kFullScale;
    }
    if (!mWindowProcessor->Compute(mFront, mBack) || !RealFftFloat(mBack, mFront) ||
        !FftToAmp(mFront, mBack)) {
        return false;
    }
    AmpSqrt(mBack, mFront);
    if (!mMelFilterbank->Compute(mFront, mBack)) {
        return false;
    }
    VecLogFloat(mBack, mFront);
    return mDct->Compute(mFront, feature);
}

void MfccProcessor::Uninit() {
    mMelFilterbank.reset();
    mWindowProcessor.reset();
    mDct.reset();
}

void MfccProcessor::VecLogFloat(const std::vector<float>& in, std::vector<float>& out) const {
    out.resize(in.size());
    std::transform(in.begin(), in.end(), out.begin(), [](float value) {
        return std::fabs(value) < kSilentMagnitude ? kSilentLog : std::log(value);
    });
}

}  // namespace AudioEngine::Speech::Asr
