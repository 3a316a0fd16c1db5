#include "frontend/FbankMelFilterbank.h"

#include <algorithm>
#include <cmath>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "FbankProcessor";

constexpr double kHertzPerLinearMel = 66.666664;
constexpr double kKneeHertz = 1000;
constexpr double kKneeMel = 15.000001;
constexpr double kLogStep = 0.06875177;  // ln(6.4) / 27

double HertzToMel(double hertz) {
    return hertz < kKneeHertz ? hertz / kHertzPerLinearMel
                              : kKneeMel + std::log(hertz / kKneeHertz) / kLogStep;
}

std::vector<double> MelsToFreqs(std::vector<double> values) {
    for (double& value : values) {
        value = value < kKneeMel ? value * kHertzPerLinearMel
                                 : kKneeHertz * std::exp((value - kKneeMel) * kLogStep);
    }
    return values;
}

std::vector<double> Linspace(double start, double stop, size_t count) {
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] = start + static_cast<double>(i) * (stop - start) / static_cast<double>(count - 1);
    }
    return values;
}

}  // namespace

bool FbankMelFilterbank::Init() {
    const std::vector<double> bins =
        Linspace(0, mOptions.sampleRate / 2, size_t{mOptions.numSpectrumBins} + 1);
    const std::vector<double> points = MelsToFreqs(Linspace(
        HertzToMel(mOptions.lowFreq), HertzToMel(mOptions.highFreq), size_t{mOptions.numMelBins} + 2));
    mWeights = {};
    for (size_t filter = 0; filter < mOptions.numMelBins; ++filter) {
        const double left = points[filter];
        const double centre = points[filter + 1];
        const double right = points[filter + 2];
        mWeights.AddRow(mOptions.numSpectrumBins, [&](size_t bin) {
            const double rising = (bins[bin] - left) / (centre - left);
            const double falling = (right - bins[bin]) / (right - centre);
            return 2 / (right - left) * std::max(0.0, std::min(rising, falling));
        });
    }
    mInited = true;
    return true;
}

bool FbankMelFilterbank::Compute(const std::vector<float>& spectrum, std::vector<float>& out) const {
    if (!mInited) {
        LOGE("Mel Filterbank not initialized");
        return false;
    }
    mWeights.Apply(spectrum, out);
    return true;
}

}  // namespace AudioEngine::Speech::Asr
