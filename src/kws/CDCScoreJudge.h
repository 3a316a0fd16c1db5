#pragma once

#include "kws/ScoreJudge.h"

namespace AudioEngine::Speech::Asr {

// The judge of the multi-channel scenarios: hot-word rows, the low-threshold report's own
// thresholds, and for reporting a cloud row per word.
class CDCScoreJudge : public ScoreJudge {
public:
    using ScoreJudge::ScoreJudge;

    unsigned GetUnconfNumThres(const Word& word) const override;
    float GetConfThres(unsigned wordId, unsigned unconfNum) const override;
    float GetMidConfThres() const override;
    bool HandleSpecialPhonemes(int frames, int phone) const override;
    bool IsReportParamsConf() const override;

    // A word beyond the last row takes the last row.
    bool GetUserDefinedThres(HotWordThres& thres, const Word& word) const override;

private:
    // The cloud row of a word while reporting is judged and rows exist.
    const TDNNCloudThres* CloudRow(unsigned wordId) const;
};

}  // namespace AudioEngine::Speech::Asr
