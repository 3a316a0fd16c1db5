#pragma once

#include <memory>
#include <vector>

#include "frontend/FeatureOptions.h"
#include "kaldi_ext/feat/RealFft.h"

namespace AudioEngine::Speech::Asr {

// Turns one frame of 16-bit samples into one feature vector, and offers the steps that extractors share. Each
// step resizes its output. Failures are logged. One thread at a time.
class FeatureExtraction {
public:
    virtual ~FeatureExtraction() = default;

    // May be called again, to change the options.
    virtual bool Init(const FeatureOptions& options) = 0;

    // Uses the first `inputLen` samples, which must be the window size. False before Init and after Uninit.
    virtual bool Compute(const std::vector<short>& samples, unsigned inputLen,
                         std::vector<float>& feature) = 0;

    virtual void Uninit() = 0;

    // The natural logarithm, floored at that of the float epsilon.
    virtual void VecLogFloat(const std::vector<float>& in, std::vector<float>& out) const;

    // From n samples to the real and imaginary parts of bins 0 to n / 2 - 1, in pairs. False unless n is a
    // power of two from 512 up.
    bool RealFftFloat(const std::vector<float>& in, std::vector<float>& out);

    // From such pairs to the power of each bin. False if there is none.
    static bool FftToAmp(const std::vector<float>& in, std::vector<float>& out);

    // From powers to magnitudes.
    static void AmpSqrt(const std::vector<float>& in, std::vector<float>& out);

protected:
    bool IsWholeFrame(const std::vector<short>& samples, unsigned inputLen) const;

    FeatureOptions mFeatureOptions;

    // The steps of Compute hand their results back and forth between these two.
    std::vector<float> mFront;
    std::vector<float> mBack;

private:
    std::unique_ptr<kaldi::RealFft> mFft;  // for the size last asked for
};

}  // namespace AudioEngine::Speech::Asr
