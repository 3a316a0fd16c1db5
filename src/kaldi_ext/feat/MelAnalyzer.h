#pragma once

#include <array>
#include <random>

#include "kaldi_ext/feat/BandMatrix.h"
#include "kaldi_ext/feat/FeatureOptions.h"
#include "kaldi_ext/feat/RealFft.h"

namespace kaldi {

constexpr size_t kFrameLength = 400;  // samples
constexpr size_t kFrameShift = 160;

// The steps that all spectral features share: from a frame of samples to its energy in each mel filter.
// Dither is drawn with a fixed seed, so the same audio gives the same features. One thread at a time.
class MelAnalyzer {
public:
    // Throws KaldiError for impossible options, such as a filter too narrow to cover a bin of the spectrum.
    MelAnalyzer(const FrameExtractionOptions& frameOptions, const MelBanksOptions& melOptions);

    size_t NumBins() const { return mFilters.NumRows(); }

    // The centre of a filter, in Hz.
    double CenterFrequency(size_t bin) const;

    // Turns kFrameLength samples into NumBins() energies.
    void Compute(const float* samples, float* energies);

    // The same, followed by a floored logarithm.
    void ComputeLog(const float* samples, float* logEnergies);

    // Of the latest frame, without its mean and before pre-emphasis and window.
    float LogEnergy() const;

private:
    static constexpr size_t kFftSize = 512;
    static constexpr size_t kSpectrumBins = kFftSize / 2;

    void BuildFilters(const MelBanksOptions& options);
    void ExtractWindow(const float* samples);

    float mDither;
    std::minstd_rand mRandom;
    std::normal_distribution<float> mGaussian;
    double mLowestMel = 0;
    double mMelStep = 0;  // from one filter's centre to the next
    BandMatrix mFilters;
    RealFft mFft{kFftSize};
    std::array<float, kFrameLength> mWindow{};
    std::array<float, kFrameLength> mFrame{};
    std::array<float, kFftSize> mWindowed{};  // zeros beyond the frame
    std::array<float, kFftSize> mSpectrum{};
    std::array<float, kSpectrumBins> mPower{};
};

// The frequency in mel.
double MelScale(double hertz);

}  // namespace kaldi
