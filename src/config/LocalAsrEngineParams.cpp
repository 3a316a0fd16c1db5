// The defaults, the choice of file, and "config.json".
#include "config/LocalAsrEngineParams.h"

#include "config/ConfigText.h"
#include "config/ScenarioType.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "LocalAsrEngineParams";

constexpr int32_t kDefaultLongHotwordsThres = 4;

using Params = LocalAsrEngineParams;

// The keys of "config.json" are the names of the members that they fill.
#define FIELD(Record, name) \
    { #name, &Record::name }

constexpr TextField<ScoreJudgeParams, int32_t> kJudgeCounts[] = {
    FIELD(ScoreJudgeParams, repeat_chunk_num_thres_),
    FIELD(ScoreJudgeParams, tgt_words_unconf_phone_num_thres_),
    FIELD(ScoreJudgeParams, tgt_words_unconf_phone_num_relative_thres_),
    FIELD(ScoreJudgeParams, aux_words_unconf_phone_num_thres_),
    FIELD(ScoreJudgeParams, aux_words_unconf_phone_num_relative_thres_),
    FIELD(ScoreJudgeParams, short_ph_frame_num_thres_),
    FIELD(ScoreJudgeParams, long_consonant_frame_num_thres_),
    FIELD(ScoreJudgeParams, long_sil_btw_words_frame_num_thres_),
};

constexpr TextField<ScoreJudgeParams, float> kJudgeThresholds[] = {
    FIELD(ScoreJudgeParams, tgt_words_word_conf_thres_),
    FIELD(ScoreJudgeParams, tgt_words_vowel_phone_conf_thres_),
    FIELD(ScoreJudgeParams, tgt_words_consonant_phone_conf_thres_),
    FIELD(ScoreJudgeParams, tgt_words_final_word_conf_thres_),
    FIELD(ScoreJudgeParams, tgt_words_final_vowel_phone_conf_thres_),
    FIELD(ScoreJudgeParams, tgt_words_final_consonant_phone_conf_thres_),
    FIELD(ScoreJudgeParams, aux_words_word_conf_thres_),
    FIELD(ScoreJudgeParams, aux_words_vowel_phone_conf_thres_),
    FIELD(ScoreJudgeParams, aux_words_consonant_phone_conf_thres_),
    FIELD(ScoreJudgeParams, results_select_conf_gap_thres_),
};

constexpr TextField<Params, int32_t> kEngineControl[] = {
    FIELD(Params, vad_front_wait_time_ms_),  FIELD(Params, vad_end_wait_time_ms_),
    FIELD(Params, vad_end_wait_time_ms_vui), FIELD(Params, vad_short_voice_frame_length_ms_),
    FIELD(Params, chunk_length_ms_),         FIELD(Params, reset_decoder_ms_),
    FIELD(Params, skip_noise_ms_),           FIELD(Params, timeout_thres_ms_),
    FIELD(Params, sentence_len_thres_),      FIELD(Params, new_words_wait_time_ms_),
    FIELD(Params, long_hotwords_thres_),
};

constexpr TextField<Params, int16_t> kVadParams[] = {
    FIELD(Params, curr_ave_amp_thd), FIELD(Params, smooth_amp_thd), FIELD(Params, smooth_update_thd),
    FIELD(Params, smooth_frm_alpha), FIELD(Params, curr_frm_alpha), FIELD(Params, beta),
    FIELD(Params, arti_speech_thd_), FIELD(Params, chop_num_thd_),  FIELD(Params, block_vad_enable_),
};

constexpr TextField<Params, bool> kFstMakerParams[] = {
    FIELD(Params, conv2pinyin_enable_),      FIELD(Params, tgt_words_add_backoff),
    FIELD(Params, aux_words_add_backoff),    FIELD(Params, tgt_words_insert_silence),
    FIELD(Params, aux_words_insert_silence), FIELD(Params, tgt_words_is_usr),
    FIELD(Params, aux_words_is_usr),
};

constexpr TextField<Params, float> kCallAnswerParams[] = {
    FIELD(Params, phone_answer_thres_),   FIELD(Params, hang_up_thres_),
    FIELD(Params, speaker_answer_thres_), FIELD(Params, tv_answer_thres_),
    FIELD(Params, tablet_answer_thres_),  FIELD(Params, voice_answer_thres_),
    FIELD(Params, pad_answer_thres_),     FIELD(Params, smart_screen_answer_thres_),
    FIELD(Params, mobile_answer_thres_),
};

#undef FIELD

bool ReadConfigFile(const std::string& path, Json::Value& root) {
    std::string text;
    if (!Utils::FileUtil::ReadFile(path, text)) {
        LOGE("cannot open json file");
        return false;
    }
    if (!Utils::StringUtil::ParseJsonStr(text, root)) {
        LOGE("parse json fail");
        return false;
    }
    return true;
}

}  // namespace

LocalAsrEngineParams::LocalAsrEngineParams() {
    InitJudgeParams();
    InitE2EDecoderParams();
}

void LocalAsrEngineParams::InitJudgeParams() {
    ScoreJudgeParams& judge = mJudgeParams;
    judge.repeat_chunk_num_thres_ = 1;
    judge.tgt_words_unconf_phone_num_relative_thres_ = 1;
    judge.tgt_words_word_conf_thres_ = 0.3F;
    judge.tgt_words_vowel_phone_conf_thres_ = 0.03F;
    judge.tgt_words_consonant_phone_conf_thres_ = -0.1F;
    judge.tgt_words_final_word_conf_thres_ = 0.38F;
    judge.tgt_words_final_vowel_phone_conf_thres_ = 0.1F;
    judge.aux_words_unconf_phone_num_relative_thres_ = 1;
    judge.aux_words_word_conf_thres_ = 0.23F;
    judge.aux_words_vowel_phone_conf_thres_ = -0.12F;
    judge.aux_words_consonant_phone_conf_thres_ = -0.15F;
    judge.results_select_conf_gap_thres_ = 0.15F;
    judge.short_ph_frame_num_thres_ = 3;
    judge.long_consonant_frame_num_thres_ = 50;
    judge.long_sil_btw_words_frame_num_thres_ = 100;
    judge.mDynamicWordConfThres = 0.3F;
    judge.mDynamicThres1 = 0.3F;
    judge.mDynamicThres3 = 0.03F;
    judge.mDynamicThres4 = 4;
    judge.mMultimodalThres = {0.27F, 0.27F, 0.27F, 4, 20};

    mReportJudgeParams.repeat_chunk_num_thres_ = ScoreJudgeParams::kUnset;
    mReportDeltaParams.repeat_chunk_num_thres_ = ScoreJudgeParams::kUnset;
}

std::string LocalAsrEngineParams::GetConfigFilePath(int scenario, const std::string& resPath,
                                                    bool userDefined) {
    if (IsLvcsrScenario(scenario)) {
        return resPath + kLargeVocabConfigFile;
    }
    if (IsKwsScenario(scenario)) {
        return resPath + (userDefined ? kWakeupUserConfigFile : kWakeupConfigFile);
    }
    return resPath + kFstDir + GetScenarioFolder(scenario) + kConfigFile;
}

bool LocalAsrEngineParams::LoadParams(int scenario, const std::string& resPath, bool userDefined) {
    Json::Value root;
    if (!ReadConfigFile(GetConfigFilePath(scenario, resPath, userDefined), root)) {
        return false;
    }
    const auto lock = LockForWriting();
    // A value of the wrong type, such as an array where a section belongs, makes jsoncpp throw. The
    // sets read before it stay loaded.
    try {
        if (IsKwsScenario(scenario)) {
            LoadKwsParams(root, scenario);
            LoadMistakeCmdList(resPath + kWakeupConfig2File);
        } else {
            LoadEngineConfig(root);
        }
    } catch (const Json::Exception& error) {
        LOGE("config value of a wrong type: %{public}s", error.what());
        return false;
    }
    return true;
}

bool LocalAsrEngineParams::UpdateParams(int scenario, int record, const std::string& resPath,
                                        bool userDefined) {
    Json::Value root;
    if (!IsKwsScenario(scenario) ||
        !ReadConfigFile(GetConfigFilePath(scenario, resPath, userDefined), root)) {
        return false;
    }
    const auto lock = LockForWriting();
    try {
        UpdateKwsParams(root, scenario, record);
    } catch (const Json::Exception& error) {
        LOGE("config value of a wrong type: %{public}s", error.what());
        return false;
    }
    return true;
}

void LocalAsrEngineParams::LoadEngineConfig(const Json::Value& root) {
    const Json::Value& sections = root["AsrEngineParams"];

    const Json::Value& judge = sections["JudgeThreshold"];
    ReadAsText(judge, kJudgeCounts, mJudgeParams);
    ReadAsText(judge, kJudgeThresholds, mJudgeParams);

    const Json::Value& control = sections["EngineControl"];
    ReadAsText(control, kEngineControl, *this);
    ReadAsText(control["support_long_voice"], support_long_voice);
    if (long_hotwords_thres_ == 0) {
        long_hotwords_thres_ = kDefaultLongHotwordsThres;
    }

    const Json::Value& vad = sections["VadParams"];
    ReadAsText(vad["voice_variance_thres_"], voice_variance_thres_);
    ReadAsText(vad, kVadParams, *this);

    ReadAsText(sections["FstMakerParams"], kFstMakerParams, *this);

    if (sections.isMember("CallAnswerParams")) {
        LOGI("load call answer params");
        ReadAsText(sections["CallAnswerParams"], kCallAnswerParams, *this);
    }
}

}  // namespace AudioEngine::Speech::Asr
