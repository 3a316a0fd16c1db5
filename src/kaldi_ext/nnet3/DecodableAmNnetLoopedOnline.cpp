/*
 * Computes scores chunk by chunk from a stream of features. ComputeChunk() collects the features,
 * runs the network and leaves the scores in mChunk. On demand, ScoresOf() advances until that
 * chunk covers the frame, and takes no lock. Once NnetComputing() has set mThreaded, which nothing
 * resets, each chunk it computes is appended to mBuffer under the mutex; ScoresOf() then reads
 * from there, and DeleteLogs() drops rows from the front.
 */
#include "kaldi_ext/nnet3/DecodableAmNnetLoopedOnline.h"

#include <algorithm>

namespace kaldi::nnet3 {

DecodableNnetLoopedOnlineBase::DecodableNnetLoopedOnlineBase(const DecodableNnetSimpleLoopedInfo& info,
                                                             OnlineFeatureInterface* features)
    : mInfo(info),
      mFeatures(*features),
      mComputer(info.network.Graph(), -info.network.LeftContext()),
      mNextFeature(-info.network.LeftContext()) {
    nnet::CheckFeatureDim(mFeatures.Dim(), info.network.InputDim());
}

void DecodableNnetLoopedOnlineBase::NnetComputing() {
    mThreaded = true;
    if (ComputeChunk()) {
        // Taken after the computation, so that a reader waits for the copy at most and not for the
        // network.
        const std::lock_guard lock(mMutex);
        mBuffer.insert(mBuffer.end(), mChunk.Row(0), mChunk.Row(mChunk.Rows()));
        mComputedFrames += mChunk.Rows();
    }
}

bool DecodableNnetLoopedOnlineBase::IsLastFrame(int32_t frame) const {
    return mFeatures.IsLastFrame(frame);
}

// Until the stream ends, only chunks whose right context has arrived count: with 57 features, a
// right context of 10 and chunks of 20, 47 / 20 gives 2 chunks, or 40 frames. After the end every
// frame counts, since ComputeChunk() pads what is lacking.
int32_t DecodableNnetLoopedOnlineBase::NumFramesReady() const {
    const int32_t ready = mFeatures.NumFramesReady();
    if (ready == 0 || mFeatures.IsLastFrame(ready - 1)) {
        return ready;
    }
    const int32_t wholeChunks = std::max(0, ready - mInfo.network.RightContext()) / mInfo.frames_per_chunk;
    return wholeChunks * mInfo.frames_per_chunk;
}

int32_t DecodableNnetLoopedOnlineBase::NumFramesNnetComputed() const {
    const std::lock_guard lock(mMutex);
    return mComputedFrames;
}

// Counts from the oldest frame still held, not from the start of the stream.
void DecodableNnetLoopedOnlineBase::DeleteLogs(int32_t numFrames) {
    const std::lock_guard lock(mMutex);
    Require(numFrames >= 0 && numFrames <= mComputedFrames - mDeletedFrames, "Cannot delete ", numFrames,
            " frames of scores");
    mBuffer.erase(mBuffer.begin(), mBuffer.begin() + std::ptrdiff_t{numFrames} * mInfo.network.OutputDim());
    mDeletedFrames += numFrames;
}

const float* DecodableNnetLoopedOnlineBase::ScoresOf(int32_t frame, std::unique_lock<std::mutex>& lock) {
    if (mThreaded.load(std::memory_order_relaxed)) {
        // The lock passes to the caller, because an append or a deletion could move the row while
        // it is being read.
        lock = std::unique_lock(mMutex);
        Require(frame >= mDeletedFrames && frame < mComputedFrames, "The scores of frame ", frame,
                " are not held");
        return &mBuffer[static_cast<size_t>(frame - mDeletedFrames) * mInfo.network.OutputDim()];
    }
    // May pass over several chunks, whose scores are then lost. It ends because AdvanceChunk()
    // throws when nothing more can be computed.
    while (frame >= mChunkEnd) {
        AdvanceChunk();
    }
    const int32_t chunkBegin = mChunkEnd - mChunk.Rows();
    Require(frame >= chunkBegin, "The scores of frame ", frame, " are not held");
    return mChunk.Row(frame - chunkBegin);
}

void DecodableNnetLoopedOnlineBase::AdvanceChunk() {
    Require(ComputeChunk(), "Attempt to access frame past the end of the available input");
}

bool DecodableNnetLoopedOnlineBase::ComputeChunk() {
    if (mChunkEnd >= NumFramesReady()) {
        return false;
    }
    const int32_t lastFeature = mFeatures.NumFramesReady() - 1;
    // With a left context of 10, a right one of 5 and chunks of 20, the first chunk takes features
    // -10 to 24, and the second only the 20 new ones from 25 to 44.
    const int32_t featureEnd = mChunkEnd + mInfo.frames_per_chunk + mInfo.network.RightContext();
    mInput.Reshape(featureEnd - mNextFeature, mInfo.network.InputDim());
    for (int row = 0; row < mInput.Rows(); ++row) {
        SubVector<float> features(mInput.Row(row), mInput.Width());
        // Repeats the first frame for the context before the stream, and the last one past its
        // end.
        mFeatures.GetFrame(std::clamp(mNextFeature + row, 0, lastFeature), &features);
    }
    mNextFeature = featureEnd;
    mFeatures.DiscardFramesBefore(mNextFeature);

    mComputer.Run(mInput, mInfo.frames_per_chunk, mChunk);
    mInfo.scorer.Score(mChunk);
    mChunkEnd += mInfo.frames_per_chunk;
    return true;
}

DecodableAmNnetLoopedOnline::DecodableAmNnetLoopedOnline(const TransitionModel& transitionModel,
                                                         const DecodableNnetSimpleLoopedInfo& info,
                                                         OnlineFeatureInterface* features)
    : DecodableNnetLoopedOnlineBase(info, features), mTransitionModel(transitionModel) {
    nnet::CheckPdfCount(transitionModel.NumPdfs(), info.network.OutputDim());
}

float DecodableAmNnetLoopedOnline::LogLikelihood(int32_t frame, int32_t index) {
    // Declared outside the expression below, so that the row stays locked until the score has been
    // read.
    std::unique_lock<std::mutex> lock;
    return ScoresOf(frame, lock)[mTransitionModel.TransitionIdToPdf(index)];
}

void DecodableAmNnetLoopedOnline::LogLikelihoods(int32_t frame, const int32_t* indices, size_t count,
                                                 float* scores) {
    std::unique_lock<std::mutex> lock;
    // One lock and one row serve all the indices.
    nnet::PickScores(ScoresOf(frame, lock), mTransitionModel, indices, count, scores);
}

int32_t DecodableAmNnetLoopedOnline::NumIndices() const {
    return mTransitionModel.NumTransitionIds();
}

}  // namespace kaldi::nnet3
