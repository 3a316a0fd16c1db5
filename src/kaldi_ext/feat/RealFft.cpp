/*
 * Computes a real transform through a complex one of half the size. Compute packs pairs of samples
 * into mWork, WidePass works through ever shorter spans in place, LastTwoPasses finishes in groups
 * of four and writes mOrdered in bin order, and Unpack separates the even and odd samples again.
 * Each step reads what the one before left in the shared arrays, so their order is fixed. The
 * samples are copied before the spectrum is written, which lets both use one array.
 */
#include "kaldi_ext/feat/RealFft.h"

#include <cmath>

#include "kaldi_ext/feat/Float4.h"
#include "kaldi_ext/io/Error.h"

namespace kaldi {
namespace {

size_t CheckedPoints(size_t size) {
    Require(RealFft::Supports(size), "Unsupported FFT size ", size);
    return size / 2;
}

uint32_t ReverseBits(size_t index, size_t count) {
    uint32_t reversed = 0;
    // For a count of 8, index 3 (011) becomes 6 (110).
    for (size_t bit = 1; bit < count; bit <<= 1) {
        reversed = reversed << 1 | ((index & bit) != 0 ? 1 : 0);
    }
    return reversed;
}

}  // namespace

bool RealFft::Supports(size_t size) {
    // Half the size must fill kLanes points, as LastTwoPasses takes four at a time. A power of two
    // shares no bit with the number below it.
    return size >= size_t{2} * kLanes && (size & (size - 1)) == 0;
}

RealFft::RealFft(size_t size)
    : mPoints(CheckedPoints(size)), mTwiddles(size), mWork(mPoints), mOrdered(mPoints + 1) {
    for (size_t span = 1; span <= mPoints; span *= 2) {
        // Each span fills slots span to 2 * span - 1, so the tables follow one another without
        // overlap and the last ends at size - 1.
        for (size_t k = 0; k < span; ++k) {
            const double angle = -M_PI * static_cast<double>(k) / static_cast<double>(span);
            mTwiddles.re[span + k] = static_cast<float>(std::cos(angle));
            mTwiddles.im[span + k] = static_cast<float>(std::sin(angle));
        }
    }
    // Every fourth index is enough, as LastTwoPasses reaches a group's other bins by adding
    // quarters. With 16 points, index 4 (0100) gives bin 2, and its group fills bins 2, 6, 10 and
    // 14.
    for (size_t i = 0; i < mPoints; i += 4) {
        mReversed.push_back(ReverseBits(i, mPoints));
    }
}

// The even and the odd samples are transformed together, as the two parts of one complex signal, by radix-2
// decimation in frequency.
void RealFft::Compute(const float* samples, float* spectrum) {
    for (size_t i = 0; i < mPoints; ++i) {
        mWork.re[i] = samples[2 * i];
        mWork.im[i] = samples[2 * i + 1];
    }
    // With 16 points the spans are 8 and 4; with 4 points there is no wide pass at all.
    for (size_t span = mPoints / 2; span >= kLanes; span /= 2) {
        WidePass(span);
    }
    LastTwoPasses();
    Unpack(spectrum);
}

// (a, b) <- (a + b, (a - b) w), for the values that lie `span` apart.
void RealFft::WidePass(size_t span) {
    const float* twiddleRe = &mTwiddles.re[span];
    const float* twiddleIm = &mTwiddles.im[span];
    float* im = mWork.im.data();
    float* const end = mWork.re.data() + mPoints;
    for (float* re = mWork.re.data(); re != end; re += 2 * span, im += 2 * span) {
        for (size_t k = 0; k < span; k += kLanes) {
            const Float4 aRe = Load4(re + k);
            const Float4 aIm = Load4(im + k);
            const Float4 bRe = Load4(re + span + k);
            const Float4 bIm = Load4(im + span + k);
            const Float4 wRe = Load4(twiddleRe + k);
            const Float4 wIm = Load4(twiddleIm + k);
            Store4(aRe + bRe, re + k);
            Store4(aIm + bIm, im + k);
            Store4((aRe - bRe) * wRe - (aIm - bIm) * wIm, re + span + k);
            Store4((aRe - bRe) * wIm + (aIm - bIm) * wRe, im + span + k);
        }
    }
}

// What is left is a four-point transform of each four neighbours. Its results go to their bins.
void RealFft::LastTwoPasses() {
    const size_t quarter = mPoints / 4;
    const float* re = mWork.re.data();
    const float* im = mWork.im.data();
    for (const uint32_t bin : mReversed) {
        const float evenSumRe = re[0] + re[2];
        const float evenSumIm = im[0] + im[2];
        const float evenDiffRe = re[0] - re[2];
        const float evenDiffIm = im[0] - im[2];
        const float oddSumRe = re[1] + re[3];
        const float oddSumIm = im[1] + im[3];
        const float oddDiffRe = re[1] - re[3];
        const float oddDiffIm = im[1] - im[3];
        mOrdered.re[bin] = evenSumRe + oddSumRe;
        mOrdered.im[bin] = evenSumIm + oddSumIm;
        // The odd difference is multiplied by -i, which swaps its parts and turns one sign, so no
        // twiddle is needed.
        mOrdered.re[bin + quarter] = evenDiffRe + oddDiffIm;
        mOrdered.im[bin + quarter] = evenDiffIm - oddDiffRe;
        mOrdered.re[bin + 2 * quarter] = evenSumRe - oddSumRe;
        mOrdered.im[bin + 2 * quarter] = evenSumIm - oddSumIm;
        mOrdered.re[bin + 3 * quarter] = evenDiffRe - oddDiffIm;
        mOrdered.im[bin + 3 * quarter] = evenDiffIm + oddDiffRe;
        re += 4;
        im += 4;
    }
    // The transform is periodic, which spares Unpack a special case.
    mOrdered.re[mPoints] = mOrdered.re[0];
    mOrdered.im[mPoints] = mOrdered.im[0];
}

// With Z the complex transform and Z' = conj Z[n - k]: X[k] = (Z + Z') / 2 + exp(-i pi k / n) (Z - Z') / 2i.
void RealFft::Unpack(float* __restrict spectrum) const {
    const float* re = mOrdered.re.data();
    const float* im = mOrdered.im.data();
    const float* twiddleRe = &mTwiddles.re[mPoints];
    const float* twiddleIm = &mTwiddles.im[mPoints];
    for (size_t k = 0; k < mPoints; ++k) {
        // These two are the parts of (Z - Z') / i. At k = 0 the extra element at mPoints is read,
        // and the bin becomes re + im, the sum of all samples, with an imaginary part of 0.
        const float oddRe = im[k] + im[mPoints - k];
        const float oddIm = re[mPoints - k] - re[k];
        spectrum[2 * k] = (re[k] + re[mPoints - k] + (oddRe * twiddleRe[k] - oddIm * twiddleIm[k])) / 2;
        spectrum[2 * k + 1] = (im[k] - im[mPoints - k] + (oddRe * twiddleIm[k] + oddIm * twiddleRe[k])) / 2;
    }
}

// Slot k is written after pair k is read and never lies beyond it, so `power` may be the spectrum
// array itself.
void ComputePowerSpectrum(const float* spectrum, size_t bins, float* power) {
    for (size_t k = 0; k < bins; ++k) {
        power[k] = spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
    }
}

}  // namespace kaldi
