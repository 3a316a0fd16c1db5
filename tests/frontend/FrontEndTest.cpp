// The front ends against their definitions, worked out directly and in double precision.
#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

#include <gmock/gmock.h>

#include "frontend/FbankStatistics.h"
#include "frontend/MfccProcessor.h"
#include "frontend/StreamConformerVoiceFeature.h"
#include "frontend/VoiceFeature.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::DoubleNear;
using testing::Pointwise;
using Reals = std::vector<double>;
using Frames = std::vector<std::vector<float>>;

// Recomputes each front end's features from their formulas in double precision and holds the float
// output of the classes to them within small tolerances. Magnitudes is the direct Fourier sum
// beneath the three Expected functions, which differ in window, pre-emphasis, filter shape and
// scaling. Chirp supplies a signal that sweeps almost the whole band, and Block cuts it into the
// byte blocks that the streaming classes take. Other tests cover refused options, refused blocks,
// warming up, reuse after Uninit and reference features read from Kaldi files.
constexpr double kEpsilon = 0x1p-23;
// Samples in 10 ms at 16 kHz, so a block is 320 bytes. It is also the step from one frame to the
// next.
constexpr size_t kBlock = 160;
// ExpectedMfcc repeats these numbers as literals (640, 1024, 40, 7800, 13), so change both
// together.
const FeatureOptions kKeywordOptions{{40, 512, 16000, 40, 7800}, {"hanning", 640, 1024}, {40, 13}};

// From 100 Hz to 7.9 kHz, in 50 ms.
std::vector<short> Chirp() {
    std::vector<short> samples;
    for (int i = 0; i < 800; ++i) {
        const double t = i / 16000.0;
        // The frequency heard is the derivative of the phase, 100 + 156000 t, so the slope written
        // here is half the real one: at t = 0.05 it gives 7900 Hz.
        samples.push_back(static_cast<short>(12000 * std::sin(2 * M_PI * (100 + 78000 * t) * t)));
    }
    return samples;
}

std::vector<unsigned char> Block(const std::vector<short>& samples, size_t index) {
    // The caller keeps index below samples.size() / kBlock; the 800 samples of Chirp hold blocks 0
    // to 4.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&samples[index * kBlock]);
    return {bytes, bytes + kBlock * sizeof(short)};
}

// Of the frame under the window a - (1 - a) cos, placed at `offset` among zeros.
Reals Magnitudes(const Reals& frame, double a, size_t fftSize, size_t offset) {
    Reals magnitudes;
    // Stops short of the bin at half the sample rate, which none of the expectations use.
    for (size_t k = 0; k < fftSize / 2; ++k) {
        std::complex<double> sum;
        for (size_t n = 0; n < frame.size(); ++n) {
            // Divides by the frame's size, not by one less, so the window is periodic. With a =
            // 0.5 it is Hann, with 0.54 Hamming, and with 1 it leaves the frame as it is.
            const double window = a - (1 - a) * std::cos(2 * M_PI * n / frame.size());
            // The offset turns only the phase of the sum, so the magnitude is the same wherever
            // the frame lies among the zeros.
            sum += frame[n] * window * std::polar(1.0, 2 * M_PI * k * (n + offset) / fftSize);
        }
        magnitudes.push_back(std::abs(sum));
    }
    return magnitudes;
}

Reals ExpectedMfcc(const std::vector<short>& samples) {
    const auto mel = [](double hertz) { return 1127 * std::log(1 + hertz / 700); };
    const Reals spectrum = Magnitudes(Reals(&samples[0], &samples[640]), 0.5, 1024, 0);
    // Each bin from 4 to 498 is shared between the centres either side of it; the two ends are dropped.
    Reals shares(42);
    for (int k = 4; k <= 498; ++k) {
        // Position in steps between 42 mel-spaced centres, 0 at 40 Hz and 41 at 7800 Hz. Bin 4
        // lies at 62.6 Hz, place 0.51, so about half of it goes to centre 0 and half to centre 1.
        // Bin 498 stays just under 41, which keeps below + 1 inside the vector.
        const double place = (mel(k * 8000.0 / 511) - mel(40)) / (mel(7800) - mel(40)) * 41;
        const auto below = static_cast<size_t>(place);
        shares[below] += spectrum[k] / 32767 * (below + 1 - place);
        shares[below + 1] += spectrum[k] / 32767 * (place - below);
    }
    Reals cepstra(13);
    for (size_t i = 0; i < cepstra.size(); ++i) {
        for (size_t j = 0; j < 40; ++j) {
            // The floor is a jump, not a clamp: the logarithm of 1e-6 is about -13.8, but anything
            // smaller becomes -27. Silence therefore gives a first cepstrum of about -241.5 and
            // zeros after it.
            const double log = shares[j + 1] < 1e-6 ? -27 : std::log(shares[j + 1]);
            // Row 0 has the same factor as the others, unlike in an orthonormal transform.
            cepstra[i] += std::sqrt(2.0 / 40) * std::cos(M_PI / 40 * (j + 0.5) * i) * log;
        }
    }
    return cepstra;
}

Reals ExpectedLogMel(const short* samples) {
    Reals frame;
    for (int n = 0; n < 400; ++n) {
        // The first sample serves as its own predecessor, leaving 0.03 of it.
        frame.push_back(samples[n] - 0.97 * samples[std::max(n - 1, 0)]);
    }
    // 56 zeros on either side centre the 400 samples in 512.
    const Reals spectrum = Magnitudes(frame, 0.54, 512, 56);
    const auto point = [](size_t i) {
        // Spaces 130 edges evenly on a mel scale that is linear up to 1000 Hz (mel 15) and
        // logarithmic above. Edge 129 comes out at 1000 * 8 = 8000 Hz.
        const double mel = i / 129.0 * (15 + 27 * std::log(8) / std::log(6.4));
        return mel < 15 ? mel * 200 / 3 : 1000 * std::pow(6.4, (mel - 15) / 27);
    };
    Reals result;
    for (size_t i = 0; i < 128; ++i) {
        double energy = 0;
        for (size_t k = 0; k < 256; ++k) {
            // The lower of the rising and falling slopes is the triangle; outside it one of them
            // is negative and is cut to zero below. Bins are 16000 / 512 = 31.25 Hz apart.
            const double height = std::min((31.25 * k - point(i)) / (point(i + 1) - point(i)),
                                           (point(i + 2) - 31.25 * k) / (point(i + 2) - point(i + 1)));
            // The factor 2 / width gives each triangle unit area, so wide high bands do not
            // outweigh narrow low ones.
            energy += spectrum[k] * spectrum[k] / 512 * std::max(height, 0.0) * 2 / (point(i + 2) - point(i));
        }
        result.push_back((std::log(std::max(energy, kEpsilon)) - FBANK_MEAN[i]) / FBANK_STD[i]);
    }
    return result;
}

// Kaldi's log filter-bank energies of one frame, with the options of the conformer, and the frame's energy.
std::pair<Reals, double> ExpectedConformerFrame(const short* samples) {
    Reals frame(samples, samples + 400);
    const double mean = std::accumulate(frame.begin(), frame.end(), 0.0) / frame.size();
    double energy = 0;
    for (double& value : frame) {
        value -= mean;
        // Energy is summed after the mean is removed but before pre-emphasis and window; moving it
        // later would change the expected value.
        energy += value * value;
    }
    // Runs backwards so that frame[n - 1] is still the unfiltered sample.
    for (size_t n = frame.size() - 1; n > 0; --n) {
        frame[n] -= 0.97 * frame[n - 1];
    }
    frame[0] -= 0.97 * frame[0];
    for (size_t n = 0; n < frame.size(); ++n) {
        // A Hann window raised to 0.85, symmetric this time: 399 is the frame size less one.
        frame[n] *= std::pow(0.5 - 0.5 * std::cos(2 * M_PI * n / 399), 0.85);
    }
    // The window is already applied, hence a = 1.
    const Reals spectrum = Magnitudes(frame, 1, 512, 0);
    const auto mel = [](double hertz) { return 1127 * std::log(1 + hertz / 700); };
    const double low = mel(20);
    // 80 overlapping triangles need 82 edges, thus 81 steps.
    const double step = (mel(8000) - low) / 81;
    Reals energies;
    for (int bin = 0; bin < 80; ++bin) {
        double sum = 0;
        for (size_t k = 0; k < 256; ++k) {
            const double place = (mel(31.25 * k) - low) / step - bin;  // 0 to 2 across the filter
            sum += spectrum[k] * spectrum[k] * std::max(0.0, 1 - std::fabs(place - 1));
        }
        energies.push_back(std::log(std::max(sum, kEpsilon)));
    }
    return {energies, std::log(std::max(energy, kEpsilon))};
}

TEST(MfccProcessor, MatchesItsDefinition) {
    MfccProcessor processor;
    ASSERT_TRUE(processor.Init(kKeywordOptions));
    // The all-zero signal takes every band through the -27 floor.
    for (const std::vector<short>& samples : {Chirp(), std::vector<short>(800)}) {
        std::vector<float> feature;
        ASSERT_TRUE(processor.Compute(samples, 640, feature));
        EXPECT_THAT(feature, Pointwise(DoubleNear(2e-3), ExpectedMfcc(samples)));
    }
}

TEST(MfccProcessor, RefusesBadOptions) {
    const std::pair<FeatureOptions, const char*> cases[] = {
        {{{}, {"hamming", 400, 1024}, {}}, "no match for hamming window type"},
        {{{}, {"hanning", 400, 399}, {}}, "size invalid. inputSize:400, outputSize:399, windowSize:400"},
        {{{}, {"hanning", 200, 256}, {}}, "fftSize(256) is too small"},
        {{{}, {"hanning", 400, 1200}, {}}, "fftSize(1200) is not a power of two"},
        {{{}, {"hanning", 400, 512}, {}}, "Input too short to compute filterbank. 256"},
        {{{}, {"hanning", 400, 1024}, {0, 10}}, "DCT not initialized"},
    };
    for (const auto& [options, text] : cases) {
        const TestKit::LogCapture log;
        MfccProcessor processor;
        std::vector<float> feature;
        // The result of Init is left unchecked: what counts is that Compute fails and that the
        // reason was logged.
        processor.Init(options);
        EXPECT_FALSE(processor.Compute(Chirp(), options.windowOptions.windowSize, feature));
        EXPECT_TRUE(log.Contains(text)) << text;
    }
    EXPECT_FALSE(MfccProcessor().Init({{40, 512, 16000, 0, 9000}, {}, {}})) << "a band beyond the spectrum";
}

TEST(MfccProcessor, RefusesWrongFramesAndUseAfterUninit) {
    MfccProcessor processor;
    std::vector<float> feature;
    ASSERT_TRUE(processor.Init(kKeywordOptions));
    // First a count other than the window size, then the right count with one sample too few
    // behind it.
    EXPECT_FALSE(processor.Compute(Chirp(), 639, feature));
    EXPECT_FALSE(processor.Compute(std::vector<short>(639), 640, feature));
    processor.Uninit();
    EXPECT_FALSE(processor.Compute(Chirp(), 640, feature));
}

TEST(VoiceFeature, AppendsTheOldestFrameOfEachChannelAfterWarmingUp) {
    const std::vector<short> chirp = Chirp();
    const std::vector<short> silence(chirp.size());
    VoiceFeature feature;
    // The second round shows that Init after Uninit starts afresh, warming up again.
    for (int recognition = 0; recognition < 2; ++recognition) {
        ASSERT_TRUE(feature.Init(2));
        Frames frames;
        for (size_t i = 0; i < 5; ++i) {
            // Refused blocks must leave no trace in what follows.
            EXPECT_EQ(feature.Compute({Block(chirp, 0)}, frames), FEATURE_FAILED);
            EXPECT_EQ(feature.Compute({Block(chirp, 0), std::vector<unsigned char>(319)}, frames),
                      FEATURE_FAILED);
            // A frame of 400 samples needs three blocks of 160, so the first two calls only fill
            // the buffer.
            EXPECT_EQ(feature.Compute({Block(chirp, i), Block(silence, i)}, frames),
                      i < 2 ? FEATURE_WARMING_UP : FEATURE_READY);
        }
        // Three ready calls with two channels each.
        ASSERT_EQ(frames.size(), 6U);
        for (size_t i = 0; i < frames.size(); ++i) {
            // Even frames are the chirp, odd ones silence: frame 5 is silence from sample 320.
            const short* samples = &(i % 2 == 0 ? chirp : silence)[i / 2 * kBlock];
            EXPECT_THAT(frames[i], Pointwise(DoubleNear(1e-3), ExpectedLogMel(samples))) << i;
        }
        feature.Uninit();
        EXPECT_EQ(feature.Compute({Block(chirp, 0), Block(chirp, 0)}, frames), FEATURE_FAILED);
    }
}

TEST(StreamConformerVoiceFeature, MatchesKaldiBesideASilentChannel) {
    kaldi::Matrix<double> expected;
    kaldi::Vector<double> expectedEnergies;
    kaldi::ReadKaldiObject(TestKit::DataPath("features/short.fbank80_requantised.mat"), &expected);
    kaldi::ReadKaldiObject(TestKit::DataPath("features/short.log_energy.vec"), &expectedEnergies);
    const std::vector<short> speech = TestKit::ReadWav(TestKit::DataPath("features/short.wav"));
    const std::vector<short> silence(speech.size());

    StreamConformerVoiceFeature feature;
    ASSERT_TRUE(feature.Init(2));
    Frames frames;
    Frames energies;
    EXPECT_EQ(feature.Compute({{}, {}}, frames, energies), FEATURE_FAILED);
    // A tail shorter than a block is not fed.
    for (size_t i = 0; i < speech.size() / kBlock; ++i) {
        feature.Compute({Block(speech, i), Block(silence, i)}, frames, energies);
    }
    ASSERT_EQ(frames.size(), 2U * expected.NumRows());
    for (int t = 0; t < expected.NumRows(); ++t) {
        const size_t at = 2 * static_cast<size_t>(t);
        ASSERT_THAT(frames[at],
                    Pointwise(DoubleNear(2e-3), Reals(expected.RowData(t), expected.RowData(t + 1))));
        ASSERT_THAT(energies[at], Pointwise(DoubleNear(1e-4), {expectedEnergies(t)}));
        // Silence has no power, so each of the 80 bands sits at the floor, about -15.94, whatever
        // the speech beside it does.
        ASSERT_THAT(frames[at + 1], Pointwise(DoubleNear(1e-4), Reals(80, std::log(kEpsilon))));
        ASSERT_THAT(energies[at + 1], Pointwise(DoubleNear(1e-4), {std::log(kEpsilon)}));
    }
}

TEST(StreamConformerVoiceFeature, MatchesItsDefinitionOnAChirp) {
    const std::vector<short> chirp = Chirp();
    StreamConformerVoiceFeature feature;
    ASSERT_TRUE(feature.Init(1));
    Frames frames;
    Frames energies;
    for (size_t i = 0; i < chirp.size() / kBlock; ++i) {
        EXPECT_EQ(feature.Compute({Block(chirp, i)}, frames, energies),
                  i < 2 ? FEATURE_WARMING_UP : FEATURE_READY);
    }
    ASSERT_EQ(frames.size(), 3U);
    for (size_t t = 0; t < frames.size(); ++t) {
        const auto [expected, energy] = ExpectedConformerFrame(&chirp[t * kBlock]);
        // Float arithmetic leaves a floor of error a millionth below the strongest band, which only a pure
        // tone reaches: compare energies, not their logarithms.
        const double peak = std::exp(*std::max_element(expected.begin(), expected.end()));
        // Must hold before the loop indexes both by bin.
        ASSERT_EQ(frames[t].size(), expected.size());
        for (size_t bin = 0; bin < expected.size(); ++bin) {
            const double band = std::exp(expected[bin]);
            // A band at the peak may be off by about 0.2 %, one a millionth as strong by about its
            // own size.
            EXPECT_NEAR(std::exp(frames[t][bin]), band, 2e-3 * band + 1e-6 * peak) << t << ", " << bin;
        }
        EXPECT_THAT(energies[t], Pointwise(DoubleNear(1e-4), {energy})) << t;
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
