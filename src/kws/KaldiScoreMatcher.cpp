#include "kws/KaldiScoreMatcher.h"

#include <algorithm>
#include <cmath>

#include <murmel/EngineTypes.h>

#include "config/LocalAsrEngineParams.h"
#include "decoder/KaldiDecoderResource.h"
#include "kws/CDCScoreJudge.h"
#include "kws/PhoneScoreJudge.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "KaldiScoreMatcher";

// Phone ids up to these are silences and fillers, which a word's phones do not include.
constexpr int kMaxSilPhoneId = 20;
constexpr int kEnglishMaxSilPhoneId = 10;
constexpr int kEnglishLanguage = 1;

// A clipped special phone counts as this many frames.
constexpr int kSpecialPhoneFrames = 10;

// The delay counter lowers its threshold at the fourth call after it was armed.
constexpr int kLowThresDelayChunks = 3;
constexpr int kDisarmed = -1;

// The phones that announce a wake phrase in the multi-channel scenarios.
const std::vector<int> kPreWakeupPhones = {469, 275, 131, 475, 279};

constexpr int kScoreTextPrecision = 2;

// Within a long run, a segmentation can be taken up again this often.
constexpr size_t kScanPointArcs = 64;
constexpr float kMinTotalFrames = 1e-6F;

bool Contains(const std::vector<int32_t>& sorted, int value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}

}  // namespace

KaldiScoreMatcher::KaldiScoreMatcher(std::shared_ptr<KaldiDecoderResource> resource,
                                     std::shared_ptr<LocalAsrEngineParams> params)
    : mResource(std::move(resource)), mEngineParams(std::move(params)) {
    if (mResource) {
        mScenario = mResource->ResourceConfigs().mScenario;
    }
    const bool english = mEngineParams && mEngineParams->mLanguageType == kEnglishLanguage;
    mMaxSilPhoneId = english ? kEnglishMaxSilPhoneId : kMaxSilPhoneId;
    if (GetScoreJudge()) {
        UpdateHighConfThres();
        UpdateMultimodalHighConfThres();
    }
}

bool KaldiScoreMatcher::IsCdcJudged() const {
    return mScenario == SCENARIO_KWS_CDC || mScenario == SCENARIO_KWS_CDC_HOTWORD;
}

bool KaldiScoreMatcher::GetScoreJudge() {
    if (!mEngineParams) {
        return false;
    }
    const ScoreJudgeParams& judge = mEngineParams->mJudgeParams;
    const ScoreJudgeParams& report = mEngineParams->mReportJudgeParams;
    if (IsCdcJudged()) {
        mScoreJudge = MakeSharedNoThrow<CDCScoreJudge>(judge, report);
    } else {
        mScoreJudge = MakeSharedNoThrow<PhoneScoreJudge>(judge, report);
    }
    return mScoreJudge != nullptr;
}

void KaldiScoreMatcher::UpdateHighConfThres() {
    if (!mEngineParams || !mScoreJudge) {
        LOGE("mEngineParams is null");
        return;
    }
    mScoreJudge->UpdateHighConfThres();
}

void KaldiScoreMatcher::UpdateMultimodalHighConfThres() {
    if (!mEngineParams || !mScoreJudge) {
        LOGE("mEngineParams is null");
        return;
    }
    mScoreJudge->UpdateMultimodalHighConfThres();
}

bool KaldiScoreMatcher::IsSilence(int phone) const {
    return Contains(mResource->SilIds(), phone);
}

bool KaldiScoreMatcher::IsConsonant(int phone) const {
    return Contains(mResource->ConsonantIds(), phone);
}

// ---- Phone runs ----

int KaldiScoreMatcher::GetPhonemeScore(const std::vector<PathArc>& path, std::vector<PhonemeScore>& scores) {
    if (!mResource || path.empty()) {
        LOGE("get phoneme score, invalid params");
        return 0;
    }
    scores.clear();
    ClearRuns();
    mRunsPath = 0;  // what the runs were made of is not known
    mRunsArcs = 0;
    return ScanRuns(path, 0, 0, -1, scores);
}

// The same into mPhonemeScores, where what the arcs that the path shares with the one read before gave stays:
// the scan goes on from the last scan point among them, as it went on before.
int KaldiScoreMatcher::ReadPhoneRuns(const PostProcessInfo& info) {
    const std::vector<PathArc>& path = info.bestPath;
    if (!mResource || path.empty()) {
        LOGE("get phoneme score, invalid params");
        return 0;
    }
    const size_t same = KeptArcs(info, mRunsPath, mRunsArcs);
    const auto next = std::upper_bound(mScanPoints.begin(), mScanPoints.end(), same,
                                       [](size_t arc, const ScanPoint& point) { return arc < point.arc; });
    int result = 0;
    if (next != mScanPoints.begin() && (next - 1)->runs > 0) {
        const ScanPoint point = *(next - 1);
        mScanPoints.erase(next - 1, mScanPoints.end());
        mPhonemeScores.resize(point.runs);
        mPhonemeScores.back().score = point.score;
        mPhonemeScores.back().frames = point.frames;
        mPhoneScoreTexts.resize(point.runs - 1);
        mWordPhones.resize(point.wordPhones);
        mWordStartFrame = point.wordStartFrame;
        mWordEndFrame = point.wordEndFrame;
        mWordStartShifted = false;
        result = ScanRuns(path, point.arc, point.start, mPhonemeScores.back().phone, mPhonemeScores);
    } else {
        mPhonemeScores.clear();
        ClearRuns();
        result = ScanRuns(path, 0, 0, -1, mPhonemeScores);
    }
    mRunsPath = info.pathNumber;
    mRunsArcs = path.size();
    return result;
}

void KaldiScoreMatcher::FollowPath(const PostProcessInfo& info) {
    if (info.pathNumber != mRunsPath) {
        mRunsArcs = KeptArcs(info, mRunsPath, mRunsArcs);
        mRunsPath = info.pathNumber;
    }
}

void KaldiScoreMatcher::ClearRuns() {
    mScanPoints.clear();
    mWordPhones.clear();
    mPhoneScoreTexts.clear();
    mWordStartFrame = 0;
    mWordEndFrame = 0;
    mWordStartShifted = false;
}

// Scans the path from arc `from`, where the run of `previous` (-1 for none) that began at arc `start` is
// open.
int KaldiScoreMatcher::ScanRuns(const std::vector<PathArc>& path, size_t from, int start, int previous,
                                std::vector<PhonemeScore>& scores) {
    const bool withGraphCost = mEngineParams && mEngineParams->mJudgeParams.mGraphCostEnable;
    // Steps without audio count as frames here, but add nothing to a score.
    for (size_t index = from; index < path.size(); ++index) {
        const PathArc& arc = path[index];
        const auto frame = static_cast<int>(index);
        if ((arc.transitionId != 0 && arc.phone != previous) || index % kScanPointArcs == 0) {
            const PhonemeScore open = scores.empty() ? PhonemeScore{} : scores.back();
            mScanPoints.push_back({index, scores.size(), open.score, open.frames, start, mWordPhones.size(),
                                   mWordStartFrame, mWordEndFrame});
        }
        if (arc.transitionId != 0) {
            const float score = -(withGraphCost ? arc.acousticCost + arc.graphCost : arc.acousticCost);
            if (arc.phone == previous) {
                if (scores.empty()) {
                    LOGE("phScores is empty or phonesNum is less than 0");
                    return 0;
                }
                scores.back().score += score;
                scores.back().frames += 1;
            } else {
                scores.push_back({arc.phone, score, 1});
                if (previous >= 0) {
                    CloseSegment(previous, start, frame, scores);
                }
                start = frame;
                previous = arc.phone;
            }
        }
    }
    if (previous >= 0) {
        CloseSegment(previous, start, static_cast<int>(path.size()), scores);
    }
    return static_cast<int>(scores.size()) - 1;
}

// Records the run before the last of `scores`, or the last one at the end of the path.
void KaldiScoreMatcher::CloseSegment(int phone, int start, int end, const std::vector<PhonemeScore>& scores) {
    if (phone > mMaxSilPhoneId) {
        if (mWordPhones.empty()) {
            mWordStartFrame = start;
        }
        mWordPhones.push_back(phone);
        mWordEndFrame = end;
    }
    const size_t closed = mPhoneScoreTexts.size();
    if (closed < scores.size()) {
        const PhonemeScore& run = scores[closed];
        mPhoneScoreTexts.push_back({phone, end - start, run.score / static_cast<float>(run.frames)});
    }
}

// ---- Voiced spans, words and pronunciations ----

std::vector<KaldiScoreMatcher::Span> KaldiScoreMatcher::SplitSpansByLongSilence(
    const std::vector<PhonemeScore>& scores) const {
    std::vector<Span> spans;
    if (!mScoreJudge) {
        return spans;
    }
    const int longSilence = mScoreJudge->GetLongSilBtwWords();
    Span span;
    for (size_t k = 0; k < scores.size(); ++k) {
        if (!IsSilence(scores[k].phone)) {
            span.push_back(static_cast<int>(k));
        } else if (scores[k].frames > longSilence && !span.empty()) {
            spans.push_back(std::move(span));
            span.clear();
        }
    }
    if (!span.empty()) {
        spans.push_back(std::move(span));
    }
    return spans;
}

std::vector<Word> KaldiScoreMatcher::GetAllTargetWords(const std::vector<int>& wordIds) const {
    std::vector<Word> targets;
    const int32_t first = mResource->VocabStartId();
    const int64_t end = int64_t{first} + mResource->VocabSize();
    for (int id : wordIds) {
        if (id >= first && id < end && Contains(mResource->TgtWordIds(), id)) {
            targets.push_back({id, true});
        }
    }
    return targets;
}

std::vector<KaldiScoreMatcher::Pronunciation> KaldiScoreMatcher::GetWordPhoneList(int wordId) const {
    std::vector<Pronunciation> list;
    const WordPhoneIndexer* index = mResource->Word2Phone();
    std::vector<WordPhoneIndexer::Pronunciation> found;
    if (index == nullptr || !index->Word2Phones(wordId, found)) {
        return list;
    }
    for (const auto& [phones, count] : found) {
        list.emplace_back(phones, phones + count);
    }
    return list;
}

// ---- Scores ----

// The first score above 0, trying the spans from the last and the pronunciations in order.
float KaldiScoreMatcher::GetScoreWithPhoneList(const std::vector<Pronunciation>& pronunciations,
                                               const std::vector<Span>& spans,
                                               const std::vector<PhonemeScore>& scores, const Word& word) {
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        for (const Pronunciation& pronunciation : pronunciations) {
            if (const float score = SearchPhonemes(*span, pronunciation, scores, word); score > 0) {
                return score;
            }
        }
    }
    return 0;
}

// Scores the latest occurrence of the pronunciation within the span.
float KaldiScoreMatcher::SearchPhonemes(const Span& span, const Pronunciation& pronunciation,
                                        const std::vector<PhonemeScore>& scores, const Word& word) {
    if (!mScoreJudge || pronunciation.empty()) {
        return 0;
    }
    const size_t count = pronunciation.size();
    if (span.size() < count) {
        LOGI("short span mismatch");
        return 0;
    }
    for (size_t first = span.size() - count + 1; first-- > 0;) {
        bool equal = true;
        for (size_t k = 0; k < count && equal; ++k) {
            equal = scores[static_cast<size_t>(span[first + k])].phone == pronunciation[k];
        }
        if (equal) {
            return MatchWordPhonemes(span, first, count, scores, word);
        }
    }
    return 0;
}

// The mean score per frame of the runs span[first, first + count), or 0 when a phone fails.
float KaldiScoreMatcher::MatchWordPhonemes(const Span& span, size_t first, size_t count,
                                           const std::vector<PhonemeScore>& scores, const Word& word) {
    const ScoreJudge& judge = *mScoreJudge;
    const int shortFrames = judge.GetShortPhoneFrameNum();
    const unsigned maxUnconf = judge.GetUnconfNumThres(word);
    const int relative = std::max(judge.GetUnconfNumThresRelative(word), 1);
    int unconf = 0;
    float sum = 0;
    float total = 0;
    for (size_t k = first; k < first + count; ++k) {
        const PhonemeScore& run = scores[static_cast<size_t>(span[k])];
        if (run.frames < shortFrames) {
            LOGI("short phone mismatch(%{public}d/%{public}u)", run.frames,
                 static_cast<unsigned>(shortFrames));
            return 0;
        }
        const bool consonant = IsConsonant(run.phone);
        if (judge.IsPhoneFrameInValid(consonant, run.frames, run.phone)) {
            return 0;
        }
        bool confident = false;
        if (run.frames == 0) {
            LOGE("invalid phome score");
        } else {
            const float mean = run.score / static_cast<float>(run.frames);
            confident = mean >= judge.GetPhoneThres(static_cast<unsigned>(run.phone), consonant, word);
        }
        if (!confident) {
            LOGI("unconfident phoneme(%{public}d) mismatch", run.phone);
            ++unconf;
        }
        if (static_cast<unsigned>(unconf) > maxUnconf || static_cast<int>(count) / relative < unconf) {
            return 0;
        }
        sum += run.score;
        if (judge.HandleSpecialPhonemes(run.frames, run.phone)) {
            // A long special phone counts as 10 frames: the whole sum so far is rescaled.
            sum = sum * kSpecialPhoneFrames / static_cast<float>(run.frames);
            total = kSpecialPhoneFrames;
            if (!mWordStartShifted) {
                mWordStartFrame += run.frames - kSpecialPhoneFrames;
                mWordStartShifted = true;
            }
        } else {
            total += static_cast<float>(run.frames);
        }
    }
    if (std::fabs(total) < kMinTotalFrames) {
        LOGE("totalFrame is zero");
        return 0;
    }
    mUnconfPhoneNum = unconf;
    return sum / total;
}

bool KaldiScoreMatcher::GetMatchedWord(const std::vector<Word>& targets, const std::vector<Span>& spans,
                                       const std::vector<PhonemeScore>& scores, Candidates& candidates) {
    candidates.clear();
    bool found = false;
    for (const Word& word : targets) {
        const std::vector<Pronunciation> pronunciations = GetWordPhoneList(word.id);
        float score = 0;
        if (pronunciations.empty()) {
            LOGI("no tgt word phoneme found for wid is %{public}d", word.id);
        } else {
            score = GetScoreWithPhoneList(pronunciations, spans, scores, word);
        }
        candidates.emplace_back(word.id, score);
        found = found || score > 0;
    }
    return found;
}

// ---- Acceptance ----

int KaldiScoreMatcher::CalcMatchedWordsNum(const Candidates& candidates, MatchedWords& matched,
                                           bool multimodal) {
    if (!mScoreJudge) {
        LOGE("mScoreJudge is null");
        return 0;
    }
    if (candidates.empty()) {
        return 0;
    }
    const float thres = mScoreJudge->GetConfThres(static_cast<unsigned>(candidates.front().first),
                                                  static_cast<unsigned>(mUnconfPhoneNum));
    LOGI("Calc Matched Words:unconf num:%{public}d, conf thres:%{public}f", mUnconfPhoneNum, thres);
    int count = 0;
    float best = 0;
    for (const auto& [id, score] : candidates) {
        best = std::max(best, score);
        if (score <= thres) {
            continue;
        }
        if (std::string text = mResource->FindWord(id, false); !text.empty()) {
            matched.emplace_back(std::move(text), score);
            ++count;
        }
    }
    MatchedWordsNumPostProcess(count, best, multimodal);
    LOGI("matched tgt words num %{public}d", count);
    return count;
}

void KaldiScoreMatcher::MatchedWordsNumPostProcess(int count, float best, bool multimodal) {
    mBestScore = std::max(mBestScore, best);
    if (mInReportJudge) {
        return;
    }
    int& delay = multimodal ? mMultimodalLowThresDelay : mLowThresDelay;
    if (count == 0) {
        if (best > mScoreJudge->GetMidConfThres()) {
            delay = 0;
            ResetPreWakeupParam();
        }
        return;
    }
    if (IsCdcJudged()) {
        if (multimodal) {
            mScoreJudge->AdjustMultimodalToLowThres();
        } else {
            mScoreJudge->AdjustToLowThres();
        }
        ResetPreWakeupParam();
    }
    delay = kDisarmed;
}

void KaldiScoreMatcher::UpdateLowThres(int& delay, bool multimodal) {
    if (delay < 0) {
        return;
    }
    if (delay++ < kLowThresDelayChunks) {
        return;
    }
    if (multimodal) {
        mScoreJudge->AdjustMultimodalToLowThres();
    } else {
        mScoreJudge->AdjustToLowThres();
    }
    delay = kDisarmed;
}

void KaldiScoreMatcher::CalcLowThresMatchedWords(bool lowThresEnabled, const std::vector<Word>& targets,
                                                 const std::vector<Span>& spans,
                                                 const std::vector<PhonemeScore>& scores,
                                                 MatchedWords& matched) {
    if (!lowThresEnabled) {
        return;
    }
    LOGI("calc low thres matched word");
    Candidates candidates;
    mLowThresMatchedNum = GetMatchedWord(targets, spans, scores, candidates)
                              ? CalcMatchedWordsNum(candidates, matched, true)
                              : 0;
}

// ---- Pre-wakeup and report judging ----

void KaldiScoreMatcher::PreWakeupProc(const std::vector<Span>& spans,
                                      const std::vector<PhonemeScore>& scores) {
    if (!IsCdcJudged() || mPreWakeup || !mScoreJudge) {
        return;
    }
    const Word auxiliary{0, false};
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        if (SearchPhonemes(*span, kPreWakeupPhones, scores, auxiliary) >
            mScoreJudge->GetPreWakeupConfThres()) {
            mPreWakeup = true;
            return;
        }
    }
}

bool KaldiScoreMatcher::IsPreWakeupSucc() {
    if (!mPreWakeup || !mScoreJudge) {
        return false;
    }
    if (mPreWakeupCount++ == 0) {
        return true;
    }
    if (static_cast<uint32_t>(mPreWakeupCount) <= mScoreJudge->GetChunkNumTimeout()) {
        return false;
    }
    ResetPreWakeupParam();
    return false;
}

void KaldiScoreMatcher::ResetPreWakeupParam() {
    mPreWakeup = false;
    mPreWakeupCount = 0;
}

void KaldiScoreMatcher::JudgeWithReportParams(bool useFinalThres, const std::vector<Word>& targets,
                                              const std::vector<Span>& spans,
                                              const std::vector<PhonemeScore>& scores) {
    if (!mScoreJudge) {
        return;
    }
    LOGI("JudgeWithReportParams, enter");
    if (!mScoreJudge->IsReportParamsConf()) {
        return;
    }
    mInReportJudge = true;
    mScoreJudge->SetMatchInfo({useFinalThres, false, true});
    if (Candidates candidates; GetMatchedWord(targets, spans, scores, candidates)) {
        MatchedWords reported;
        const int count = CalcMatchedWordsNum(candidates, reported, false);
        mNeedReport = count > 0;
        if (count > 0) {
            mReportWord = reported.back().first;
        }
    }
    mInReportJudge = false;
}

// ---- One chunk ----

int KaldiScoreMatcher::MatchTargetWords(const ScoreMatcherInfo& info, MatchedWords& matched, int* unconfNum) {
    mNeedReport = false;
    mReportWord.clear();
    if (!mResource || !mEngineParams || info.info == nullptr) {
        LOGE("invalid resource params");
        return 0;
    }
    if (!mScoreJudge || info.wordIds == nullptr || info.wordIds->empty()) {
        return 0;
    }
    UpdateLowThres(mLowThresDelay, false);
    UpdateLowThres(mMultimodalLowThresDelay, true);

    matched.clear();
    const std::vector<Word> targets = GetAllTargetWords(*info.wordIds);
    if (targets.empty()) {
        return 0;
    }
    if (ReadPhoneRuns(*info.info) <= 0) {
        return 0;
    }
    const std::vector<Span> spans = SplitSpansByLongSilence(mPhonemeScores);
    if (spans.empty()) {
        return 0;
    }

    mScoreJudge->SetMatchInfo({info.useFinalThres, false, false});
    Candidates candidates;
    if (!GetMatchedWord(targets, spans, mPhonemeScores, candidates)) {
        mScoreJudge->SetMatchInfo({info.useFinalThres, info.lowThresEnabled, false});
        CalcLowThresMatchedWords(info.lowThresEnabled, targets, spans, mPhonemeScores, matched);
        mScoreJudge->SetMatchInfo({});
        PreWakeupProc(spans, mPhonemeScores);
        JudgeWithReportParams(info.useFinalThres, targets, spans, mPhonemeScores);
        return 0;
    }
    if (unconfNum != nullptr) {
        *unconfNum = mUnconfPhoneNum;
    }
    const int count = CalcMatchedWordsNum(candidates, matched, false);
    LOGI("MatchTargetWords:catchedWordsNum:%{public}d", count);
    if (count > 0) {
        mReportWord = matched.back().first;
        mNeedReport = mScenario != SCENARIO_KWS_CDC_HOTWORD;
    } else {
        mScoreJudge->SetMatchInfo({info.useFinalThres, info.lowThresEnabled, false});
        CalcLowThresMatchedWords(info.lowThresEnabled, targets, spans, mPhonemeScores, matched);
    }
    JudgeWithReportParams(info.useFinalThres, targets, spans, mPhonemeScores);
    return count;
}

std::string PhoneScoreText::Format() const {
    return std::to_string(phone) + "," + std::to_string(frames) + "," +
           Utils::StringUtil::Float2String(mean, kScoreTextPrecision);
}

void KaldiScoreMatcher::GetWordsInfo(WordsInfo& info) {
    info.startFrame = mWordStartFrame;
    info.endFrame = mWordEndFrame;
    info.phones = mWordPhones;
    info.scoreTexts = mPhoneScoreTexts;
    info.score = mBestScore;
    mBestScore = 0;
}

}  // namespace AudioEngine::Speech::Asr
