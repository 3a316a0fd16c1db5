#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "conformer/CtcBeamSearchInterface.h"
#include "kaldi_ext/io/DecodableInterface.h"
#include "kaldi_ext/search/LatticeFasterDecoderConfig.h"

namespace kaldi {
class LatticeFasterOnlineDecoder;
}

namespace AudioEngine::Speech::Asr {

class ConformerDecoderResource;

struct CtcWfstBeamSearchOptions {
    kaldi::LatticeFasterDecoderConfig decoderConfig;
    float nbest = 10.0F;               // paths extracted
    float acousticScale = 1.0F;        // applied to every log-probability the decoder sees
    float blankSkipThreshold = 0.98F;  // a frame whose blank is more probable than
    float blankScale = 1.0F;           // their product is not decoded
};

// Hands the decoder the latest frame of network output, scaled. Graph label l is unit l - 1.
class DecodableTensorScaled : public kaldi::DecodableInterface {
public:
    explicit DecodableTensorScaled(float scale = 1.0F) : mScale(scale) {}

    // A label beyond the frame's units is impossible, never read.
    kaldi::BaseFloat LogLikelihood(kaldi::int32 frame, kaldi::int32 index) override;
    bool IsLastFrame(kaldi::int32 frame) const override;
    kaldi::int32 NumFramesReady() const override { return mFramesAccepted; }
    kaldi::int32 NumIndices() const override;

    void AcceptFrame(const std::vector<float>& logp);
    void SetDone() { mDone = true; }
    void Reset();

private:
    float mScale;
    bool mDone = false;
    int32_t mFramesAccepted = 0;
    std::vector<float> mFrame;
};

// CTC search of one channel through the resource's wake-up graph. Frames the blank dominates are not
// decoded, except the last of them where a unit repeats across them, so that the two tokens stay apart.
// Token scores are linear probabilities. One thread at a time.
class CtcWfstBeamSearch : public CtcBeamSearchInterface {
public:
    CtcWfstBeamSearch(unsigned channel, const CtcWfstBeamSearchOptions& options,
                      const std::shared_ptr<ConformerDecoderResource>& resource);
    ~CtcWfstBeamSearch() override;

    // False when the resource holds no usable graph; such a search finds nothing.
    bool Ready() const { return mDecoder != nullptr; }

    void Reset() override;
    void Search(const std::vector<std::vector<float>>& logp) override;
    void FinalizeSearch() override;
    SearchType Type() const override { return SearchType::kWfst; }

    const std::vector<std::vector<int>>& Inputs() const override { return mInputs; }
    const std::vector<std::vector<int>>& Outputs() const override { return mOutputs; }
    const std::vector<float>& Likelihood() const override { return mLikelihood; }
    const std::vector<std::vector<int>>& Times() const override { return mTimes; }
    const std::vector<std::vector<float>>& TimesProb() const override { return mTimesProb; }

private:
    void InternalReset();
    void DecodeFrame(const std::vector<float>& frame, int32_t frameNumber);
    void SearchProcess(unsigned nbest, bool useFinalProbs);
    void ConvertToInputsWithAcousticsProbs(const std::vector<int32_t>& alignment, std::vector<int>& units,
                                           std::vector<int>& times, std::vector<float>& probs) const;
    void RemoveContinuousTags(std::vector<int>& words) const;

    unsigned mChannel;
    CtcWfstBeamSearchOptions mOptions;
    std::shared_ptr<ConformerDecoderResource> mResource;
    DecodableTensorScaled mDecodable;
    std::unique_ptr<kaldi::LatticeFasterOnlineDecoder> mDecoder;
    int32_t mFrameCounter = 0;
    // For each frame handed to the decoder: its number since the reset, and its log-probabilities.
    std::vector<int32_t> mDecodedFrames;
    std::vector<std::vector<float>> mDecodedHistory;
    size_t mDecodedAtLastExtraction = 0;
    int mLastBestUnit = 0;
    std::vector<float> mLastSkippedFrame;
    bool mPreviousSkipped = false;
    std::vector<std::vector<int>> mInputs;
    std::vector<std::vector<int>> mOutputs;
    std::vector<float> mLikelihood;
    std::vector<std::vector<int>> mTimes;
    std::vector<std::vector<float>> mTimesProb;
};

}  // namespace AudioEngine::Speech::Asr
