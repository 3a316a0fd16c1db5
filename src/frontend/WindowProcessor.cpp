/*
 * Computes the window's coefficients once, in Init, and then only multiplies them into frames, so
 * Compute is const and fails until an Init has succeeded. Each frame must hold exactly windowSize
 * values.
 */
#include "frontend/WindowProcessor.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "FeatureExtraction";

// Both windows are a - (1 - a) cos(2 pi i / N).
constexpr double kHannOffset = 0.5;
constexpr double kHammingOffset = 0.54;

}  // namespace

bool WindowProcessor::Init() {
    const std::string& type = mOptions.windowType;
    if (type != "hanning" && type != "hanming") {
        LOGE("no match for %{public}s window type", type.c_str());
        return false;
    }
    const double offset = type == "hanning" ? kHannOffset : kHammingOffset;
    mWindow.resize(mOptions.windowSize);
    for (uint32_t i = 0; i < mOptions.windowSize; ++i) {
        // Dividing by N, not N - 1, makes the window periodic: Hann with N = 4 gives 0, 0.5, 1,
        // 0.5, without a closing zero.
        mWindow[i] = static_cast<float>(offset - (1 - offset) * std::cos(2 * M_PI * i / mOptions.windowSize));
    }
    mInited = true;
    return true;
}

bool WindowProcessor::Compute(const std::vector<float>& in, std::vector<float>& out) const {
    if (!mInited) {
        LOGE("window processor not initialized");
        return false;
    }
    // The transform below does not check bounds, so outputSize must not be below windowSize.
    if (in.size() != mOptions.windowSize || mOptions.outputSize < in.size()) {
        LOGE("size invalid. inputSize:%{public}u, outputSize:%{public}u, windowSize:%{public}u",
             static_cast<uint32_t>(in.size()), mOptions.outputSize, mOptions.windowSize);
        return false;
    }
    out.resize(mOptions.outputSize);
    const auto end =
        std::transform(mWindow.begin(), mWindow.end(), in.begin(), out.begin(), std::multiplies<>());
    // resize keeps what an earlier frame left in out, so the tail is cleared: with 400 values into
    // 512, the last 112.
    std::fill(end, out.end(), 0.0F);
    return true;
}

}  // namespace AudioEngine::Speech::Asr
