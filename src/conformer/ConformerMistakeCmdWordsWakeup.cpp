/*
 * Spots mistake command words in decoded hypotheses and marks the result as not to be reported.
 * MatchTargetWords first lets the base class look for a match and, after a miss, runs
 * MatchTargetMistakeWords over the full list of mistake words. GenerateMistakeWordsSearcher fills
 * the two searchers: one with the mistake words the resource does not list, the other with all of
 * them. The resource has to be loaded before construction, because its word map is read there.
 */
#include "conformer/ConformerMistakeCmdWordsWakeup.h"

#include <algorithm>
#include <cfloat>
#include <utility>

#include "config/LocalAsrEngineParams.h"
#include "conformer/ConformerDecoderResource.h"
#include "conformer/ConformerUtils.h"

namespace AudioEngine::Speech::Asr {
namespace {

WordKeysMap MistakeWords(const std::shared_ptr<LocalAsrEngineParams>& params) {
    // Runs while the arguments of the base class are prepared, so null params have to be caught
    // here; they give an empty map.
    return params == nullptr ? WordKeysMap() : params->mMistakeCmdWordsMap;
}

}  // namespace

ConformerMistakeCmdWordsWakeup::ConformerMistakeCmdWordsWakeup(
    std::shared_ptr<ConformerDecoderResource> resource, const std::shared_ptr<LocalAsrEngineParams>& params)
    : ConformerScoreMatcher(std::move(resource), params, MistakeWords(params), {}) {
    // The resource argument has been moved from by now, so the work goes on through mResource.
    GenerateMistakeWordsSearcher();
}

void ConformerMistakeCmdWordsWakeup::GenerateMistakeWordsSearcher() {
    if (mResource == nullptr || mParams == nullptr) {
        return;
    }
    WordKeysMap resourceWords;
    ConvertWordsMap(mResource->mWordsToText, resourceWords);
    WordKeysMap ownWords;
    for (const auto& [text, keys] : mParams->mMistakeCmdWordsMap) {
        // With mistake words T1 and T2 and a resource that has T1, mTargetSearcher gets T2 and
        // mAllMistakeSearcher gets both. Words are compared by text, not by key.
        if (resourceWords.count(text) == 0) {
            ownWords.emplace(text, keys);
        }
    }
    mTargetSearcher.GenerateWordsMap(ownWords);
    mAllMistakeSearcher.GenerateWordsMap(mParams->mMistakeCmdWordsMap);
}

bool ConformerMistakeCmdWordsWakeup::MatchTargetWords(const std::vector<DecodeResult>& hypotheses,
                                                      const std::vector<float>& energies,
                                                      const ConformerWordsMatchInfo& info,
                                                      DecodeResultInfo& out) {
    if (ConformerScoreMatcher::MatchTargetWords(hypotheses, energies, info, out)) {
        out.reportFlag = false;
        out.resultType = "wakeup";
        return true;
    }
    // The answer of this pass reaches the caller through out alone. A false return with resultType
    // "wakeup" thus means that a mistake word was found here, and "unconfident" that none was.
    MatchTargetMistakeWords(hypotheses, info, out);
    return false;
}

bool ConformerMistakeCmdWordsWakeup::MatchTargetMistakeWords(const std::vector<DecodeResult>& hypotheses,
                                                             const ConformerWordsMatchInfo& info,
                                                             DecodeResultInfo& out) const {
    if (mParams != nullptr && mResource != nullptr) {
        const auto& thresholds = mParams->mStreamConformerConfig.mCtcWordsThres;
        // Keeps the index inside the list: 3 to inspect and 2 hypotheses give 2.
        const size_t count = std::min<size_t>(info.hypothesesToInspect, hypotheses.size());
        for (size_t i = 0; i < count; ++i) {
            std::vector<TargetWordsInfo> found;
            GetTargetWords(hypotheses[i], mAllMistakeSearcher, {info.searchType, static_cast<int>(i)}, found);
            // The first occurrence that passes both tests wins, in the order of the hypotheses,
            // even if a later one would score higher.
            for (const TargetWordsInfo& occurrence : found) {
                if (!VerifyWordsThres(occurrence.key, occurrence.tokenCount, occurrence.tokenProbs,
                                      thresholds) ||
                    !TimeIntervalIsValid(occurrence)) {
                    continue;
                }
                out.resultType = "wakeup";
                out.pinyin = occurrence.key;
                out.word = occurrence.text;
                out.score = Average(occurrence.tokenProbs);
                out.energy = Average(occurrence.tokenEnergies);
                out.listed = false;
                out.reportFlag = false;
                out.tokens = occurrence.tokens;
                out.tokenTimes = occurrence.tokenTimes;
                out.tokenProbs = occurrence.tokenProbs;
                out.tokenEnergies = occurrence.tokenEnergies;
                return true;
            }
        }
    }
    // Also reached with null parameters or a null resource. This pass leaves the other fields of
    // out as they were on entry.
    out.resultType = "unconfident";
    return false;
}

}  // namespace AudioEngine::Speech::Asr
