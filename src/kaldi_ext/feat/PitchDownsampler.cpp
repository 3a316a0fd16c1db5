/*
 * Filters audio and keeps one value in four. Zeros stand in for the samples before the first and
 * after the last, and unused input is carried from call to call, so the way the audio is split
 * does not change the output.
 */
#include "kaldi_ext/feat/PitchDownsampler.h"

#include <cmath>

#include "kaldi_ext/feat/Float4.h"

namespace kaldi {

double WindowedSinc(double x, double zeros) {
    if (std::fabs(x) >= zeros) {
        return 0;
    }
    const double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
    return sinc * (1 + std::cos(M_PI * x / zeros)) / 2;
}

PitchDownsampler::PitchDownsampler() : mInput(kReach) {
    for (size_t i = 0; i < mTaps.size(); ++i) {
        // Tap 0 is 0, and tap 8, the centre, is 1/8.
        mTaps[i] = static_cast<float>(WindowedSinc(static_cast<double>(i) / kReach - 1, 1) / kReach);
    }
}

void PitchDownsampler::Accept(const VectorBase<BaseFloat>& waveform, std::vector<float>* output) {
    mInput.insert(mInput.end(), waveform.begin(), waveform.end());
    Filter(output);
}

void PitchDownsampler::Flush(std::vector<float>* output) {
    mInput.resize(mInput.size() + kReach);
    Filter(output);
}

// Like Kaldi, this also waits for the sample at the far end of the filter, whose weight is 0.
void PitchDownsampler::Filter(std::vector<float>* output) {
    size_t start = 0;
    // Ten samples, once flushed, give three values, centred on samples 0, 4 and 8.
    for (; start + mTaps.size() < mInput.size(); start += kFactor) {
        output->push_back(Dot(mTaps.data(), &mInput[start], mTaps.size()));
    }
    mInput.erase(mInput.begin(), mInput.begin() + static_cast<std::ptrdiff_t>(start));
}

}  // namespace kaldi
