#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decoder/PostProcessor.h"
#include "kws/ScoreJudge.h"

namespace AudioEngine::Speech::Asr {

class KaldiDecoderResource;
class LocalAsrEngineParams;

// One run of equal phones on a best path.
struct PhonemeScore {
    int phone = 0;
    float score = 0;  // the sum of the frames' scores
    int frames = 0;   // frames that carry the phone
};

// What one chunk gives the matcher.
struct ScoreMatcherInfo {
    const PostProcessInfo* info = nullptr;
    const std::vector<int>* wordIds = nullptr;  // the words of the best path
    bool useFinalThres = false;
    bool lowThresEnabled = false;  // also match against the multimodal thresholds
};

// A phone run as its score text tells it.
struct PhoneScoreText {
    int phone = 0;
    int frames = 0;  // from its first frame to the next run, steps without audio included
    float mean = 0;  // score per frame that carries the phone

    // "phone,frames,mean", the mean with two decimals.
    std::string Format() const;
};

// The word that the last best path held.
struct WordsInfo {
    int startFrame = 0;  // of its first phone, within the decoding pass
    int endFrame = 0;    // after its last phone
    std::vector<int> phones;
    std::vector<PhoneScoreText> scoreTexts;  // one per phone run
    float score = 0;                         // the best candidate score since it was last read
};

// (word text, score) of each accepted word.
using MatchedWords = std::vector<std::pair<std::string, float>>;

// Decides, chunk by chunk, whether a target word on the best path is really there: it cuts the path
// into phone runs, splits the voiced part at long silences, finds each pronunciation of the word at
// the end of a voiced span and checks every phone of it, then compares the word's mean score per
// frame with a word threshold. That threshold is lowered some chunks after a near miss and restored
// by UpdateHighConfThres(); the thresholds themselves come from a ScoreJudge.
//
// One per recognition, used on its decoder's thread only. The resource and the parameters must stay
// loaded while it lives.
class KaldiScoreMatcher {
public:
    // The judge's word thresholds start high.
    KaldiScoreMatcher(std::shared_ptr<KaldiDecoderResource> resource,
                      std::shared_ptr<LocalAsrEngineParams> params);

    // The number of target words accepted in this chunk, which `matched` receives; with none, the
    // words of the low-threshold matching if that ran. `unconfNum` receives the unconfident phones of
    // the last word scored.
    int MatchTargetWords(const ScoreMatcherInfo& info, MatchedWords& matched, int* unconfNum);

    // Cuts the path into phone runs. Returns the index of the last run: -1 for none.
    int GetPhonemeScore(const std::vector<PathArc>& path, std::vector<PhonemeScore>& scores);

    // Takes note of each path that the decoder hands on, so that matching, which may skip paths, still cuts
    // only the new end of a path into runs.
    void FollowPath(const PostProcessInfo& info);

    // The word of the last path; its score is handed out once.
    void GetWordsInfo(WordsInfo& info);

    // Whether the last chunk's word should be reported, and its text.
    void NeedReport(bool& need, std::string& word) const {
        need = mNeedReport;
        word = mReportWord;
    }

    // True at the first query after a pre-wakeup, then false until it times out.
    bool IsPreWakeupSucc();
    void ResetPreWakeupParam();

    bool IsLowThresReportSucc() const { return mLowThresMatchedNum > 0; }
    void ResetLowThresReportParam() { mLowThresMatchedNum = 0; }

    void UpdateHighConfThres();
    void UpdateMultimodalHighConfThres();

    bool HasJudge() const { return mScoreJudge != nullptr; }

private:
    using Span = std::vector<int>;  // indices of voiced phone runs
    using Pronunciation = std::vector<int>;
    using Candidates = std::vector<std::pair<int, float>>;  // (word id, score)

    bool GetScoreJudge();
    bool IsCdcJudged() const;
    bool IsSilence(int phone) const;
    bool IsConsonant(int phone) const;
    void CloseSegment(int phone, int start, int end, const std::vector<PhonemeScore>& scores);
    int ReadPhoneRuns(const PostProcessInfo& info);
    void ClearRuns();
    int ScanRuns(const std::vector<PathArc>& path, size_t from, int start, int previous,
                 std::vector<PhonemeScore>& scores);

    std::vector<Span> SplitSpansByLongSilence(const std::vector<PhonemeScore>& scores) const;
    std::vector<Word> GetAllTargetWords(const std::vector<int>& wordIds) const;
    std::vector<Pronunciation> GetWordPhoneList(int wordId) const;
    float GetScoreWithPhoneList(const std::vector<Pronunciation>& pronunciations,
                                const std::vector<Span>& spans, const std::vector<PhonemeScore>& scores,
                                const Word& word);
    float SearchPhonemes(const Span& span, const Pronunciation& pronunciation,
                         const std::vector<PhonemeScore>& scores, const Word& word);
    float MatchWordPhonemes(const Span& span, size_t first, size_t count,
                            const std::vector<PhonemeScore>& scores, const Word& word);
    bool GetMatchedWord(const std::vector<Word>& targets, const std::vector<Span>& spans,
                        const std::vector<PhonemeScore>& scores, Candidates& candidates);
    int CalcMatchedWordsNum(const Candidates& candidates, MatchedWords& matched, bool multimodal);
    void MatchedWordsNumPostProcess(int count, float best, bool multimodal);
    void UpdateLowThres(int& delay, bool multimodal);
    void CalcLowThresMatchedWords(bool lowThresEnabled, const std::vector<Word>& targets,
                                  const std::vector<Span>& spans, const std::vector<PhonemeScore>& scores,
                                  MatchedWords& matched);
    void PreWakeupProc(const std::vector<Span>& spans, const std::vector<PhonemeScore>& scores);
    void JudgeWithReportParams(bool useFinalThres, const std::vector<Word>& targets,
                               const std::vector<Span>& spans, const std::vector<PhonemeScore>& scores);

    std::shared_ptr<KaldiDecoderResource> mResource;
    std::shared_ptr<LocalAsrEngineParams> mEngineParams;
    std::shared_ptr<ScoreJudge> mScoreJudge;
    int mScenario = 0;  // the resource's, when the matcher was made
    int mMaxSilPhoneId = 0;

    // Rebuilt by every segmentation.
    int mWordStartFrame = 0;
    int mWordEndFrame = 0;
    bool mWordStartShifted = false;  // a clipped special phone has moved mWordStartFrame
    std::vector<int> mWordPhones;
    std::vector<PhoneScoreText> mPhoneScoreTexts;
    std::vector<PhonemeScore> mPhonemeScores;

    // What the last segmentation held before an arc, at each run's first arc and every so many arcs within a
    // run, so that a path that shares arcs with the last is cut into runs from the last of these that it
    // shares. The last run then was open and had `score` and `frames`; `start` is its first arc.
    struct ScanPoint {
        size_t arc;
        size_t runs;
        float score;
        int frames;
        int start;
        size_t wordPhones;
        int wordStartFrame;
        int wordEndFrame;
    };
    std::vector<ScanPoint> mScanPoints;
    uint64_t mRunsPath = 0;  // the first mRunsArcs arcs of this path are what mPhonemeScores was made of
    size_t mRunsArcs = 0;

    int mUnconfPhoneNum = 0;
    float mBestScore = 0;
    int mLowThresMatchedNum = 0;
    bool mPreWakeup = false;
    int mPreWakeupCount = 0;
    int mLowThresDelay = -1;  // -1: disarmed
    int mMultimodalLowThresDelay = -1;
    bool mNeedReport = false;
    bool mInReportJudge = false;
    std::string mReportWord;
};

}  // namespace AudioEngine::Speech::Asr
