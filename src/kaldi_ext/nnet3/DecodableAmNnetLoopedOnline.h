#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kaldi_ext/feat/OnlineFeatureInterface.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/DecodableInterface.h"
#include "kaldi_ext/nnet/Frames.h"
#include "kaldi_ext/nnet3/DecodableNnetSimpleLoopedInfo.h"
#include "kaldi_ext/nnet3/NnetComputer.h"

namespace kaldi::nnet3 {

// Scores a stream of features with an nnet3 network, in whole chunks, reading each feature frame once.
//
// At first it computes on demand and holds the newest chunk only, so frames must be asked for in order. From
// the first NnetComputing() on it is threaded: one thread computes ahead, while another reads the scores and
// releases them with DeleteLogs().
class DecodableNnetLoopedOnlineBase : public DecodableInterface {
public:
    // Both arguments must outlive the decodable. Throws if they do not fit each other.
    DecodableNnetLoopedOnlineBase(const DecodableNnetSimpleLoopedInfo& info,
                                  OnlineFeatureInterface* features);

    // Computes one chunk, or nothing if its features are not there yet.
    void NnetComputing() override;
    bool IsLastFrame(int32_t frame) const override;
    int32_t NumFramesReady() const override;

    // The padding of the last chunk counts too.
    int32_t NumFramesNnetComputed() const override;
    void DeleteLogs(int32_t numFrames) override;

    int32_t FrameSubsamplingFactor() const { return mInfo.opts.frame_subsampling_factor; }

protected:
    // The scores of a frame by pdf, which stay in place while `lock` lives. Throws for a frame that is not
    // ready, or no longer held.
    const float* ScoresOf(int32_t frame, std::unique_lock<std::mutex>& lock);

private:
    bool ComputeChunk();
    void AdvanceChunk();

    const DecodableNnetSimpleLoopedInfo& mInfo;
    OnlineFeatureInterface& mFeatures;

    // Of the thread that computes.
    NnetComputer mComputer;
    int32_t mNextFeature;
    int32_t mChunkEnd = 0;  // the frame after the newest chunk
    nnet::Frames mInput;
    nnet::Frames mChunk;

    std::atomic<bool> mThreaded{false};
    mutable std::mutex mMutex;   // guards the three below
    std::vector<float> mBuffer;  // a row for each frame from mDeletedFrames up to mComputedFrames
    int32_t mDeletedFrames = 0;
    int32_t mComputedFrames = 0;
};

// The same, indexed by transition id.
class DecodableAmNnetLoopedOnline final : public DecodableNnetLoopedOnlineBase {
public:
    DecodableAmNnetLoopedOnline(const TransitionModel& transitionModel,
                                const DecodableNnetSimpleLoopedInfo& info, OnlineFeatureInterface* features);

    float LogLikelihood(int32_t frame, int32_t index) override;
    void LogLikelihoods(int32_t frame, const int32_t* indices, size_t count, float* scores) override;
    int32_t NumIndices() const override;

private:
    const TransitionModel& mTransitionModel;
};

}  // namespace kaldi::nnet3
