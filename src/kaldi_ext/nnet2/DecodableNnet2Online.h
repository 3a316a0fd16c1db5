#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "kaldi_ext/feat/OnlineFeatureInterface.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/DecodableInterface.h"
#include "kaldi_ext/io/Matrix.h"
#include "kaldi_ext/nnet/Frames.h"
#include "kaldi_ext/nnet/PdfScorer.h"
#include "kaldi_ext/nnet2/AmNnet.h"

namespace kaldi::nnet2 {

// While set, every nnet2 network of the process computes every second frame only, and each result serves
// two frames. Any thread may change it; it takes effect with a decodable's next block.
inline std::atomic<bool> SkipFrameFlag{false};

struct DecodableNnet2OnlineOptions {
    float acoustic_scale = 0.1F;
    bool pad_input = true;              // repeat the first and the last frame, so that each has a score
    int32_t max_nnet_batch_size = 256;  // frames per block

    // Computes a block in place of the network: from its features, context included, `outputRows` rows of
    // posteriors. If it returns false or another shape, the block gets the scores of zero posteriors.
    bool use_nnet_compute_func = false;
    std::function<bool(Matrix<float>& input, Matrix<float>& output, int outputRows)> nnet_compute_func;
};

// Scores a stream of features with an nnet2 model, a block of frames at a time. Each block reads its
// features afresh, since pitch values are revised after they become ready. One thread at a time.
class DecodableNnet2Online final : public DecodableInterface {
public:
    // The models and the features must outlive the decodable. Throws if they do not fit each other.
    DecodableNnet2Online(const AmNnet& amNnet, const TransitionModel& transitionModel,
                         const DecodableNnet2OnlineOptions& options, OnlineFeatureInterface* features);

    // `index` is a transition id. Throws for a frame that is not ready. Until more features arrive, a second
    // search may go over the same frames again; after that, the features of old frames are discarded.
    float LogLikelihood(int32_t frame, int32_t index) override;
    void LogLikelihoods(int32_t frame, const int32_t* indices, size_t count, float* scores) override;
    bool IsLastFrame(int32_t frame) const override;
    int32_t NumFramesReady() const override;
    int32_t NumIndices() const override;

private:
    const float* ScoresOf(int32_t frame);
    void ComputeForFrame(int32_t frame);
    void ComputeWithNetwork(int32_t frame, int rows, bool skipFrames);
    void ComputeExternally(int32_t frame, int frameCount, int rows);
    void DiscardOldFeatures(int32_t frame, int32_t ready);
    void ReadFeatures(int32_t frame, float* row);

    const Nnet& mNnet;
    const TransitionModel& mTransitionModel;
    const DecodableNnet2OnlineOptions mOptions;
    OnlineFeatureInterface& mFeatures;
    const nnet::PdfScorer mScorer;

    // The block that is held: frame f has the row (f - mBeginFrame) >> mRowShift of mScores.
    int32_t mBeginFrame = 0;
    int32_t mEndFrame = 0;
    int mRowShift = 0;
    nnet::Frames mScores;

    int32_t mReadyAtLastDiscard = 0;
    nnet::Frames mScratch;
    std::vector<ChunkInfo> mChunkInfo;
};

}  // namespace kaldi::nnet2
