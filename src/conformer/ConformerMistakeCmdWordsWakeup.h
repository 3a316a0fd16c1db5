#pragma once

#include "conformer/ConformerScoreMatcher.h"

namespace AudioEngine::Speech::Asr {

// Wakes on configured mistaken command words: with the full verification for those that are not words
// of the resource, otherwise on token probabilities and time span alone. Decode thread only.
class ConformerMistakeCmdWordsWakeup : public ConformerScoreMatcher {
public:
    ConformerMistakeCmdWordsWakeup(std::shared_ptr<ConformerDecoderResource> resource,
                                   const std::shared_ptr<LocalAsrEngineParams>& params);

    // The result's report flag stays false. A match only through the fallback answers false, its record
    // filled all the same.
    bool MatchTargetWords(const std::vector<DecodeResult>& hypotheses, const std::vector<float>& energies,
                          const ConformerWordsMatchInfo& info, DecodeResultInfo& out) override;

    bool MatchTargetMistakeWords(const std::vector<DecodeResult>& hypotheses,
                                 const ConformerWordsMatchInfo& info, DecodeResultInfo& out) const;

private:
    void GenerateMistakeWordsSearcher();

    ConformerWordsSearcher mAllMistakeSearcher;
};

}  // namespace AudioEngine::Speech::Asr
