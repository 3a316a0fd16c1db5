/*
 * Tracks pitch by correlating a window of the downsampled signal with later windows, one for each
 * lag, and letting a Viterbi search pick a smooth path through the lags. New audio is added to the
 * running statistics, cut into overlapping frames, searched frame by frame, and then the best path
 * is traced back. The statistics set the ballast of the search, so the first frames are searched
 * again once more of the signal is known. Frames have to reach the search in stream order, as each
 * one's back pointers lead into the frame before it.
 */
#include "kaldi_ext/feat/OnlinePitchFeature.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace kaldi {
namespace {

// In values of the 4 kHz signal.
constexpr size_t kShift = 40;
constexpr size_t kWindow = 100;
// The window at the largest lag, kFirstLag + kLagCount - 1, has to fit too.
constexpr size_t kFrameSpan = kWindow + kFirstLag + kLagCount - 1;

constexpr double kBallastFactor = 7000;
constexpr int32 kEarlyFrames = 500;
constexpr float kVarianceTolerance = 0.01F;

// Lags that are correlated together, so that their sums stay in registers.
constexpr size_t kBlockVectors = 10;
constexpr size_t kBlockLags = kBlockVectors * kLanes;
// Rounds up to whole blocks of 40 lags: 81 lags would take 120 places. The places beyond kLagCount
// are computed but not read.
constexpr size_t kPaddedLags = (kLagCount + kBlockLags - 1) / kBlockLags * kBlockLags;

// For each lag, of the window w and the window w' that much later.
struct Correlation {
    std::array<float, kPaddedLags> inner;  // w . w'
    LagValues energyProduct;               // |w|^2 |w'|^2
};

void CorrelateBlock(const float* window, const float* lagged, float* inner) {
    Float4 sums[kBlockVectors] = {};
    for (size_t n = 0; n < kWindow; ++n) {
        for (size_t v = 0; v < kBlockVectors; ++v) {
            // Each lane is a lag of its own: lane j of vector v sums window[n] * lagged[n + 4v +
            // j].
            sums[v] += window[n] * Load4(lagged + n + v * kLanes);
        }
    }
    for (size_t v = 0; v < kBlockVectors; ++v) {
        Store4(sums[v], inner + v * kLanes);
    }
}

Correlation Correlate(const float* signal) {
    const float mean = Mean<kWindow>(signal);
    // The zeros beyond kFrameSpan let the padded lags read on without leaving the array.
    std::array<float, kWindow + kFirstLag + kPaddedLags> centred{};
    // Running sums, so that the energy of the window at any offset is one subtraction:
    // energyBefore[offset + 100] - energyBefore[offset].
    std::array<double, kFrameSpan + 1> energyBefore{};
    for (size_t n = 0; n < kFrameSpan; ++n) {
        centred[n] = signal[n] - mean;
        energyBefore[n + 1] = energyBefore[n] + double{centred[n]} * centred[n];
    }

    Correlation result;
    for (size_t lag = 0; lag < kPaddedLags; lag += kBlockLags) {
        CorrelateBlock(centred.data(), &centred[kFirstLag + lag], &result.inner[lag]);
    }
    for (size_t lag = 0; lag < kLagCount; ++lag) {
        const double lagged = energyBefore[kFirstLag + lag + kWindow] - energyBefore[kFirstLag + lag];
        result.energyProduct[lag] = static_cast<float>(energyBefore[kWindow] * lagged);
    }
    return result;
}

LagValues Nccf(const Correlation& correlation, float ballast) {
    LagValues nccf;
    for (size_t lag = 0; lag < kLagCount; ++lag) {
        const float norm = std::sqrt(correlation.energyProduct[lag] + ballast);
        // 0 where the norm is, in a form that vectorises.
        nccf[lag] = correlation.inner[lag] / (norm == 0 ? std::numeric_limits<float>::infinity() : norm);
    }
    return nccf;
}

// Squared to match energyProduct, itself a product of two window energies. A variance of 2 gives a
// window energy of 200 and a ballast of 7000 * 200 * 200 = 280,000,000.
float Ballast(float variance) {
    const double windowEnergy = double{variance} * kWindow;
    return static_cast<float>(kBallastFactor * windowEnergy * windowEnergy);
}

}  // namespace

int32 OnlinePitchFeature::AcceptWaveform(const VectorBase<BaseFloat>& waveform) {
    // The size before the append marks where the new values start; those before it are left over
    // from earlier calls and already counted.
    const size_t known = mSignal.size();
    mDownsampler.Accept(waveform, &mSignal);
    return Track(known, false);
}

int32 OnlinePitchFeature::InputFinished() {
    const size_t known = mSignal.size();
    mDownsampler.Flush(&mSignal);
    return Track(known, true);
}

OnlinePitchFeature::Reading OnlinePitchFeature::GetFrame(int32 frame) const {
    const PitchLagGrid& grid = PitchLagGrid::Instance();
    const Frame& held = *mFrames.At(frame);
    // A ready frame has a real state here, because Track ends by tracing the path. A lag of 0.005
    // s reads as 200 Hz.
    return {grid.Interpolate(held.voicingNccf, held.state), 1 / grid.Lags()[held.state]};
}

int32 OnlinePitchFeature::Track(size_t firstNewValue, bool finished) {
    for (size_t i = firstNewValue; i < mSignal.size(); ++i) {
        mSignalSum += mSignal[i];
        mSignalSquares += double{mSignal[i]} * mSignal[i];
    }
    mSignalCount += static_cast<double>(mSignal.size() - firstNewValue);
    if (mSignalCount == 0) {
        return 0;
    }
    const double mean = mSignalSum / mSignalCount;
    const auto variance = static_cast<float>(mSignalSquares / mSignalCount - mean * mean);

    // Follows the statistics, so the added zeros do not lower the variance. With 250 values left,
    // frames start at 0, 40, 80 and 120; one at 160 would need 260.
    if (finished) {
        // The last frames need only their window; their lags reach into silence.
        mSignal.resize(mSignal.size() + kFrameSpan - kWindow);
    }
    size_t start = 0;
    for (; start + kFrameSpan <= mSignal.size(); start += kShift) {
        AddFrame(&mSignal[start], variance);
    }
    // Keeps the overlap that the next frame needs. A frame is longer than a shift, so start cannot
    // pass the end.
    mSignal.erase(mSignal.begin(), mSignal.begin() + static_cast<std::ptrdiff_t>(start));
    if (finished) {
        // For utterances that end before kEarlyFrames. After a longer one the list is already
        // empty and the call returns at once.
        SearchEarlyFramesAgain(variance);
    }
    return TraceBack();
}

void OnlinePitchFeature::AddFrame(const float* signal, float variance) {
    const Correlation correlation = Correlate(signal);
    const LagValues searchNccf = Nccf(correlation, Ballast(variance));
    Frame& frame = *mFrames.Append();
    // Without ballast, so that quiet voiced audio still reads near 1; the damped values above
    // serve only the search.
    frame.voicingNccf = Nccf(correlation, 0);
    // Matches no real state, so TraceBack cannot stop at this frame before it has been given one.
    frame.state = kPitchStates;

    StateValues stateNccf;
    PitchLagGrid::Instance().Interpolate(searchNccf, &stateNccf);
    mViterbi.Advance(stateNccf, &frame.backPointers);

    if (mFrames.End() <= kEarlyFrames) {
        const LagValues& products = correlation.energyProduct;
        const auto meanProduct = std::accumulate(products.begin(), products.end(), 0.0) / kLagCount;
        mEarlyFrames.push_back({searchNccf, variance, static_cast<float>(meanProduct)});
    }
    if (mFrames.End() == kEarlyFrames) {
        SearchEarlyFramesAgain(variance);
    }
}

// Kaldi does not measure the NCCF again, but scales it by an estimate of what the new ballast changes.
void OnlinePitchFeature::SearchEarlyFramesAgain(float variance) {
    const std::vector<EarlyFrame> earlyFrames = std::exchange(mEarlyFrames, {});
    const auto isCloseEnough = [variance](const EarlyFrame& early) {
        // For variances of 100 and 102 the tolerance is 2.02, so the first search stands; for 100
        // and 103 it is 2.03, and one such frame is enough to search all of them again.
        const float tolerance = kVarianceTolerance * (std::fabs(early.variance) + std::fabs(variance));
        return std::fabs(early.variance - variance) <= tolerance;
    };
    if (std::all_of(earlyFrames.begin(), earlyFrames.end(), isCloseEnough)) {
        return;
    }

    mViterbi = PitchViterbi();
    Frame discarded{};
    int32 number = 0;
    for (const EarlyFrame& early : earlyFrames) {
        // With a mean energy product of 100, a ballast that grows from 300 to 800 scales by
        // sqrt(400 / 900), about 0.67.
        const float scale = std::sqrt((Ballast(early.variance) + early.meanEnergyProduct) /
                                      (Ballast(variance) + early.meanEnergyProduct));
        StateValues stateNccf;
        PitchLagGrid::Instance().Interpolate(early.searchNccf, &stateNccf);
        for (float& nccf : stateNccf) {
            nccf *= scale;
        }
        // Discarded frames still have to pass through the new search, since later scores build on
        // them; their back pointers go to a scratch frame.
        Frame& frame = mFrames.Holds(number) ? *mFrames.At(number) : discarded;
        mViterbi.Advance(stateNccf, &frame.backPointers);
        frame.state = kPitchStates;
        ++number;
    }
}

// Stops where the path joins the one traced before.
int32 OnlinePitchFeature::TraceBack() {
    // If frames 8 and 9 of 10 change state and frame 7 does not, the result is 8. Frames before 7
    // need no look, as their back pointers are the same as when they were last traced.
    int32 firstMoved = mFrames.End();
    size_t state = mViterbi.BestState();
    while (firstMoved > mFrames.Begin() && mFrames.At(firstMoved - 1)->state != state) {
        Frame& frame = *mFrames.At(--firstMoved);
        frame.state = state;
        state = frame.backPointers[state];
    }
    return firstMoved;
}

}  // namespace kaldi
