#include "kws/PhoneScoreJudge.h"

#include <cstddef>

namespace AudioEngine::Speech::Asr {
namespace {

// The English phrase's long phone is clipped from this length.
constexpr int kEnglishLongPhoneFrames = 13;

}  // namespace

bool PhoneScoreJudge::GetUserDefinedThres(HotWordThres& thres, const Word& word) const {
    const std::vector<HotWordThres>& rows = mJudgeParams.mModeThres;
    if (word.id < 0 || static_cast<size_t>(word.id) >= rows.size()) {
        return false;
    }
    thres = rows[static_cast<size_t>(word.id)];
    return true;
}

float PhoneScoreJudge::GetConfThres(unsigned wordId, unsigned unconfNum) const {
    float thres = mWordConfThres;
    const std::vector<HotWordThres>& rows = mJudgeParams.mModeThres;
    if (wordId < rows.size()) {
        thres = mInfo.useFinalThres ? rows[wordId].finalWordThres : rows[wordId].wordThres;
    } else if (mInfo.useFinalThres) {
        thres = Active().tgt_words_final_word_conf_thres_;
    } else if (mInfo.useReportParams) {
        thres = mReportJudgeParams.mDynamicWordConfThres;
    }
    // What one and what two unconfident phones add.
    if (unconfNum == 1) {
        thres += mJudgeParams.mEngParams[0];
    } else if (unconfNum == 2) {
        thres += mJudgeParams.mEngParams[1];
    }
    return thres;
}

float PhoneScoreJudge::GetMidConfThres() const {
    return mJudgeParams.mDynamicThres1;
}

bool PhoneScoreJudge::HandleSpecialPhonemes(int frames, int phone) const {
    return IsEnglishLongPhoneOn() && frames >= kEnglishLongPhoneFrames && phone == kEnglishLongPhone;
}

bool PhoneScoreJudge::IsReportParamsConf() const {
    return mReportJudgeParams.repeat_chunk_num_thres_ != ScoreJudgeParams::kUnset;
}

unsigned PhoneScoreJudge::GetUnconfNumThres(const Word& word) const {
    if (!word.isTarget) {
        return static_cast<unsigned>(mJudgeParams.aux_words_unconf_phone_num_thres_);
    }
    if (HotWordThres row; GetUserDefinedThres(row, word)) {
        return row.unconfPhoneNum;
    }
    return static_cast<unsigned>(Active().tgt_words_unconf_phone_num_thres_);
}

}  // namespace AudioEngine::Speech::Asr
