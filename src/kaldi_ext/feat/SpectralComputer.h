// The three kinds of spectral feature. Constructors throw KaldiError for impossible options.
#pragma once

#include <vector>

#include "kaldi_ext/feat/MelAnalyzer.h"

namespace kaldi {

// Turns one frame of samples into one feature vector, without allocating. One thread at a time.
class SpectralComputer {
public:
    virtual ~SpectralComputer() = default;

    virtual size_t Dim() const = 0;

    // Takes kFrameLength 16-bit sample values, not scaled, and writes Dim() values.
    virtual void Compute(const float* samples, float* feature) = 0;

    // Of the latest frame, without its mean and before pre-emphasis and window.
    float LogEnergy() const { return mAnalyzer.LogEnergy(); }

protected:
    template <typename Options>
    explicit SpectralComputer(const Options& options) : mAnalyzer(options.frame_opts, options.mel_opts) {}

    MelAnalyzer mAnalyzer;
};

// Log mel energies.
class FbankComputer final : public SpectralComputer {
public:
    explicit FbankComputer(const FbankOptions& options) : SpectralComputer(options) {}

    size_t Dim() const override { return mAnalyzer.NumBins(); }
    void Compute(const float* samples, float* feature) override { mAnalyzer.ComputeLog(samples, feature); }
};

// Liftered mel cepstra.
class MfccComputer final : public SpectralComputer {
public:
    explicit MfccComputer(const MfccOptions& options);

    size_t Dim() const override { return mCepstra.NumRows(); }
    void Compute(const float* samples, float* feature) override;

private:
    bool mUseEnergy;
    BandMatrix mCepstra;  // cosine transform and lifter in one
    std::vector<float> mLogEnergies;
};

// Perceptual linear prediction: the log energy and twelve liftered cepstra. Digital silence needs dither.
class PlpComputer final : public SpectralComputer {
public:
    explicit PlpComputer(const PlpOptions& options);

    size_t Dim() const override;
    void Compute(const float* samples, float* feature) override;

private:
    std::vector<float> mEqualLoudness;
    std::vector<float> mLifter;
    BandMatrix mAutocorrelation;
    std::vector<float> mLoudness;  // of each filter, with the first and the last repeated
};

}  // namespace kaldi
