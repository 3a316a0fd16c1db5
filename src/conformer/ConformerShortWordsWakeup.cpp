/*
 * Wakes on short words, but only once an occurrence has stayed valid over several calls. An
 * occurrence is identified by its list of token times. ShortWordsWakeup ages the pending
 * occurrences, adds new ones that pass the thresholds, retires old intercept entries, and then
 * judges the wake-up entries that are old enough against the current hypotheses. The emit maps
 * hold pending occurrences with their age in calls; mBlack and mIntercepted hold retired ones,
 * which can't become pending again until Reset. An accepted entry stays pending until
 * UpdateEmitToBlackList retires it, a step the caller has to make.
 */
#include "conformer/ConformerShortWordsWakeup.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "config/LocalAsrEngineParams.h"
#include "conformer/ConformerUtils.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "ConformerShortWordsWakeup";

// For this search type the hypothesis holds log probabilities, which TokenProb turns back with
// exp.
constexpr int kPrefixSearch = 0;
constexpr size_t kMeanThresholdIndex = 3;  // of the wake-up and energy thresholds
constexpr size_t kMaxShortWordTokens = 3;
constexpr size_t kBlackListThresholds = 11;  // per-rank minima, the last the minimum mean
constexpr size_t kMinBlackListLength = 3;
constexpr size_t kMaxBlackListLength = 10;
// These three constants are row numbers in the configured energyCalcParams, one for each use of
// token energies outside the short word itself.
constexpr unsigned kBeginningRow = 0;
constexpr unsigned kBlackListRow = 1;
constexpr unsigned kOneShotRow = 2;
constexpr size_t kEnergyRowSize = 4;
// The trigger type stays 0 when no entry was accepted, so 1 and 2 both imply a match.
constexpr int kTriggerOneShot = 1;
constexpr int kTriggerNormal = 2;
constexpr int kMsPerFrame = 10;
constexpr int kFrameEdgeMs = 15;

// The checks below use one index for tokens, times and probabilities, which is valid only if the
// three lists are equally long.
bool ConsistentLists(const DecodeResult& hypothesis) {
    return hypothesis.tokens.size() == hypothesis.tokenTimes.size() &&
           hypothesis.tokens.size() == hypothesis.tokenProbs.size();
}

}  // namespace

ConformerShortWordsWakeup::ConformerShortWordsWakeup(std::shared_ptr<LocalAsrEngineParams> params,
                                                     const ConformerShortWordsConfig& config)
    : mParams(std::move(params)), mConfig(config) {
    mSearcher.GenerateWordsMap(mConfig.shortWords);
}

// Entries are known only by their token times. If frame numbers started over while old entries
// remained, a new word with the same times as a retired one would be ignored, so state must be
// cleared between such streams.
void ConformerShortWordsWakeup::Reset() {
    mEmit.clear();
    mInterceptEmit.clear();
    mBlack.clear();
    mIntercepted.clear();
}

bool ConformerShortWordsWakeup::ShortWordsWakeup(const std::vector<DecodeResult>& hypotheses,
                                                 const std::vector<float>& energies,
                                                 const ShortWordsMatchInfo& info, DecodeResultInfo& out) {
    // Returning here skips the ageing as well and leaves the result record untouched.
    if (!mConfig.enabled || mConfig.shortWords.empty()) {
        return false;
    }
    // Ageing comes before adding, so an occurrence has age 0 in the call that finds it. With
    // minEmitCount 3, a word found in call 1 reaches age 3 and is judged in call 4.
    UpdateEmitMap();
    std::vector<TargetWordsInfo> candidates;
    UpdateMatchedShortWordsInfo(hypotheses, energies, info, candidates);
    UpdateInterceptEmitList();
    const bool accepted =
        UpdateAndSearchWakeupInfo(hypotheses, energies, static_cast<int>(info.searchType), candidates, out);
    if (accepted) {
        out.reportFlag = true;
        out.resultType = "short_words_wakeup";
    } else {
        out.resultType = "unconfident";
    }
    return accepted;
}

// Tells whether the route has pending occurrences, of whatever age. Accepted wake-up entries count
// too, until they are moved to the black set.
bool ConformerShortWordsWakeup::IsShortWordsExistInEmit(ShortWordRouteType route) const {
    return mConfig.enabled && !mConfig.shortWords.empty() && !EmitMap(route).empty();
}

// Retires the entries old enough to have been judged. Until this runs, an accepted occurrence
// stays in mEmit and can be accepted again by the next ShortWordsWakeup call.
void ConformerShortWordsWakeup::UpdateEmitToBlackList() {
    for (auto entry = mEmit.begin(); entry != mEmit.end();) {
        if (entry->second >= mConfig.minEmitCount) {
            mBlack.insert(entry->first);
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
            // The key has to be copied into the black set before that.
            entry = mEmit.erase(entry);
        } else {
            ++entry;
        }
    }
}

// Age counts calls, not sightings: an entry grows older even when the current hypotheses no longer
// contain it. Whether it is still there is tested only when it is judged.
void ConformerShortWordsWakeup::UpdateEmitMap() {
    for (auto& entry : mEmit) {
        ++entry.second;
    }
    for (auto& entry : mInterceptEmit) {
        ++entry.second;
    }
}

void ConformerShortWordsWakeup::UpdateInterceptEmitList() {
    for (auto entry = mInterceptEmit.begin(); entry != mInterceptEmit.end();) {
        // The comparison is strict, so an intercept entry stays pending one call longer than a
        // wake-up entry needs to mature: with minEmitCount 3 it is moved at age 4.
        if (entry->second > mConfig.minEmitCount) {
            mIntercepted.insert(entry->first);
            entry = mInterceptEmit.erase(entry);
        } else {
            ++entry;
        }
    }
}

void ConformerShortWordsWakeup::UpdateMatchedShortWordsInfo(const std::vector<DecodeResult>& hypotheses,
                                                            const std::vector<float>& energies,
                                                            const ShortWordsMatchInfo& info,
                                                            std::vector<TargetWordsInfo>& candidates) {
    const int searchType = static_cast<int>(info.searchType);
    const FrameEnergyOpts energyOpts = ConformerScoreMatcher::GetFrameEnergyOpts(mParams);
    const size_t count = std::min<size_t>(info.hypothesesToInspect, hypotheses.size());
    for (size_t i = 0; i < count; ++i) {
        std::vector<TargetWordsInfo> matched;
        if (!mSearcher.GetMatchedTargetWords(hypotheses[i], {searchType, static_cast<int>(i)}, matched)) {
            continue;
        }
        // Must come before the emit updates, since NeedUpdateEmitSet compares the token energies
        // with their thresholds.
        ConformerScoreMatcher::CalcWordsEnergy(energies, energyOpts, matched);
        UpdateShortWordsEmitSet(hypotheses[i], energies, searchType, matched, ShortWordRouteType::kWakeup);
        UpdateShortWordsEmitSet(hypotheses[i], energies, searchType, matched, ShortWordRouteType::kIntercept);
        // Matches are passed on even if they failed the thresholds, because pending entries from
        // earlier calls are looked up among them by token times alone.
        candidates.insert(candidates.end(), matched.begin(), matched.end());
    }
}

void ConformerShortWordsWakeup::UpdateShortWordsEmitSet(const DecodeResult& hypothesis,
                                                        const std::vector<float>& energies, int searchType,
                                                        const std::vector<TargetWordsInfo>& candidates,
                                                        ShortWordRouteType route) {
    const bool wakeup = route == ShortWordRouteType::kWakeup;
    std::map<Times, uint32_t>& emit = wakeup ? mEmit : mInterceptEmit;
    const std::set<Times>& retired = wakeup ? mBlack : mIntercepted;
    for (const TargetWordsInfo& candidate : candidates) {
        // The same times often turn up in several hypotheses and in later calls. Skipping known
        // ones keeps the age of a pending entry and stops a retired one from coming back.
        if (retired.count(candidate.tokenTimes) != 0 || emit.count(candidate.tokenTimes) != 0) {
            continue;
        }
        if (NeedUpdateEmitSet(hypothesis, energies, searchType, candidate, route)) {
            emit.emplace(candidate.tokenTimes, 0);
        }
    }
}

// Both routes need sufficient probabilities and energies and a short span. Only the wake-up route
// also demands that no confident speech comes shortly before the word, so a word in mid-sentence
// can still be pending for interception.
bool ConformerShortWordsWakeup::NeedUpdateEmitSet(const DecodeResult& hypothesis,
                                                  const std::vector<float>& energies, int searchType,
                                                  const TargetWordsInfo& candidate,
                                                  ShortWordRouteType route) const {
    if (!IsShortWordsScoreSatisfy(candidate.tokenProbs, mConfig.wakeupThres) ||
        !IsShortWordsScoreSatisfy(candidate.tokenEnergies, mConfig.energyThres)) {
        return false;
    }
    if (route == ShortWordRouteType::kWakeup &&
        !IsBeginningSatisfy(hypothesis, energies, searchType, candidate)) {
        return false;
    }
    // The span must be strictly below the limit: times 20 and 30 span 10 and fail a limit of 10.
    // An occurrence without times has no identity to store and is refused.
    return !candidate.tokenTimes.empty() &&
           candidate.tokenTimes.back() - candidate.tokenTimes.front() < mConfig.spanLimit;
}

// Entries 0 to 2 are minima by rank and entry 3 is the minimum mean. Values 0.4 and 0.8 have their
// mean 0.6 checked against entry 3, then 0.8 against entry 0 and 0.4 against entry 1. An empty
// threshold list accepts whatever it is given, even words longer than three tokens.
bool ConformerShortWordsWakeup::IsShortWordsScoreSatisfy(const std::vector<float>& values,
                                                         const std::vector<float>& thresholds) {
    if (thresholds.empty()) {
        return true;
    }
    if (values.empty()) {
        LOGE("scores is empty");
        return false;
    }
    // Lists of three entries or fewer carry no mean threshold, and the mean is then not checked.
    if (thresholds.size() > kMeanThresholdIndex && Average(values) < thresholds[kMeanThresholdIndex]) {
        return false;
    }
    if (values.size() > kMaxShortWordTokens || values.size() > thresholds.size()) {
        return false;
    }
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] < thresholds[i]) {
            return false;
        }
    }
    return true;
}

FrameEnergyOpts ConformerShortWordsWakeup::GetEnergyCalcParams(unsigned row) const {
    // Without context on either side these defaults cover a single window: frame 10 reads input
    // frames 24 to 30, and its three loudest are averaged.
    FrameEnergyOpts opts{4, 7, -4, 0, 0, 3};
    if (row > kOneShotRow || mParams == nullptr || row >= mConfig.energyCalcParams.size()) {
        LOGE("get energy calc params failed, invalid params, %{public}u, use default", row);
        return opts;
    }
    const std::vector<int32_t>& values = mConfig.energyCalcParams[row];
    if (values.size() < kEnergyRowSize) {
        LOGE("get energy calc params failed, invalid params size, %{public}u, use default", row);
        return opts;
    }
    const ConformerDecoderParms& parms = mParams->mStreamConformerConfig.mDecoderParms;
    // The order follows the fields of FrameEnergyOpts. Stride and window length come from the
    // decoder, while the row supplies frame offset, left context, right context and the number of
    // loudest frames, in that order.
    return {static_cast<int>(parms.subsamplingFactor),
            static_cast<int>(parms.inputFramesPerOutput),
            values[0],
            values[1],
            values[2],
            values[3]};
}

float ConformerShortWordsWakeup::TokenProb(const DecodeResult& hypothesis, size_t index,
                                           int searchType) const {
    const float value = hypothesis.tokenProbs[index];
    return searchType == kPrefixSearch ? std::exp(value) : value;
}

// Walks back from the token before the word and fails on the first one that is both probable and
// loud enough; a token that is only one of the two is passed over. It runs when a word becomes
// pending and again when it is judged, as the hypotheses may have changed in between.
bool ConformerShortWordsWakeup::IsBeginningSatisfy(const DecodeResult& hypothesis,
                                                   const std::vector<float>& energies, int searchType,
                                                   const TargetWordsInfo& candidate) const {
    // A word at the very start has nothing before it, so neither the lists nor the energies need a
    // look.
    if (candidate.startPosition == 0) {
        return true;
    }
    if (!ConsistentLists(hypothesis) || candidate.startPosition > hypothesis.tokens.size() ||
        candidate.tokenTimes.empty()) {
        LOGE("beginning not satisfy, times, times prob or words vec size is not equal");
        return false;
    }
    const FrameEnergyOpts opts = GetEnergyCalcParams(kBeginningRow);
    const int first = candidate.tokenTimes.front();
    for (size_t i = candidate.startPosition; i > 0; --i) {
        const size_t index = i - 1;
        // Ends the walk at the first token outside the window, which relies on token times not
        // decreasing. With a window of 20 and a word starting at 50, a token at 30 is still
        // examined, while one at 28 ends the walk with success.
        if (first - hypothesis.tokenTimes[index] > mConfig.beginWindow) {
            return true;
        }
        const float probability = TokenProb(hypothesis, index, searchType);
        const float energy =
            ConformerScoreMatcher::GetSubframeEnergy(energies, hypothesis.tokenTimes[index], opts);
        if (probability >= mConfig.beginProbThres && energy >= mConfig.beginEnergyThres) {
            return false;
        }
    }
    return true;
}

// Looks for speech that follows the word directly in the same utterance: one later token that is
// both probable and loud enough is sufficient. There is no limit on its distance, and a word at
// the end of the hypothesis gives false.
bool ConformerShortWordsWakeup::IsOneshotSatisfy(const DecodeResult& hypothesis,
                                                 const std::vector<float>& energies, int searchType,
                                                 const TargetWordsInfo& candidate) const {
    if (!ConsistentLists(hypothesis)) {
        LOGE("oneshot not satisfy, times, times prob or words vec size is not equal");
        return false;
    }
    const FrameEnergyOpts opts = GetEnergyCalcParams(kOneShotRow);
    for (size_t i = candidate.startPosition + static_cast<size_t>(candidate.tokenCount);
         i < hypothesis.tokens.size(); ++i) {
        const float probability = TokenProb(hypothesis, i, searchType);
        const float energy =
            ConformerScoreMatcher::GetSubframeEnergy(energies, hypothesis.tokenTimes[i], opts);
        if (probability >= mConfig.oneShotProbThres && energy >= mConfig.oneShotEnergyThres) {
            return true;
        }
    }
    return false;
}

// Finds a current match for a pending entry, requiring equal token times and, once more, a clear
// beginning. The index check protects the access to the hypotheses. The returned pointer refers to
// an element of the candidate list and is valid only while that list is unchanged.
const TargetWordsInfo* ConformerShortWordsWakeup::GetTargetInCandidatePath(
    const std::vector<DecodeResult>& hypotheses, const std::vector<float>& energies, int searchType,
    const std::vector<TargetWordsInfo>& candidates, const Times& times) const {
    for (const TargetWordsInfo& candidate : candidates) {
        if (candidate.tokenTimes == times && candidate.hypothesisIndex >= 0 &&
            static_cast<size_t>(candidate.hypothesisIndex) < hypotheses.size() &&
            IsBeginningSatisfy(hypotheses[static_cast<size_t>(candidate.hypothesisIndex)], energies,
                               searchType, candidate)) {
            return &candidate;
        }
    }
    return nullptr;
}

// One hypothesis with later speech is enough for the one-shot type, even if it isn't the one
// GetTargetInCandidatePath picked.
int ConformerShortWordsWakeup::GetTriggerType(const std::vector<DecodeResult>& hypotheses,
                                              const std::vector<float>& energies, int searchType,
                                              const std::vector<TargetWordsInfo>& candidates,
                                              const Times& times) const {
    for (const TargetWordsInfo& candidate : candidates) {
        if (candidate.tokenTimes == times && candidate.hypothesisIndex >= 0 &&
            static_cast<size_t>(candidate.hypothesisIndex) < hypotheses.size() &&
            IsOneshotSatisfy(hypotheses[static_cast<size_t>(candidate.hypothesisIndex)], energies, searchType,
                             candidate)) {
            return kTriggerOneShot;
        }
    }
    return kTriggerNormal;
}

std::vector<float> ConformerShortWordsWakeup::GetBlackListThres(
    const TokenList& phrase, const std::vector<std::vector<float>>& table) {
    const size_t length = phrase.size();
    // Testing the lower bound first keeps the unsigned subtraction from wrapping. A phrase of 3
    // tokens uses row 0, one of 5 tokens row 2 and one of 10 tokens row 7.
    if (length >= kMinBlackListLength && length <= kMaxBlackListLength &&
        length - kMinBlackListLength < table.size()) {
        return table[length - kMinBlackListLength];
    }
    // Zero thresholds are met by any values that aren't negative, so a phrase without a row of its
    // own is judged by its tokens alone as far as probabilities go.
    return std::vector<float>(kBlackListThresholds, 0.0F);
}

// True when the phrase's tokens after the short word are confident: rank by rank, and in the mean.
bool ConformerShortWordsWakeup::CheckBlackListThresInvalid(int count, const std::vector<float>& values,
                                                           const std::vector<float>& thresholds) {
    // At most ten values are allowed, so the rank index never reaches the last entry, which holds
    // the mean. The phrase must also be longer than the short word, or there would be no tail to
    // judge.
    if (thresholds.size() != kBlackListThresholds || values.size() >= kBlackListThresholds || count < 0 ||
        static_cast<size_t>(count) >= values.size()) {
        return false;
    }
    // The short word's own tokens are left out, as they have been checked elsewhere. With a word
    // of 2 tokens in a phrase of 5, the three remaining values are sorted and compared with
    // entries 2, 3 and 4, and their mean with entry 10.
    std::vector<float> tail(values.begin() + count, values.end());
    std::sort(tail.begin(), tail.end(), std::greater<float>());
    for (size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] < thresholds[static_cast<size_t>(count) + i]) {
            return false;
        }
    }
    return Average(tail) >= thresholds[kBlackListThresholds - 1];
}

// Tests whether the short word is merely the beginning of a listed phrase. A phrase from the total
// list must run exactly to the end of the hypothesis; one from the partial list may have further
// tokens after it.
bool ConformerShortWordsWakeup::IsMatchedBlackList(const DecodeResult& hypothesis,
                                                   const std::vector<float>& energies, int searchType,
                                                   const TargetWordsInfo& candidate, bool total) const {
    if (!ConsistentLists(hypothesis)) {
        return false;
    }
    const auto& tokens = hypothesis.tokens;
    const size_t start = candidate.startPosition;
    const FrameEnergyOpts opts = GetEnergyCalcParams(kBlackListRow);
    for (const TokenList& phrase : total ? mConfig.totalMatchBlackList : mConfig.partialMatchBlackList) {
        const size_t end = start + phrase.size();
        // The length test has to precede the comparison, because std::equal reads as many tokens
        // as the phrase has and would otherwise run past the end of the hypothesis.
        if (phrase.empty() || end > tokens.size() || (total && end != tokens.size()) ||
            !std::equal(phrase.begin(), phrase.end(), tokens.begin() + static_cast<std::ptrdiff_t>(start))) {
            continue;
        }
        const auto first = static_cast<std::ptrdiff_t>(start);
        const auto last = static_cast<std::ptrdiff_t>(end);
        const std::vector<float> values = GetWordsScore(hypothesis.tokenProbs.begin() + first,
                                                        hypothesis.tokenProbs.begin() + last, searchType);
        std::vector<float> phraseEnergies;
        ConformerScoreMatcher::GetMatchedWordsEnergy(
            energies,
            std::vector<int>(hypothesis.tokenTimes.begin() + first, hypothesis.tokenTimes.begin() + last),
            opts, phraseEnergies);
        // Both the probabilities and the energies of the tail must be convincing; a doubtful or
        // quiet continuation doesn't block the wake-up.
        if (CheckBlackListThresInvalid(candidate.tokenCount, values,
                                       GetBlackListThres(phrase, mConfig.blackListWordsThres)) &&
            CheckBlackListThresInvalid(candidate.tokenCount, phraseEnergies,
                                       GetBlackListThres(phrase, mConfig.blackListEnergyThres))) {
            return true;
        }
    }
    return false;
}

// A listed phrase in one hypothesis with these token times is enough to block the word, even when
// another hypothesis shows the word standing alone.
bool ConformerShortWordsWakeup::IsBlackListMatchedInSentence(const std::vector<DecodeResult>& hypotheses,
                                                             const std::vector<float>& energies,
                                                             int searchType,
                                                             const std::vector<TargetWordsInfo>& candidates,
                                                             const Times& times) const {
    for (const TargetWordsInfo& candidate : candidates) {
        if (candidate.tokenTimes != times || candidate.hypothesisIndex < 0 ||
            static_cast<size_t>(candidate.hypothesisIndex) >= hypotheses.size()) {
            continue;
        }
        const DecodeResult& hypothesis = hypotheses[static_cast<size_t>(candidate.hypothesisIndex)];
        if (candidate.startPosition >= hypothesis.tokens.size()) {
            continue;
        }
        if (IsMatchedBlackList(hypothesis, energies, searchType, candidate, false) ||
            IsMatchedBlackList(hypothesis, energies, searchType, candidate, true)) {
            return true;
        }
    }
    return false;
}

bool ConformerShortWordsWakeup::UpdateAndSearchWakeupInfo(const std::vector<DecodeResult>& hypotheses,
                                                          const std::vector<float>& energies, int searchType,
                                                          const std::vector<TargetWordsInfo>& candidates,
                                                          DecodeResultInfo& out) {
    // With nothing pending the result's time and trigger fields are left as they were; beyond this
    // point they are written even if no entry is accepted.
    if (mEmit.empty()) {
        return false;
    }
    std::pair<int, int> interval{0, 0};
    int trigger = 0;
    bool found = false;
    // The map is ordered by token times, so entries are visited from the earliest starting word
    // on.
    for (auto entry = mEmit.begin(); entry != mEmit.end();) {
        if (entry->second < mConfig.minEmitCount) {
            ++entry;
            continue;
        }
        const Times& times = entry->first;
        const TargetWordsInfo* target =
            GetTargetInCandidatePath(hypotheses, energies, searchType, candidates, times);
        // An entry gets a single chance once it is old enough: if the word is gone, has speech
        // before it or begins a blocked phrase, it is retired for good rather than tried again in
        // the next call.
        if (target == nullptr ||
            IsBlackListMatchedInSentence(hypotheses, energies, searchType, candidates, times)) {
            mBlack.insert(times);
            entry = mEmit.erase(entry);
            continue;
        }
        // One-shot takes precedence over the normal type. A later accepted entry that is one-shot
        // replaces the trigger type and the interval, while the word and its scores remain those
        // of the first accepted entry.
        if (trigger != kTriggerOneShot) {
            if (GetTriggerType(hypotheses, energies, searchType, candidates, times) == kTriggerOneShot) {
                interval = CalcTimeInterval(times, entry->second);
                trigger = kTriggerOneShot;
            } else {
                trigger = kTriggerNormal;
            }
        }
        if (!found) {
            out.pinyin = target->key;
            out.word = target->text;
            out.score = Average(target->tokenProbs);
            out.energy = target->energy;
            out.tokens = target->tokens;
            out.tokenTimes = target->tokenTimes;
            out.tokenProbs = target->tokenProbs;
            out.tokenEnergies = target->tokenEnergies;
            // For a one-shot entry the interval was already computed above, so only the normal
            // case needs it here.
            if (trigger == kTriggerNormal) {
                interval = CalcTimeInterval(times, entry->second);
            }
            found = true;
        }
        ++entry;
    }
    // These values are distances in milliseconds, whatever the field names suggest: the first
    // reaches back to the word's start and the second to its end. They are 0 when nothing was
    // accepted.
    out.timeInterval = interval.first;
    out.wordStartFrame = interval.first;
    out.wordEndFrame = interval.second;
    out.triggerType = trigger;
    return found;
}

// Returns how far back the word's start and end lie, in milliseconds, as seen from the end of the
// audio taken to be decoded by now. The age stands in for elapsed time, which assumes one call per
// chunk.
std::pair<int, int> ConformerShortWordsWakeup::CalcTimeInterval(const Times& times, uint32_t age) const {
    // The chunk length is a divisor below, so 0 must be caught here.
    if (times.empty() || mParams == nullptr ||
        mParams->mStreamConformerConfig.mDecoderParms.chunkFrames == 0) {
        return {0, 0};
    }
    const unsigned chunkFrames = mParams->mStreamConformerConfig.mDecoderParms.chunkFrames;
    const FrameEnergyOpts opts = ConformerScoreMatcher::GetFrameEnergyOpts(mParams);
    const int first = times.front();
    const int last = times.back();
    // The margin moves the start earlier, and the clamp keeps it from falling before the beginning
    // of the audio. With stride 4, offset -4, first token at 20 and a lead margin of 100, it is 10
    // * 4 * 16 - 100 = 540.
    const int start =
        std::max(kMsPerFrame * opts.stride * (first + opts.frameOffset) - mConfig.leadMarginMs, 0);
    // The last output frame of the chunk that lies `age` chunks after the one holding the last token.
    const auto endFrame =
        static_cast<int>((static_cast<unsigned>(last) / chunkFrames + age + 1) * chunkFrames - 1);
    // Continuing that example with chunks of 8 frames, last token at 30 and age 3: the end frame
    // is (3 + 3 + 1) * 8 - 1 = 55. With a window of 7, this gives 10 * (4 * 55 + 7) + 15 = 2285.
    const int now = kMsPerFrame * (opts.stride * endFrame + opts.windowLength) + kFrameEdgeMs;
    const int interval = mConfig.tailMarginMs + now - start;
    // With no tail margin the example gives 2285 - 10 * (4 * 26 + 7) - 100 - 15 = 1060, against
    // 2285 - 540 = 1745 for the start. The edge constant cancels out here, and the clamp avoids a
    // negative distance when the lead margin exceeds the time since the word.
    const int endDistance =
        std::max(mConfig.tailMarginMs + now -
                     kMsPerFrame * (opts.stride * (last + opts.frameOffset) + opts.windowLength) -
                     mConfig.leadMarginMs - kFrameEdgeMs,
                 0);
    return {interval, endDistance};
}

}  // namespace AudioEngine::Speech::Asr
