#pragma once

#include "config/ScoreJudgeParams.h"

namespace AudioEngine::Speech::Asr {

// A word being verified. The pre-wakeup check judges the auxiliary word {0, false}.
struct Word {
    int id = 0;  // in the graph's word table
    bool isTarget = false;
};

// Which thresholds the next questions concern.
struct MatchExtraInfo {
    bool useFinalThres = false;       // the utterance has ended
    bool useMultimodalThres = false;  // the low-threshold report
    bool useReportParams = false;     // the thresholds for reporting audio
};

// Answers the threshold questions of phone-level verification. A judge refers to two parameter
// records of the engine's configuration, the judge parameters and the report judge parameters, which
// must outlive it; changes to them act on the next question. The current word thresholds are the
// judge's own: they start at 0, and only the Update and Adjust calls move them.
//
// The subclasses differ in where word thresholds and per-word rows come from. One thread at a time.
class ScoreJudge {
public:
    ScoreJudge(const ScoreJudgeParams& judgeParams, const ScoreJudgeParams& reportJudgeParams)
        : mJudgeParams(judgeParams), mReportJudgeParams(reportJudgeParams) {}
    virtual ~ScoreJudge() = default;
    ScoreJudge(const ScoreJudge&) = delete;
    ScoreJudge& operator=(const ScoreJudge&) = delete;

    // How many unconfident phones the word may have.
    virtual unsigned GetUnconfNumThres(const Word& word) const = 0;

    // What the word's score must exceed, given its number of unconfident phones.
    virtual float GetConfThres(unsigned wordId, unsigned unconfNum) const = 0;

    // A best score above this, though not accepted, arms the lowering of the word threshold.
    virtual float GetMidConfThres() const = 0;

    // Whether a phone is so long that its score is rescaled to 10 frames.
    virtual bool HandleSpecialPhonemes(int frames, int phone) const = 0;

    // Whether report judging is configured at all.
    virtual bool IsReportParamsConf() const = 0;

    // The word's own row of thresholds, if the configuration has one.
    virtual bool GetUserDefinedThres(HotWordThres& thres, const Word& word) const = 0;

    void SetMatchInfo(const MatchExtraInfo& info) { mInfo = info; }

    void UpdateHighConfThres() { mWordConfThres = mJudgeParams.mDynamicWordConfThres; }
    void UpdateMultimodalHighConfThres() {
        mMultimodalWordConfThres = mJudgeParams.mMultimodalThres.highConfThres;
    }
    void AdjustToLowThres() { mWordConfThres = mJudgeParams.tgt_words_word_conf_thres_; }
    void AdjustMultimodalToLowThres() { mMultimodalWordConfThres = mJudgeParams.tgt_words_word_conf_thres_; }

    // A phone's own threshold if the configuration lists the phone; else the word's consonant or
    // vowel threshold.
    float GetPhoneThres(unsigned phone, bool consonant, const Word& word) const;
    float GetVowelPhoneme(const Word& word) const;
    float GetConsonantPhoneme(const Word& word) const;

    int GetShortPhoneFrameNum() const { return mJudgeParams.short_ph_frame_num_thres_; }
    int GetLongSilBtwWords() const { return mJudgeParams.long_sil_btw_words_frame_num_thres_; }
    int GetUnconfNumThresRelative(const Word& word) const;

    // True, and logged, for a consonant longer than the configured limit. The English phrase's long
    // phone is exempt when its special treatment is on.
    bool IsPhoneFrameInValid(bool consonant, int frames, int phone) const;

    float GetPreWakeupConfThres() const { return mJudgeParams.mDynamicThres3; }
    uint32_t GetChunkNumTimeout() const { return mJudgeParams.mDynamicThres4; }

protected:
    // The English phrase's long phone, and whether its special treatment is on.
    static constexpr int kEnglishLongPhone = 71;
    bool IsEnglishLongPhoneOn() const { return mJudgeParams.mEngParams[2] > 0; }

    // The report parameters while they are asked about, else the judge parameters.
    const ScoreJudgeParams& Active() const {
        return mInfo.useReportParams ? mReportJudgeParams : mJudgeParams;
    }

    const ScoreJudgeParams& mJudgeParams;
    const ScoreJudgeParams& mReportJudgeParams;
    MatchExtraInfo mInfo;
    float mWordConfThres = 0;
    float mMultimodalWordConfThres = 0;
};

}  // namespace AudioEngine::Speech::Asr
