/*
 * Finds target words in a channel's recognition hypotheses and returns the best occurrence that
 * passes the threshold checks. A match first gathers the prefix-similar words from the same
 * hypotheses. Then, hypothesis by hypothesis, it searches for targets, lets the caller's remover
 * drop some, attaches token energies and picks the occurrence with the highest mean token
 * probability among those Verify accepts. Energies must be attached before the pick, because
 * Verify reads them. The searchers are filled by the constructors and only read here afterwards,
 * while thresholds are looked up in the shared params on each call. The energy helpers are static
 * and need no matcher object.
 */
#include "conformer/ConformerScoreMatcher.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>

#include "config/LocalAsrEngineParams.h"
#include "conformer/ConformerDecoderResource.h"
#include "conformer/ConformerUtils.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "ConformerScoreMatcher";

// A threshold row's entries beyond the per-rank minima: entry 6 is the minimum mean.
constexpr size_t kMeanThresholdIndex = 6;
constexpr size_t kMinThresholds = 7;

}  // namespace

// A const array at namespace scope has internal linkage by default; the extern declaration in the
// header is what makes this one visible to other sources.
const char kDefaultWakeupKey[] = "(ke1)^(wa1)^(ke1)^(wa1)";

ConformerScoreMatcher::ConformerScoreMatcher(std::shared_ptr<ConformerDecoderResource> resource,
                                             std::shared_ptr<LocalAsrEngineParams> params)
    : mResource(std::move(resource)), mParams(std::move(params)) {
    // With either pointer null both searchers are left without words, and the const
    // MatchTargetWords overload later returns false for the same reason.
    if (mResource != nullptr && mParams != nullptr) {
        WordKeysMap targets;
        ConvertWordsMap(mResource->mWordsToText, targets);
        mTargetSearcher.GenerateWordsMap(targets);
        mPrefixSimilarSearcher.GenerateWordsMap(mParams->mStreamConformerConfig.mPrefixSimilarWords);
    }
}

// Takes both word maps from the caller, so neither pointer is read here and no null check is
// needed. The pointers still matter later: without them matching returns false.
ConformerScoreMatcher::ConformerScoreMatcher(std::shared_ptr<ConformerDecoderResource> resource,
                                             std::shared_ptr<LocalAsrEngineParams> params,
                                             const WordKeysMap& targets, const WordKeysMap& prefixSimilar)
    : mResource(std::move(resource)), mParams(std::move(params)) {
    mTargetSearcher.GenerateWordsMap(targets);
    mPrefixSimilarSearcher.GenerateWordsMap(prefixSimilar);
}

bool ConformerScoreMatcher::MatchTargetWords(const std::vector<DecodeResult>& hypotheses,
                                             const std::vector<float>& energies,
                                             const ConformerWordsMatchInfo& info, DecodeResultInfo& out) {
    // Gathered over the inspected hypotheses before any target is judged, so a similar word in one
    // hypothesis can defeat a target found in another.
    std::vector<TargetWordsInfo> prefixSimilar;
    GetPrefixSimilarTargetWords(hypotheses, info, prefixSimilar);
    MatchTargetWordsOpts opts{info.searchType, info.hypothesesToInspect, info.remover, &mTargetSearcher};
    return MatchTargetWords(hypotheses, energies, opts, prefixSimilar, out);
}

bool ConformerScoreMatcher::MatchTargetWords(const std::vector<DecodeResult>& hypotheses,
                                             const std::vector<float>& energies,
                                             const MatchTargetWordsOpts& opts,
                                             const std::vector<TargetWordsInfo>& prefixSimilar,
                                             DecodeResultInfo& out) const {
    if (hypotheses.empty() || mResource == nullptr || mParams == nullptr || opts.searcher == nullptr) {
        return false;
    }
    DecodeResultInfo best;
    // The lowest finite float lets the first accepted result win even if its mean is negative, as
    // it would be for log probabilities.
    best.score = -FLT_MAX;
    bool matched = false;
    const FrameEnergyOpts energyOpts = GetFrameEnergyOpts(mParams);
    // Clipping to the number of hypotheses allows a caller to ask for more than the decoder
    // delivered; a request for 0 inspects none and gives no match.
    const size_t count = std::min<size_t>(opts.hypothesesToInspect, hypotheses.size());
    for (size_t i = 0; i < count; ++i) {
        std::vector<TargetWordsInfo> candidates;
        if (!GetTargetWords(hypotheses[i], *opts.searcher, {opts.searchType, static_cast<int>(i)},
                            candidates)) {
            continue;
        }
        // An empty std::function throws when called, hence the test. The remover runs before the
        // energies are computed, so dropped occurrences cost no energy work.
        if (opts.remover) {
            opts.remover(candidates);
        }
        CalcWordsEnergy(energies, energyOpts, candidates);
        DecodeResultInfo current;
        if (GetBestTargetResult(candidates, prefixSimilar, current)) {
            matched = true;
            // The strict comparison keeps the earlier hypothesis when two scores are equal.
            if (current.score > best.score) {
                best = std::move(current);
            }
        }
    }
    // The result is written only after the loop, which keeps the caller's record untouched when
    // nothing was accepted.
    if (matched) {
        out = std::move(best);
    }
    return matched;
}

// Scores an occurrence by the mean of its token probabilities and copies the winner into the
// result. On equal scores the earlier occurrence stays. The result type and report flag are not
// set here; that is left to the caller.
bool ConformerScoreMatcher::GetBestTargetResult(const std::vector<TargetWordsInfo>& occurrences,
                                                const std::vector<TargetWordsInfo>& prefixSimilar,
                                                DecodeResultInfo& out) const {
    if (occurrences.empty()) {
        return false;
    }
    // An empty probability table switches off Verify as a whole: the first occurrence is taken,
    // with no energy, time span or prefix-similar check, even if those have settings of their own.
    const bool unchecked = mParams->mStreamConformerConfig.mCtcWordsThres.empty();
    const TargetWordsInfo* chosen = nullptr;
    float bestScore = -FLT_MAX;
    for (const TargetWordsInfo& occurrence : occurrences) {
        if (occurrence.tokenProbs.empty() || unchecked) {
            chosen = &occurrence;
            bestScore = Average(occurrence.tokenProbs);
            break;
        }
        const float score = Average(occurrence.tokenProbs);
        if (Verify(occurrence, prefixSimilar) && score > bestScore) {
            chosen = &occurrence;
            bestScore = score;
        }
    }
    if (chosen == nullptr) {
        return false;
    }
    out.pinyin = chosen->key;
    out.word = chosen->text;
    out.score = bestScore;
    out.energy = chosen->energy;
    out.listed = IsListed(chosen->key);
    out.tokens = chosen->tokens;
    out.tokenTimes = chosen->tokenTimes;
    out.tokenProbs = chosen->tokenProbs;
    out.tokenEnergies = chosen->tokenEnergies;
    return true;
}

// A negative id turns into a very large unsigned number in the cast and so counts as not listed.
bool ConformerScoreMatcher::IsListed(const std::string& key) const {
    const auto found = mResource->mWordsToId.find(key);
    return found != mResource->mWordsToId.end() &&
           static_cast<unsigned>(found->second) <
               mParams->mStreamConformerConfig.mDecoderParms.listedWordCount;
}

// The checks are joined by "and", so their order affects only the cost and which message is
// logged. Probabilities and energies use separate tables, but both are indexed by the row
// GetWordsIdx gives.
bool ConformerScoreMatcher::Verify(const TargetWordsInfo& occurrence,
                                   const std::vector<TargetWordsInfo>& prefixSimilar) const {
    const StreamConformerConfig& config = mParams->mStreamConformerConfig;
    if (!VerifyWordsThres(occurrence.key, occurrence.tokenCount, occurrence.tokenProbs,
                          config.mCtcWordsThres)) {
        return false;
    }
    if (!VerifyWordsThres(occurrence.key, occurrence.tokenCount, occurrence.tokenEnergies,
                          config.mCtcWordsEnergyThres)) {
        return false;
    }
    if (!TimeIntervalIsValid(occurrence)) {
        LOGE("target words time interval is too large");
        return false;
    }
    return CheckSpecificWordsPrefixSimilar(kDefaultWakeupKey, occurrence, prefixSimilar);
}

bool ConformerScoreMatcher::VerifyWordsThres(const std::string& key, int tokenCount,
                                             const std::vector<float>& values,
                                             const std::vector<std::vector<float>>& table) const {
    // An empty table means the check is disabled and passes, whereas a table that is too short to
    // hold the word's row fails the word.
    if (table.empty()) {
        return true;
    }
    std::vector<float> thresholds;
    if (!GetWordsThres(key, tokenCount, table, thresholds)) {
        LOGE("verify words thres failed, get words thres failed");
        return false;
    }
    return IsWordsScoreSatisfy(values, thresholds);
}

bool ConformerScoreMatcher::GetWordsThres(const std::string& key, int tokenCount,
                                          const std::vector<std::vector<float>>& table,
                                          std::vector<float>& out) const {
    const unsigned index = GetWordsIdx(key, tokenCount);
    if (index >= table.size()) {
        return false;
    }
    out = table[index];
    return true;
}

// Listed words have rows of their own; the others share one row per length, words of two tokens
// and of more than six taking the six-token row.
unsigned ConformerScoreMatcher::GetWordsIdx(const std::string& key, int tokenCount) const {
    // For example, with 10 listed words, id 4 takes row 4. An unlisted word of 3 tokens takes row
    // 10, one of 5 tokens row 12, and one of 6, 2 or 8 tokens row 13. Id 0 also goes to a
    // per-length row. Tables therefore need listed + 4 rows to cover each case, and the time
    // limits follow the same layout.
    const unsigned listed = mParams->mStreamConformerConfig.mDecoderParms.listedWordCount;
    const auto found = mResource->mWordsToId.find(key);
    if (found != mResource->mWordsToId.end() && found->second > 0 &&
        static_cast<unsigned>(found->second) < listed) {
        return static_cast<unsigned>(found->second);
    }
    if (tokenCount >= 3 && tokenCount <= 6) {
        return listed + static_cast<unsigned>(tokenCount - 3);
    }
    return listed + 3;
}

// Thresholds belong to ranks, not to token positions: the first applies to the highest value, the
// second to the next. Values 0.5, 0.9, 0.7 are compared as 0.9, 0.7, 0.5 with entries 0, 1, 2, and
// their mean 0.7 with entry 6. A value equal to its threshold passes.
bool ConformerScoreMatcher::IsWordsScoreSatisfy(const std::vector<float>& values,
                                                const std::vector<float>& thresholds) {
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    // This guard keeps both the mean entry and the per-rank indexing below inside the row.
    if (sorted.size() > thresholds.size() || thresholds.size() < kMinThresholds) {
        return false;
    }
    if (Average(sorted) < thresholds[kMeanThresholdIndex]) {
        return false;
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] < thresholds[i]) {
            return false;
        }
    }
    return true;
}

// Measures from the first to the last token time, in the decoder's frame numbers: times 10, 17,
// 25, 34 give a span of 24, which a limit of 24 still allows. The per-word limit falls back to the
// default when the list has no entry for the row. Without token times there is nothing to measure
// and the word passes.
bool ConformerScoreMatcher::TimeIntervalIsValid(const TargetWordsInfo& occurrence) const {
    if (occurrence.tokenTimes.empty()) {
        return true;
    }
    const StreamConformerConfig& config = mParams->mStreamConformerConfig;
    const int span = occurrence.tokenTimes.back() - occurrence.tokenTimes.front();
    const unsigned index = GetWordsIdx(occurrence.key, occurrence.tokenCount);
    const int limit = index < config.mLongWordsTimeIntervalParams.size()
                          ? config.mLongWordsTimeIntervalParams[index]
                          : config.mDecoderParms.defaultTimeInterval;
    return span <= limit;
}

// Appends to the output without clearing it, so the finds of the inspected hypotheses end up in
// one list.
void ConformerScoreMatcher::GetPrefixSimilarTargetWords(const std::vector<DecodeResult>& hypotheses,
                                                        const ConformerWordsMatchInfo& info,
                                                        std::vector<TargetWordsInfo>& out) const {
    const size_t count = std::min<size_t>(info.hypothesesToInspect, hypotheses.size());
    for (size_t i = 0; i < count; ++i) {
        mPrefixSimilarSearcher.GetMatchedTargetWords(hypotheses[i], {info.searchType, static_cast<int>(i)},
                                                     out);
    }
}

bool ConformerScoreMatcher::CheckSpecificWordsPrefixSimilar(
    const std::string& specificKey, const TargetWordsInfo& occurrence,
    const std::vector<TargetWordsInfo>& prefixSimilar) const {
    // Other words are accepted at once, whatever similar words were found.
    if (occurrence.key != specificKey) {
        return true;
    }
    const int tolerance = mParams->mStreamConformerConfig.mDecoderParms.prefixSimilarTolerance;
    // Comparing sums is fair because only similar words with the same number of token times are
    // considered. The similar word must be strictly more probable to win; a tie keeps the target.
    const float sum = SumOf(occurrence.tokenProbs);
    for (const TargetWordsInfo& similar : prefixSimilar) {
        if (similar.tokenTimes.size() == occurrence.tokenTimes.size() &&
            CheckPrefixSimilarTimeApproach(similar.tokenTimes, occurrence.tokenTimes, tolerance) &&
            SumOf(similar.tokenProbs) > sum) {
            return false;
        }
    }
    return true;
}

// The tolerance holds for each token separately, not for the total: with tolerance 1, times 10,
// 14, 18 agree with 11, 14, 19, but not with 10, 14, 20.
bool ConformerScoreMatcher::CheckPrefixSimilarTimeApproach(const std::vector<int>& a,
                                                           const std::vector<int>& b, int tolerance) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

// The mean of the loudest input frames around output frame t: from S(t + o - l) to S(t + o + r) + L.
float ConformerScoreMatcher::GetSubframeEnergy(const std::vector<float>& energies, int frame,
                                               const FrameEnergyOpts& opts) {
    if (frame < 0 || energies.empty()) {
        LOGE("get subframe energy failed, %{public}zu, %{public}d", energies.size(), frame);
        return 0.0F;
    }
    // With the default options, frame 10 covers input frames 4 * (10 - 4 - 2) = 16 up to, but not
    // including, 4 * (10 - 4 + 2) + 7 = 39. Frame 1 would start at -20, which is raised to 0, and
    // end at 3.
    const long start =
        std::max(0L, static_cast<long>(opts.stride) * (frame + opts.frameOffset - opts.leftContext));
    const long end = std::min(
        static_cast<long>(energies.size()),
        static_cast<long>(opts.stride) * (frame + opts.frameOffset + opts.rightContext) + opts.windowLength);
    // Clipping can leave nothing: with the defaults, frame 0 ends at -1. Returning here also keeps
    // the iterator range below valid.
    if (start >= end) {
        LOGE("get subframe energy failed, start and end is invalid, %{public}d, %{public}d",
             static_cast<int>(start), static_cast<int>(end));
        return 0.0F;
    }
    const std::vector<float> window(energies.begin() + start, energies.begin() + end);
    std::vector<float> loudest;
    std::vector<int> indices;
    TopK(window, std::max(opts.topK, 1), &loudest, &indices);
    return Average(loudest);
}

// Adds one value per time, 0 where the energy can't be computed, so the positions match the token
// times provided the output was empty at the start.
void ConformerScoreMatcher::GetMatchedWordsEnergy(const std::vector<float>& energies,
                                                  const std::vector<int>& times, const FrameEnergyOpts& opts,
                                                  std::vector<float>& out) {
    for (int time : times) {
        out.push_back(GetSubframeEnergy(energies, time, opts));
    }
}

// Because energies are appended, running this twice on the same occurrences would double their
// energy lists.
void ConformerScoreMatcher::CalcWordsEnergy(const std::vector<float>& energies, const FrameEnergyOpts& opts,
                                            std::vector<TargetWordsInfo>& occurrences) {
    for (TargetWordsInfo& occurrence : occurrences) {
        GetMatchedWordsEnergy(energies, occurrence.tokenTimes, opts, occurrence.tokenEnergies);
        occurrence.energy = Average(occurrence.tokenEnergies);
    }
}

// Null params give the defaults declared in the struct; otherwise the six values come from the
// decoder parameters.
FrameEnergyOpts ConformerScoreMatcher::GetFrameEnergyOpts(
    const std::shared_ptr<LocalAsrEngineParams>& params) {
    FrameEnergyOpts opts;
    if (params != nullptr) {
        const ConformerDecoderParms& parms = params->mStreamConformerConfig.mDecoderParms;
        opts.stride = static_cast<int>(parms.subsamplingFactor);
        opts.windowLength = static_cast<int>(parms.inputFramesPerOutput);
        opts.frameOffset = parms.energyFrameOffset;
        opts.leftContext = static_cast<int>(parms.leftContext);
        opts.rightContext = static_cast<int>(parms.rightContext);
        opts.topK = static_cast<int>(parms.topK);
    }
    return opts;
}

bool ConformerScoreMatcher::GetTargetWords(const DecodeResult& hypothesis,
                                           const ConformerWordsSearcher& searcher,
                                           const WordsSearcherOpts& opts, std::vector<TargetWordsInfo>& out) {
    return searcher.GetMatchedTargetWords(hypothesis, opts, out);
}

}  // namespace AudioEngine::Speech::Asr
