#pragma once

#include "kws/ScoreJudge.h"

namespace AudioEngine::Speech::Asr {

// The judge of the single-channel scenarios: a mode row per word, and word thresholds that rise
// with one or two unconfident phones.
class PhoneScoreJudge : public ScoreJudge {
public:
    using ScoreJudge::ScoreJudge;

    unsigned GetUnconfNumThres(const Word& word) const override;
    float GetConfThres(unsigned wordId, unsigned unconfNum) const override;
    float GetMidConfThres() const override;
    bool HandleSpecialPhonemes(int frames, int phone) const override;

    // Once the report parameters have been built.
    bool IsReportParamsConf() const override;

    // A word beyond the last row has none.
    bool GetUserDefinedThres(HotWordThres& thres, const Word& word) const override;
};

}  // namespace AudioEngine::Speech::Asr
