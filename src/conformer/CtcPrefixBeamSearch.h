#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "conformer/ConformerUtils.h"
#include "conformer/CtcBeamSearchInterface.h"

namespace AudioEngine::Speech::Asr {

class ConformerContextGraph;
class ConformerDecoderResource;

struct CtcPrefixBeamSearchOptions {
    int32_t blankId = 0;
    int32_t beamSize = 0;  // candidate units per frame and hypotheses kept; at least 1
};

// The scores of one token sequence, in the natural-log domain.
struct PrefixScore {
    float blankScore = kLogZero;     // alignments that end in blank
    float nonBlankScore = kLogZero;  // alignments that end in the last token
    // Per token, frame and log-probability of the best alignment ending in blank, and in the token.
    std::vector<int32_t> blankTimes;
    std::vector<float> blankTimesProb;
    std::vector<int32_t> nonBlankTimes;
    std::vector<float> nonBlankTimesProb;
    bool hasContext = false;  // the context fields were set in the current frame
    int32_t contextState = 0;
    float contextScore = 0.0F;
    std::vector<int32_t> contextStarts;  // token positions where a hot-word phrase starts
    std::vector<int32_t> contextEnds;    // and where one ends

    float Total() const { return LogAdd(blankScore, nonBlankScore) + contextScore; }
    // The probability list of the better alignment.
    const std::vector<float>& TimesProb() const;
    void CopyContext(const PrefixScore& source);
    // Takes the context of `source` on by `unit`, the token at `position`. Nothing without a graph.
    void UpdateContext(const ConformerContextGraph* graph, const PrefixScore& source, int unit, int position);
};

struct PrefixHash {
    size_t operator()(const std::vector<int>& prefix) const;
};

using PrefixHypothesis = std::pair<std::vector<int>, PrefixScore>;

// CTC prefix beam search with hot-word biasing by the resource's context graph. One per channel,
// used by one thread.
class CtcPrefixBeamSearch : public CtcBeamSearchInterface {
public:
    using Observer = std::function<void(unsigned, const std::vector<PrefixHypothesis>&)>;

    CtcPrefixBeamSearch(unsigned channel, const CtcPrefixBeamSearchOptions& options,
                        const std::shared_ptr<ConformerDecoderResource>& resource,
                        Observer observer = nullptr);

    void Reset() override { InternalReset(); }
    void Search(const std::vector<std::vector<float>>& logp) override;
    // Takes away the bonus of phrases left unfinished, and re-ranks.
    void FinalizeSearch() override;
    SearchType Type() const override { return SearchType::kPrefix; }

    const std::vector<std::vector<int>>& Inputs() const override { return mHypotheses; }
    const std::vector<std::vector<int>>& Outputs() const override { return mOutputs; }
    const std::vector<float>& Likelihood() const override { return mLikelihood; }
    const std::vector<std::vector<int>>& Times() const override { return mTimes; }
    const std::vector<std::vector<float>>& TimesProb() const override { return mTimesProb; }

private:
    using HypothesisMap = std::unordered_map<std::vector<int>, PrefixScore, PrefixHash>;

    void InternalReset();
    void UpdateNextHyps(int unit, float logp, const std::vector<int>& prefix, const PrefixScore& score);
    PrefixScore& NextEntry(const std::vector<int>& prefix, int unit);
    const PrefixScore* CurrentEntry(const std::vector<int>& prefix, int unit) const;
    void UpdateNextScoreCase0(PrefixScore& next, const PrefixScore& score, float logp) const;
    void UpdateNextScoreCase1(PrefixScore& next, const PrefixScore& score, float logp) const;
    void UpdateNextScoreCase2(PrefixScore& next, const PrefixScore& score, const PrefixScore* current,
                              float logp) const;
    void UpdateNextScoreCase3(PrefixScore& next, const PrefixScore& score, const PrefixScore* current,
                              float logp) const;
    void KeepBest(std::vector<PrefixHypothesis>& list, bool prune);
    void UpdateResultLists();
    void UpdateOutputs(const std::vector<int>& sequence, const PrefixScore& score,
                       std::vector<int>& out) const;
    void UpdateFinalContext();
    const ConformerContextGraph* ContextGraph() const;

    unsigned mChannel;
    CtcPrefixBeamSearchOptions mOptions;
    std::shared_ptr<ConformerDecoderResource> mResource;
    Observer mObserver;
    int32_t mFrameIndex = 0;
    HypothesisMap mCurrent;
    HypothesisMap mNext;
    std::vector<PrefixHypothesis> mRanked;  // the current hypotheses, best first
    mutable std::vector<int> mKey;          // reused to look up prefix + unit
    std::vector<float> mTopValues;
    std::vector<int> mTopUnits;
    std::vector<std::vector<int>> mHypotheses;
    std::vector<std::vector<int>> mOutputs;
    std::vector<float> mLikelihood;
    std::vector<std::vector<int>> mTimes;
    std::vector<std::vector<float>> mTimesProb;
};

}  // namespace AudioEngine::Speech::Asr
