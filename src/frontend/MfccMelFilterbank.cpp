#include "frontend/MfccMelFilterbank.h"

#include <algorithm>
#include <cmath>

#include "kaldi_ext/feat/MelAnalyzer.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "MfccProcessor";
constexpr double kMinBinWidth = 1e-6;
constexpr double kFirstBinOffset = 1.5;  // leaves out the bin nearest to the lower edge

}  // namespace

bool MfccMelFilterbank::Init() {
    const double low = mOptions.lowFreq;
    const double high = mOptions.highFreq;
    const double nyquist = mOptions.sampleRate / 2;
    if (mOptions.numSpectrumBins < 2 || !(low >= 0 && low < high && high <= nyquist)) {
        return false;
    }
    const double binWidth = nyquist / (mOptions.numSpectrumBins - 1);
    if (binWidth < kMinBinWidth) {
        return false;
    }
    const auto firstBin = static_cast<size_t>(low / binWidth + kFirstBinOffset);
    mLastBin = static_cast<size_t>(high / binWidth);

    // Where each bin lies among the evenly spaced centres: filter i peaks at i + 1.
    const double lowestMel = kaldi::MelScale(low);
    const double melStep = (kaldi::MelScale(high) - lowestMel) / (mOptions.numMelBins + 1.0);
    std::vector<double> places(mLastBin + 1);
    for (size_t bin = firstBin; bin <= mLastBin; ++bin) {
        places[bin] = (kaldi::MelScale(static_cast<double>(bin) * binWidth) - lowestMel) / melStep;
    }
    mFilters = {};
    for (uint32_t filter = 0; filter < mOptions.numMelBins; ++filter) {
        mFilters.AddRow(places.size(),
                        [&](size_t bin) { return std::max(0.0, 1 - std::fabs(places[bin] - (filter + 1))); });
    }
    mInited = true;
    return true;
}

bool MfccMelFilterbank::Compute(const std::vector<float>& spectrum, std::vector<float>& out) const {
    if (!mInited) {
        LOGE("Mel Filterbank not initialized");
        return false;
    }
    if (spectrum.size() <= mLastBin) {
        LOGE("Input too short to compute filterbank. %{public}lu", spectrum.size());
        return false;
    }
    mFilters.Apply(spectrum, out);
    return true;
}

}  // namespace AudioEngine::Speech::Asr
