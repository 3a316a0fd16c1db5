#include "frontend/FbankProcessor.h"

#include "frontend/FbankStatistics.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "FbankProcessor";
constexpr float kPreemphasis = 0.97F;

void Preemphasize(const std::vector<short>& samples, size_t count, std::vector<float>& out) {
    out.resize(count);
    out[0] = (1 - kPreemphasis) * samples[0];
    for (size_t i = 1; i < count; ++i) {
        out[i] = samples[i] - kPreemphasis * samples[i - 1];
    }
}

void MagnitudeInsteadPower(std::vector<float>& powers, uint32_t fftSize) {
    const float scale = 1 / static_cast<float>(fftSize);
    for (float& power : powers) {
        power *= scale;
    }
}

void Normalize(std::vector<float>& frame) {
    for (size_t bin = 0; bin < kFbankBins; ++bin) {
        frame[bin] = (frame[bin] - FBANK_MEAN[bin]) / FBANK_STD[bin];
    }
}

}  // namespace

bool FbankProcessor::Init(const FeatureOptions& options) {
    FbankProcessor::Uninit();
    if (options.melBankOptions.numMelBins != kFbankBins) {
        LOGE("no statistics for %{public}u mel bins", options.melBankOptions.numMelBins);
        return false;
    }
    mFeatureOptions = options;
    mMelFilterbank = MakeUniqueNoThrow<FbankMelFilterbank>(options.melBankOptions);
    if (!mMelFilterbank) {
        LOGE("melFilterBank alloc failed");
        return false;
    }
    mWindowProcessor = MakeUniqueNoThrow<WindowProcessor>(options.windowOptions);
    if (!mWindowProcessor) {
        LOGE("wimProcessor alloc failed");
        return false;
    }
    return mMelFilterbank->Init() && mWindowProcessor->Init();
}

bool FbankProcessor::Compute(const std::vector<short>& samples, unsigned inputLen,
                             std::vector<float>& frame) {
    const WindowOptions& window = mFeatureOptions.windowOptions;
    if (!mWindowProcessor || !IsWholeFrame(samples, inputLen)) {
        LOGE("Input para invalid. inputsize = %{public}lu, inputLen: %{public}u, mWindowSize: %{public}u",
             samples.size(), inputLen, window.windowSize);
        return false;
    }
    Preemphasize(samples, inputLen, mFront);
    // Centring the frame among its zeros would turn only the phases, so it is left where it is.
    if (!mWindowProcessor->Compute(mFront, mBack) || !RealFftFloat(mBack, mFront) ||
        !FftToAmp(mFront, mBack)) {
        return false;
    }
    MagnitudeInsteadPower(mBack, window.outputSize);
    if (!mMelFilterbank->Compute(mBack, mFront)) {
        return false;
    }
    VecLogFloat(mFront, frame);
    Normalize(frame);
    return true;
}

void FbankProcessor::Uninit() {
    mMelFilterbank.reset();
    mWindowProcessor.reset();
}

}  // namespace AudioEngine::Speech::Asr
