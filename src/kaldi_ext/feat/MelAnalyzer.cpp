/*
 * Turns one frame of samples into mel filter energies: dither, mean removal, pre-emphasis and
 * window, then FFT, power spectrum and the filter bank. The filters and the window are built once,
 * in the constructor, and each frame then passes through the member buffers. The frame without its
 * mean stays behind in mFrame, which is what the log energy is later taken from, so Compute has to
 * run first.
 */
#include "kaldi_ext/feat/MelAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kaldi_ext/feat/Float4.h"
#include "kaldi_ext/io/Error.h"

namespace kaldi {
namespace {

constexpr float kNyquist = kSampleRate / 2.0F;
constexpr float kPreemphasis = 0.97F;
constexpr double kPoveyExponent = 0.85;
constexpr double kMelFactor = 1127;
constexpr double kMelCorner = 700;  // Hz
constexpr int32 kMinBins = 3;

float FlooredLog(float energy) {
    // The floor keeps silence finite: an energy of 0 gives about -15.9 instead of minus infinity.
    return std::log(std::max(energy, std::numeric_limits<float>::epsilon()));
}

}  // namespace

double MelScale(double hertz) {
    return kMelFactor * std::log1p(hertz / kMelCorner);
}

MelAnalyzer::MelAnalyzer(const FrameExtractionOptions& frameOptions, const MelBanksOptions& melOptions)
    : mDither(frameOptions.dither) {
    BuildFilters(melOptions);
    for (size_t i = 0; i < kFrameLength; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (kFrameLength - 1));
        mWindow[i] = static_cast<float>(std::pow(hann, kPoveyExponent));
    }
}

double MelAnalyzer::CenterFrequency(size_t bin) const {
    // Undoes MelScale. Filter 0 is centred one step above the lowest frequency, hence bin + 1.
    return kMelCorner * std::expm1((mLowestMel + static_cast<double>(bin + 1) * mMelStep) / kMelFactor);
}

void MelAnalyzer::Compute(const float* samples, float* energies) {
    ExtractWindow(samples);
    mFft.Compute(mWindowed.data(), mSpectrum.data());
    ComputePowerSpectrum(mSpectrum.data(), kSpectrumBins, mPower.data());
    mFilters.Apply(mPower.data(), energies);
}

void MelAnalyzer::ComputeLog(const float* samples, float* logEnergies) {
    Compute(samples, logEnergies);
    std::transform(logEnergies, logEnergies + NumBins(), logEnergies, FlooredLog);
}

float MelAnalyzer::LogEnergy() const {
    return FlooredLog(Dot(mFrame.data(), mFrame.data(), kFrameLength));
}

// Triangles of height 1, evenly spaced on the mel axis, each reaching to its neighbours' centres.
void MelAnalyzer::BuildFilters(const MelBanksOptions& options) {
    const float low = options.low_freq;
    // With a Nyquist frequency of 8000 Hz, 0 means 8000 and -400 means 7600.
    const float high = options.high_freq > 0 ? options.high_freq : kNyquist + options.high_freq;
    Require(options.num_bins >= kMinBins, "Must have at least 3 mel bins");
    Require(low >= 0 && high > low && high <= kNyquist, "Bad values in options: low-freq ", low,
            " and high-freq ", high, " vs. nyquist ", kNyquist);
    mLowestMel = MelScale(low);
    // The outer filters also need a step to the edges of the range, so 23 filters divide it into
    // 24 steps.
    mMelStep = (MelScale(high) - mLowestMel) / (options.num_bins + 1.0);

    std::array<double, kSpectrumBins> steps{};  // where each bin of the spectrum lies, in filters
    for (size_t k = 0; k < kSpectrumBins; ++k) {
        steps[k] = (MelScale(static_cast<double>(k) * kSampleRate / kFftSize) - mLowestMel) / mMelStep;
    }
    for (int32 bin = 0; bin < options.num_bins; ++bin) {
        // A bin of the spectrum at step 1.25 weighs 0.75 in filter 0, whose centre is step 1, and
        // 0.25 in filter 1.
        const auto triangle = [&](size_t k) { return std::max(0.0, 1 - std::fabs(steps[k] - (bin + 1))); };
        // AddRow returns false when a triangle falls between two bins of the spectrum and so has
        // no weight at all.
        Require(mFilters.AddRow(kSpectrumBins, triangle), "Too many mel bins: ", options.num_bins);
    }
}

void MelAnalyzer::ExtractWindow(const float* samples) {
    std::copy_n(samples, kFrameLength, mFrame.begin());
    if (mDither != 0) {
        for (float& sample : mFrame) {
            sample += mDither * mGaussian(mRandom);
        }
    }
    // Taken after the dither, so that the mean of the noise goes as well.
    const float mean = Mean<kFrameLength>(mFrame.data());
    for (float& sample : mFrame) {
        sample -= mean;
    }
    // The window starts at 0, so the first sample needs no predecessor.
    for (size_t i = 1; i < kFrameLength; ++i) {
        mWindowed[i] = (mFrame[i] - kPreemphasis * mFrame[i - 1]) * mWindow[i];
    }
}

}  // namespace kaldi
