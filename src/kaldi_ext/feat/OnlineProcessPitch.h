#pragma once

#include <random>

#include "kaldi_ext/feat/FeatureOptions.h"
#include "kaldi_ext/feat/OnlinePitchFeature.h"

namespace kaldi {

// Runs a pitch tracker and turns its track into network input: a voicing measure, the log pitch less its
// local mean, and the slope of the log pitch. The slope's noise has a fixed seed. One thread at a time.
class OnlineProcessPitch {
public:
    static constexpr int32 kDim = 3;

    // Throws KaldiError for a negative context.
    explicit OnlineProcessPitch(const ProcessPitchOptions& options);

    void AcceptWaveform(const VectorBase<BaseFloat>& waveform);
    void InputFinished();

    int32 NumFramesReady() const;

    // Writes kDim values, from the track as it stands now. The frame must be ready and not discarded.
    void GetFrame(int32 frame, float* feature) const;

    void DiscardFramesBefore(int32 frame);

private:
    // What is worked out once for each reading of the tracker.
    struct Point {
        float voicing;
        float voicedProbability;
        float logPitch;
        float noise;
    };

    void FollowTracker(int32 firstMoved);
    float LocalMeanLogPitch(int32 frame) const;
    float LogPitchSlope(int32 frame) const;

    ProcessPitchOptions mOptions;
    OnlinePitchFeature mTracker;
    FrameStore<Point> mPoints;  // the same frames as the tracker holds
    std::minstd_rand mRandom;
    std::normal_distribution<float> mGaussian;
    bool mFinished = false;
};

}  // namespace kaldi
