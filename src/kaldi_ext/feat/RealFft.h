#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaldi {

// The forward, unnormalised Fourier transform of real frames of one size. One thread at a time.
class RealFft {
public:
    // A power of two, from 8 up.
    static bool Supports(size_t size);

    // Throws KaldiError for any other size.
    explicit RealFft(size_t size);

    size_t Size() const { return 2 * mPoints; }

    // Turns Size() samples into the real and imaginary parts of bins 0 to Size() / 2 - 1, in pairs; the
    // Nyquist bin is dropped. The two arrays may be the same.
    void Compute(const float* samples, float* spectrum);

private:
    // Complex numbers with their parts apart, as vector registers want them.
    struct Complexes {
        explicit Complexes(size_t count) : re(count), im(count) {}

        std::vector<float> re;
        std::vector<float> im;
    };

    void WidePass(size_t span);
    void LastTwoPasses();
    void Unpack(float* spectrum) const;

    size_t mPoints;       // of the complex transform that does the work: half the size
    Complexes mTwiddles;  // exp(-i pi k / span) at index span + k, for each power of two up to mPoints
    Complexes mWork;
    Complexes mOrdered;
    std::vector<uint32_t> mReversed;  // of every fourth index, the index with its bits reversed
};

// The squared magnitudes of `bins` pairs as RealFft gives them.
void ComputePowerSpectrum(const float* spectrum, size_t bins, float* power);

}  // namespace kaldi
