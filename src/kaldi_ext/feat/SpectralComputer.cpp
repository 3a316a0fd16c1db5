/*
 * Derives cepstra from the mel filter outputs in two ways. MFCC applies a cosine transform, with
 * the lifter folded in, to the log energies. PLP weights and compresses the energies, turns them
 * into an autocorrelation, fits a linear predictor and converts that into cepstra. Matrices and
 * weights are built in the constructors, and Compute applies them. The log energy is read after
 * the analyzer has run, because it belongs to the latest frame.
 */
#include "kaldi_ext/feat/SpectralComputer.h"

#include <algorithm>
#include <cmath>

#include "kaldi_ext/io/Error.h"

namespace kaldi {
namespace {

constexpr double kCepstralLifter = 22;
constexpr size_t kLpcOrder = 12;
constexpr float kLoudnessExponent = 0.33333F;  // Kaldi's constant, not a third
constexpr float kMinErrorFactor = 1e-5F;

// Indexed by lag or order, 0 to kLpcOrder.
using Coefficients = std::array<float, kLpcOrder + 1>;

// Rises from 1 at index 0 to 12 at index 11.
double Lifter(size_t index) {
    return 1 + kCepstralLifter / 2 * std::sin(M_PI * static_cast<double>(index) / kCepstralLifter);
}

// Hermansky's approximation of the ear's sensitivity.
double EqualLoudness(double hertz) {
    const double square = hertz * hertz;
    const double ratio = square / (square + 1.6e5);
    return ratio * ratio * (square + 1.44e6) / (square + 9.61e6);
}

// The Levinson-Durbin recursion: the predictor a with sum over k of a[k] r[|i - k|] = r[i].
Coefficients Predictor(const Coefficients& r) {
    Coefficients a{};
    // The first order divides by r[0], so it must not be 0.
    float error = r[0];
    for (size_t i = 1; i <= kLpcOrder; ++i) {
        float residue = r[i];
        for (size_t k = 1; k < i; ++k) {
            residue -= a[k] * r[i - k];
        }
        const float reflection = residue / error;
        // The floor keeps the error from reaching 0 when rounding takes the reflection to 1 or
        // beyond, as the next order divides by it.
        error *= std::max(1 - reflection * reflection, kMinErrorFactor);
        // The update needs old values from both ends: at order 3, a[1] uses a[2] and a[2] uses
        // a[1].
        const Coefficients lower = a;
        for (size_t k = 1; k < i; ++k) {
            a[k] -= reflection * lower[i - k];
        }
        a[i] = reflection;
    }
    return a;
}

// c[n] = a[n] + sum over k < n of (k / n) c[k] a[n - k].
Coefficients Cepstra(const Coefficients& a) {
    // c[0] stays 0. With a[1] = 0.5 and the rest 0, c[1] is 0.5 and c[2] is 1 * 0.5 * 0.5 / 2 =
    // 0.125.
    Coefficients c{};
    for (size_t n = 1; n <= kLpcOrder; ++n) {
        float sum = 0;
        for (size_t k = 1; k < n; ++k) {
            sum += static_cast<float>(k) * c[k] * a[n - k];
        }
        c[n] = a[n] + sum / static_cast<float>(n);
    }
    return c;
}

}  // namespace

MfccComputer::MfccComputer(const MfccOptions& options)
    : SpectralComputer(options), mUseEnergy(options.use_energy), mLogEnergies(mAnalyzer.NumBins()) {
    const int32 bins = options.mel_opts.num_bins;
    // A row for k = num_bins would hold only zeros, its cosines falling on odd multiples of pi /
    // 2.
    Require(options.num_ceps >= 1 && options.num_ceps <= bins,
            "num-ceps must be from 1 to num-mel-bins: ", options.num_ceps, " vs. ", bins);
    for (int32 k = 0; k < options.num_ceps; ++k) {
        const double scale = Lifter(static_cast<size_t>(k)) * std::sqrt((k == 0 ? 1.0 : 2.0) / bins);
        mCepstra.AddRow(mLogEnergies.size(), [&](size_t bin) {
            return scale * std::cos(M_PI * k * (static_cast<double>(bin) + 0.5) / bins);
        });
    }
}

void MfccComputer::Compute(const float* samples, float* feature) {
    mAnalyzer.ComputeLog(samples, mLogEnergies.data());
    mCepstra.Apply(mLogEnergies.data(), feature);
    if (mUseEnergy) {
        feature[0] = LogEnergy();
    }
}

PlpComputer::PlpComputer(const PlpOptions& options)
    : SpectralComputer(options), mLoudness(mAnalyzer.NumBins() + 2) {
    for (size_t bin = 0; bin < mAnalyzer.NumBins(); ++bin) {
        mEqualLoudness.push_back(static_cast<float>(EqualLoudness(mAnalyzer.CenterFrequency(bin))));
    }
    // The inverse Fourier transform of an even spectrum, of which mLoudness is one half with both its ends.
    const size_t last = mLoudness.size() - 1;
    for (size_t lag = 0; lag <= kLpcOrder; ++lag) {
        mLifter.push_back(static_cast<float>(Lifter(lag)));
        mAutocorrelation.AddRow(mLoudness.size(), [&](size_t j) {
            // In the full even spectrum the two ends occur once and the other values twice. With
            // 23 filters `last` is 24, so the ends weigh 1/48 and the others 1/24.
            const double share = (j == 0 || j == last ? 0.5 : 1.0) / static_cast<double>(last);
            return share * std::cos(M_PI * static_cast<double>(lag * j) / static_cast<double>(last));
        });
    }
}

size_t PlpComputer::Dim() const {
    return kLpcOrder + 1;
}

void PlpComputer::Compute(const float* samples, float* feature) {
    const size_t bins = mAnalyzer.NumBins();
    mAnalyzer.Compute(samples, &mLoudness[1]);
    for (size_t bin = 0; bin < bins; ++bin) {
        mLoudness[bin + 1] = std::pow(mEqualLoudness[bin] * mLoudness[bin + 1], kLoudnessExponent);
    }
    // The equal-loudness curve is 0 at 0 Hz, so the ends copy their neighbours, once these are
    // compressed.
    mLoudness.front() = mLoudness[1];
    mLoudness.back() = mLoudness[bins];

    Coefficients autocorrelation{};
    mAutocorrelation.Apply(mLoudness.data(), autocorrelation.data());
    const Coefficients cepstra = Cepstra(Predictor(autocorrelation));
    feature[0] = LogEnergy();
    for (size_t n = 1; n <= kLpcOrder; ++n) {
        feature[n] = mLifter[n] * cepstra[n];
    }
}

}  // namespace kaldi
