/*
 * Turns a pitch tracker's readings into three-value frames. Audio goes to the tracker, whose
 * answer tells FollowTracker from which frame on to work out the stored points again. GetFrame
 * combines a point with its neighbours at the time of the call, so the local mean and the slope
 * follow later revisions of the track. Noise is drawn once, as a point is appended, so a revision
 * leaves it alone.
 */
#include "kaldi_ext/feat/OnlineProcessPitch.h"

#include <cmath>

namespace kaldi {
namespace {

constexpr float kVoicingScale = 2;
constexpr float kPitchScale = 2;
constexpr float kSlopeScale = 10;
constexpr int32 kSlopeReach = 2;  // frames either side

// The two curves below are Kaldi's empirical fits. This one makes the NCCF roughly Gaussian.
float VoicingFeature(float nccf) {
    // The clamp and the 1.0001 keep the base positive, since a fractional power of a negative
    // number is NaN. An NCCF of 1 gives about -0.75, and 0 gives about 0.
    return static_cast<float>(std::pow(1.0001 - std::clamp(nccf, -1.0F, 1.0F), 0.15) - 1);
}

float VoicedProbability(float nccf) {
    const float a = std::min(std::fabs(nccf), 1.0F);
    const float logOdds = -5.2F + 5.4F * std::exp(7.5F * (a - 1)) + 4.8F * a - 2 * std::exp(-10 * a) +
                          4.2F * std::exp(20 * (a - 1));
    // The log odds run from about -7.2 to 9.2, so the result stays above 0 and LocalMeanLogPitch
    // can divide by a sum of these.
    return 1 / (1 + std::exp(-logOdds));
}

}  // namespace

OnlineProcessPitch::OnlineProcessPitch(const ProcessPitchOptions& options) : mOptions(options) {
    Require(options.normalization_left_context >= 0 && options.normalization_right_context >= 0,
            "The pitch normalization contexts must not be negative");
}

void OnlineProcessPitch::AcceptWaveform(const VectorBase<BaseFloat>& waveform) {
    FollowTracker(mTracker.AcceptWaveform(waveform));
}

void OnlineProcessPitch::InputFinished() {
    FollowTracker(mTracker.InputFinished());
    mFinished = true;
}

int32 OnlineProcessPitch::NumFramesReady() const {
    // With 10 points and a right context of 3, 7 frames are ready; the end of input releases the
    // rest.
    return mFinished ? mPoints.End() : std::max(0, mPoints.End() - mOptions.normalization_right_context);
}

void OnlineProcessPitch::GetFrame(int32 frame, float* feature) const {
    const Point& point = *mPoints.At(frame);
    feature[0] = kVoicingScale * point.voicing;
    feature[1] = kPitchScale * (point.logPitch - LocalMeanLogPitch(frame));
    feature[2] = kSlopeScale * (LogPitchSlope(frame) + point.noise);
}

void OnlineProcessPitch::DiscardFramesBefore(int32 frame) {
    // The slope looks two frames back even with a left context of 0, so the longer reach decides.
    // Frame 100 with a left context of 75 keeps frames from 25 on.
    const int32 needed = std::max(frame, 0) - std::max(mOptions.normalization_left_context, kSlopeReach);
    mTracker.DiscardFramesBefore(needed);
    mPoints.DiscardBefore(needed);
}

void OnlineProcessPitch::FollowTracker(int32 firstMoved) {
    while (mPoints.End() < mTracker.NumFramesReady()) {
        mPoints.Append()->noise = mOptions.delta_pitch_noise_stddev * mGaussian(mRandom);
    }
    for (int32 frame = firstMoved; frame < mPoints.End(); ++frame) {
        const OnlinePitchFeature::Reading reading = mTracker.GetFrame(frame);
        Point& point = *mPoints.At(frame);
        point.voicing = VoicingFeature(reading.nccf);
        point.voicedProbability = VoicedProbability(reading.nccf);
        point.logPitch = std::log(reading.pitch);
    }
}

// Each frame counts by the probability that it is voiced.
float OnlineProcessPitch::LocalMeanLogPitch(int32 frame) const {
    const int32 first = frame - std::min(mOptions.normalization_left_context, frame);
    // Taking the minimum before adding keeps a huge context from overflowing. At frame 5 of 20,
    // with contexts of 75, the window is 0 to 19.
    const int32 last = frame + std::min(mOptions.normalization_right_context, mPoints.End() - 1 - frame);
    double weights = 0;
    double sum = 0;
    for (const Point* point = mPoints.At(first); point <= mPoints.At(last); ++point) {
        weights += point->voicedProbability;
        sum += double{point->voicedProbability} * point->logPitch;
    }
    return static_cast<float>(sum / weights);
}

// The least-squares slope, with the first and the last frame repeated beyond the ends.
float OnlineProcessPitch::LogPitchSlope(int32 frame) const {
    const auto logPitch = [this](int32 t) {
        return mPoints.At(std::clamp(t, 0, mPoints.End() - 1))->logPitch;
    };
    float rise = 0;
    float run = 0;
    for (int32 k = 1; k <= kSlopeReach; ++k) {
        rise += static_cast<float>(k) * (logPitch(frame + k) - logPitch(frame - k));
        // For a steady rise of s per frame, rise adds up to 2s + 8s and run to 2 + 8, which gives
        // s.
        run += static_cast<float>(2 * k * k);
    }
    return rise / run;
}

}  // namespace kaldi
