/*
 * Scores frames on demand: a request goes to ScoresOf, which serves it from the held block or has
 * ComputeForFrame replace that block. The block is filled by the network or by the function in the
 * options, then passed through mScorer in place. mBeginFrame, mEndFrame and mRowShift describe the
 * block and must change together with mScores.
 */
#include "kaldi_ext/nnet2/DecodableNnet2Online.h"

#include <algorithm>

#include "kaldi_ext/nnet/Layers.h"

namespace kaldi::nnet2 {

DecodableNnet2Online::DecodableNnet2Online(const AmNnet& amNnet, const TransitionModel& transitionModel,
                                           const DecodableNnet2OnlineOptions& options,
                                           OnlineFeatureInterface* features)
    : mNnet(amNnet.GetNnet()),
      mTransitionModel(transitionModel),
      mOptions(options),
      mFeatures(*features),
      mScorer(amNnet.Priors(), amNnet.NumPdfs(), options.acoustic_scale) {
    Require(amNnet.Priors().Dim() > 0, "Priors in neural network not set up");
    Require(options.max_nnet_batch_size > 0, "max_nnet_batch_size must be positive");
    nnet::CheckFeatureDim(mFeatures.Dim(), mNnet.InputDim());
    nnet::CheckPdfCount(transitionModel.NumPdfs(), mNnet.OutputDim());
}

float DecodableNnet2Online::LogLikelihood(int32_t frame, int32_t index) {
    return ScoresOf(frame)[mTransitionModel.TransitionIdToPdf(index)];
}

void DecodableNnet2Online::LogLikelihoods(int32_t frame, const int32_t* indices, size_t count,
                                          float* scores) {
    nnet::PickScores(ScoresOf(frame), mTransitionModel, indices, count, scores);
}

bool DecodableNnet2Online::IsLastFrame(int32_t frame) const {
    // Without padding, frame f needs the features f to f + context. With contexts of 4 and 3 and
    // 100 features, frame 92 is the last, since 92 + 7 = 99.
    const int context = mNnet.LeftContext() + mNnet.RightContext();
    return mFeatures.IsLastFrame(mOptions.pad_input ? frame : frame + context);
}

int32_t DecodableNnet2Online::NumFramesReady() const {
    const int32_t ready = mFeatures.NumFramesReady();
    if (!mOptions.pad_input) {
        return std::max(0, ready - mNnet.LeftContext() - mNnet.RightContext());
    }
    // While the stream runs, the last RightContext frames are held back, as their context is still
    // to come. Once it has ended, ReadFeatures repeats the last feature frame for them, so they
    // count as ready too.
    const bool finished = ready > 0 && mFeatures.IsLastFrame(ready - 1);
    return finished ? ready : std::max(0, ready - mNnet.RightContext());
}

int32_t DecodableNnet2Online::NumIndices() const {
    return mTransitionModel.NumTransitionIds();
}

const float* DecodableNnet2Online::ScoresOf(int32_t frame) {
    if (frame < mBeginFrame || frame >= mEndFrame) {
        ComputeForFrame(frame);
    }
    return mScores.Row((frame - mBeginFrame) >> mRowShift);
}

void DecodableNnet2Online::ComputeForFrame(int32_t frame) {
    const int32_t ready = NumFramesReady();
    Require(frame >= 0 && frame < ready, "Attempt to score a frame that is not ready");
    // Read once for the block, so that a change by another thread cannot give the rows and
    // mRowShift different rates.
    const bool skipFrames = SkipFrameFlag;
    mRowShift = skipFrames ? 1 : 0;
    // Frames 2k and 2k + 1 share the score of frame 2k, in whatever order they are asked for.
    frame &= ~mRowShift;
    const int frameCount = std::min(ready - frame, mOptions.max_nnet_batch_size);
    // At half rate, 7 frames give 3 rows for 6 frames, and the seventh starts the next block. A
    // single frame still needs a row; mEndFrame then covers its partner as well.
    const int rows = std::max(1, frameCount >> mRowShift);
    const int32_t featureFrame = mOptions.pad_input ? frame : frame + mNnet.LeftContext();

    // Must come before mBeginFrame is reset, since it reads the start of the old block from there.
    DiscardOldFeatures(frame, ready);
    mBeginFrame = mEndFrame = frame;  // nothing is held if the computation throws
    if (mOptions.use_nnet_compute_func && mOptions.nnet_compute_func) {
        ComputeExternally(featureFrame, frameCount, rows);
    } else {
        ComputeWithNetwork(featureFrame, rows, skipFrames);
    }
    mScorer.Score(mScores);
    mEndFrame = frame + (rows << mRowShift);
}

void DecodableNnet2Online::ComputeWithNetwork(int32_t frame, int rows, bool skipFrames) {
    mNnet.ComputeChunkInfo(rows, skipFrames, &mChunkInfo);
    const std::vector<int>& offsets = mChunkInfo.front().offsets;
    // mScores first holds the input, a row for each planned frame in the order of the plan;
    // ComputeLogOutput then replaces it by the output.
    mScores.Reshape(static_cast<int>(offsets.size()), mNnet.InputDim());
    for (int row = 0; row < mScores.Rows(); ++row) {
        ReadFeatures(frame + offsets[row], mScores.Row(row));
    }
    mNnet.ComputeLogOutput(mChunkInfo, mScores, mScratch);
}

void DecodableNnet2Online::ComputeExternally(int32_t frame, int frameCount, int rows) {
    Matrix<float> input(mNnet.LeftContext() + frameCount + mNnet.RightContext(), mNnet.InputDim());
    for (int row = 0; row < input.NumRows(); ++row) {
        ReadFeatures(frame - mNnet.LeftContext() + row, input.RowData(row));
    }
    const int pdfCount = mNnet.OutputDim();
    Matrix<float> output;
    const bool computed = mOptions.nnet_compute_func(input, output, rows);
    if (!computed || output.NumRows() != rows || output.NumCols() != pdfCount) {
        output = Matrix<float>(rows, pdfCount);
    }
    mScores.Reshape(rows, pdfCount);
    for (int row = 0; row < rows; ++row) {
        std::transform(output.RowData(row), output.RowData(row) + pdfCount, mScores.Row(row),
                       nnet::FlooredLog);
    }
}

void DecodableNnet2Online::DiscardOldFeatures(int32_t frame, int32_t ready) {
    // The start of the old block enters the bound: going from a block at 256 to one at 512 with a
    // left context of 13 discards what lies before 256 - 26 - 1 = 229.
    if (ready != mReadyAtLastDiscard) {
        // Frame skipping rounds splice offsets down, which can at most double the left context, and may
        // move a block's start back by a frame.
        mFeatures.DiscardFramesBefore(std::min(frame, mBeginFrame) - 2 * mNnet.LeftContext() - 1);
        mReadyAtLastDiscard = ready;
    }
}

void DecodableNnet2Online::ReadFeatures(int32_t frame, float* row) {
    SubVector<float> features(row, mNnet.InputDim());
    // Repeats the edge frames for context outside the stream. ComputeForFrame has made sure that a
    // frame is ready, so the upper bound is not negative, as std::clamp requires.
    mFeatures.GetFrame(std::clamp(frame, 0, mFeatures.NumFramesReady() - 1), &features);
}

}  // namespace kaldi::nnet2
