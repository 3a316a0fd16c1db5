#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace AudioEngine::Speech::Asr {

// The thresholds of one word, in the order of its configuration row.
struct HotWordThres {
    float vowelThres = 0;
    float consonantThres = 0;
    float wordThres = 0;
    float finalVowelThres = 0;
    float finalConsonantThres = 0;
    float finalWordThres = 0;
    uint32_t unconfPhoneNum = 0;
};

// What a word must reach for its audio to be reported.
struct TDNNCloudThres {
    static constexpr float kUnset = 1000000;  // as a wordThres: use the general report threshold

    float wordThres = 0;
    int32_t unconfPhoneNum = 0;
};

// "DynamicThreshold_multimodality": the dynamic thresholds of the low-threshold report.
struct MultimodalThres {
    float highConfThres = 0;
    float midConfThres = 0;
    float preWakeupConfThres = 0;
    uint32_t preWakeupChunkTimeout = 0;
    uint32_t intervalSec = 0;  // between two restorations of the high threshold
};

// The thresholds by which a word is verified phone by phone. Members that end in an underscore are named
// after their configuration keys. A new record is all zero; LocalAsrEngineParams gives the defaults.
struct ScoreJudgeParams {
    // As repeat_chunk_num_thres_: the record has not been filled.
    static constexpr int32_t kUnset = -1;

    // Sums the repeat count and the target-word counts and thresholds, and makes the summed word threshold
    // the high one too. Everything else is zero or empty in the result.
    ScoreJudgeParams operator+(const ScoreJudgeParams& other) const;

    int32_t repeat_chunk_num_thres_ = 0;
    int32_t tgt_words_unconf_phone_num_thres_ = 0;
    int32_t tgt_words_unconf_phone_num_relative_thres_ = 0;
    float tgt_words_word_conf_thres_ = 0;  // the low word threshold
    float tgt_words_vowel_phone_conf_thres_ = 0;
    float tgt_words_consonant_phone_conf_thres_ = 0;
    float tgt_words_final_word_conf_thres_ = 0;
    float tgt_words_final_vowel_phone_conf_thres_ = 0;
    float tgt_words_final_consonant_phone_conf_thres_ = 0;
    int32_t aux_words_unconf_phone_num_thres_ = 0;
    int32_t aux_words_unconf_phone_num_relative_thres_ = 0;
    float aux_words_word_conf_thres_ = 0;
    float aux_words_vowel_phone_conf_thres_ = 0;
    float aux_words_consonant_phone_conf_thres_ = 0;
    float results_select_conf_gap_thres_ = 0;
    int32_t short_ph_frame_num_thres_ = 0;
    int32_t long_consonant_frame_num_thres_ = 0;
    int32_t long_sil_btw_words_frame_num_thres_ = 0;

    // Positions 0, 1, 3 and 4 of "DynamicThreshold".
    float mDynamicWordConfThres = 0;  // the high word threshold
    float mDynamicThres1 = 0;         // the mid threshold
    float mDynamicThres3 = 0;         // the pre-wakeup threshold
    uint32_t mDynamicThres4 = 0;      // the pre-wakeup time-out, in chunks

    // What one and what two unconfident phones add to the word threshold; then a value that, above 0, turns
    // on the special treatment of the English phrase's long phone.
    std::array<float, 3> mEngParams{};
    std::map<int32_t, float> mPhoneThres;  // by phone id
    std::vector<HotWordThres> mModeThres;  // this list and those below: by word id
    std::vector<HotWordThres> mHotWordsThres;
    MultimodalThres mMultimodalThres;
    std::vector<HotWordThres> mMultimodalHotWordsThres;
    bool mGraphCostEnable = false;

    // Used only in the report parameters.
    std::vector<TDNNCloudThres> mCloudThres;
    bool mCloudSwitch = false;  // the host's "CloudSwitch"
};

// The six thresholds of a target word, in the order in which parameter sets and requests list them.
inline constexpr float ScoreJudgeParams::*kTargetThresholds[] = {
    &ScoreJudgeParams::tgt_words_word_conf_thres_,
    &ScoreJudgeParams::tgt_words_vowel_phone_conf_thres_,
    &ScoreJudgeParams::tgt_words_consonant_phone_conf_thres_,
    &ScoreJudgeParams::tgt_words_final_word_conf_thres_,
    &ScoreJudgeParams::tgt_words_final_vowel_phone_conf_thres_,
    &ScoreJudgeParams::tgt_words_final_consonant_phone_conf_thres_,
};

}  // namespace AudioEngine::Speech::Asr
