#pragma once

#include <array>
#include <vector>

#include "kaldi_ext/io/Vector.h"

namespace kaldi {

// Brings 16 kHz audio down to the 4 kHz at which pitch is tracked, through a 1 kHz low-pass filter.
// One thread at a time.
class PitchDownsampler {
public:
    PitchDownsampler();

    // Appends to `output` every value whose input is complete.
    void Accept(const VectorBase<BaseFloat>& waveform, std::vector<float>* output);

    // Appends the remaining values, as if silence followed. Call it once, and last.
    void Flush(std::vector<float>* output);

private:
    static constexpr size_t kFactor = 4;
    static constexpr size_t kReach = 8;  // the filter falls to 0 this many samples from its centre

    void Filter(std::vector<float>* output);

    std::array<float, 2 * kReach> mTaps{};
    std::vector<float> mInput;  // from kReach samples before the centre of the next value on
};

// sinc(x) under a Hann window that falls to 0 at `zeros` either side: the low-pass filter of both resamplings
// in pitch tracking.
double WindowedSinc(double x, double zeros);

}  // namespace kaldi
