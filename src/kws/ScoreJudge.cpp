#include "kws/ScoreJudge.h"

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "ScoreJudge";
}  // namespace

float ScoreJudge::GetPhoneThres(unsigned phone, bool consonant, const Word& word) const {
    if (const auto found = mJudgeParams.mPhoneThres.find(static_cast<int32_t>(phone));
        found != mJudgeParams.mPhoneThres.end()) {
        return found->second;
    }
    return consonant ? GetConsonantPhoneme(word) : GetVowelPhoneme(word);
}

float ScoreJudge::GetVowelPhoneme(const Word& word) const {
    if (!word.isTarget) {
        return mJudgeParams.aux_words_vowel_phone_conf_thres_;
    }
    if (HotWordThres row; GetUserDefinedThres(row, word)) {
        return mInfo.useFinalThres ? row.finalVowelThres : row.vowelThres;
    }
    const ScoreJudgeParams& params = Active();
    return mInfo.useFinalThres ? params.tgt_words_final_vowel_phone_conf_thres_
                               : params.tgt_words_vowel_phone_conf_thres_;
}

float ScoreJudge::GetConsonantPhoneme(const Word& word) const {
    if (!word.isTarget) {
        return mJudgeParams.aux_words_consonant_phone_conf_thres_;
    }
    if (HotWordThres row; GetUserDefinedThres(row, word)) {
        return mInfo.useFinalThres ? row.finalConsonantThres : row.consonantThres;
    }
    const ScoreJudgeParams& params = Active();
    return mInfo.useFinalThres ? params.tgt_words_final_consonant_phone_conf_thres_
                               : params.tgt_words_consonant_phone_conf_thres_;
}

int ScoreJudge::GetUnconfNumThresRelative(const Word& word) const {
    return word.isTarget ? Active().tgt_words_unconf_phone_num_relative_thres_
                         : mJudgeParams.aux_words_unconf_phone_num_relative_thres_;
}

bool ScoreJudge::IsPhoneFrameInValid(bool consonant, int frames, int phone) const {
    const int limit = mJudgeParams.long_consonant_frame_num_thres_;
    if (!consonant || frames <= limit || (IsEnglishLongPhoneOn() && phone == kEnglishLongPhone)) {
        return false;
    }
    LOGI("long consonant mismatch(%{public}d/%{public}u)", frames, static_cast<unsigned>(limit));
    return true;
}

}  // namespace AudioEngine::Speech::Asr
