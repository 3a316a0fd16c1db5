// The keyword parameter files.
#include "config/ConfigText.h"
#include "config/LocalAsrEngineParams.h"
#include "config/PositionalValues.h"
#include "config/ScenarioType.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "LocalAsrEngineParams";

constexpr char kParameterSets[] = "AsrParams";

constexpr int kNoRecord = -1;
constexpr int kE2ERecognitionRecord = 8;  // the one update record that keeps "WakeupModeThres"

constexpr Json::ArrayIndex kMaxThresRows = 1000;
constexpr Json::ArrayIndex kThresRowSize = 7;
constexpr Json::ArrayIndex kCloudRowSize = 2;
constexpr Json::ArrayIndex kDynamicThresholdSize = 5;
constexpr Json::ArrayIndex kMaxDecoderInfoSize = 5;
constexpr uint32_t kWakeupStrategyCount = 2;

// The positions of a parameter set. Position 0 is free for a description.
constexpr TextField<LocalAsrEngineParams, int32_t, Json::ArrayIndex> kControlPositions[] = {
    {1, &LocalAsrEngineParams::voice_variance_thres_},   {2, &LocalAsrEngineParams::vad_end_wait_time_ms_},
    {3, &LocalAsrEngineParams::vad_front_wait_time_ms_}, {4, &LocalAsrEngineParams::chunk_length_ms_},
    {5, &LocalAsrEngineParams::skip_noise_ms_},          {6, &LocalAsrEngineParams::reset_decoder_ms_},
    {10, &LocalAsrEngineParams::timeout_thres_ms_},      {11, &LocalAsrEngineParams::sentence_len_thres_},
};
constexpr TextField<ScoreJudgeParams, int32_t, Json::ArrayIndex> kCountPositions[] = {
    {7, &ScoreJudgeParams::repeat_chunk_num_thres_},
    {8, &ScoreJudgeParams::tgt_words_unconf_phone_num_thres_},
    {9, &ScoreJudgeParams::tgt_words_unconf_phone_num_relative_thres_},
};
constexpr Json::ArrayIndex kFirstThresholdPosition = 12;

void LoadJudgePositions(const Json::Value& set, ScoreJudgeParams& judge) {
    ReadAsText(set, kCountPositions, judge);
    Json::ArrayIndex position = kFirstThresholdPosition;
    for (auto threshold : kTargetThresholds) {
        ReadAsText(set[position++], judge.*threshold);
    }
    judge.mDynamicWordConfThres = judge.tgt_words_word_conf_thres_;
}

void LoadExtraThresParams(const Json::Value& root, const char* key, std::vector<HotWordThres>& list) {
    if (!root[kParameterSets].isMember(key)) {
        LOGE("load extra thres params failed, no required key %{public}s", key);
        return;
    }
    const Json::Value& rows = root[kParameterSets][key];
    if (rows.empty() || rows.size() > kMaxThresRows) {
        LOGW("load extra thres params, size is invalid:%{public}d", static_cast<int>(rows.size()));
        return;
    }
    for (const Json::Value& row : rows) {
        if (row.size() < kThresRowSize) {
            LOGE("threshold param size error");
            return;
        }
        list.push_back({row[0].asFloat(), row[1].asFloat(), row[2].asFloat(), row[3].asFloat(),
                        row[4].asFloat(), row[5].asFloat(), row[6].asUInt()});
    }
}

}  // namespace

void LocalAsrEngineParams::LoadKwsParams(const Json::Value& root, int scenario) {
    LoadScenarioSets(root, scenario, [=](Nnet2ConfIndex index) { return GetNnet2ParamKey(scenario, index); });
    LoadNevoAiParamsForKey(root, "ConformerDecoderParams", mConformerConfParams);
    LoadCompositeInfo(root);
    LoadTDNNCloudParams(root);
    LoadE2ECloudParams(root);
    LoadTdnnCustNnetConfig(root);
    LoadStreamConformerConfig(root);
    LoadCloudReportParams(root);
    LoadVadDecoderParams(root);
    LoadDynamicThreshold(root[kParameterSets]);
    if (root.isMember("LongConsonantFrame")) {
        mJudgeParams.long_consonant_frame_num_thres_ =
            static_cast<int32_t>(root["LongConsonantFrame"].asUInt());
    }
    LoadKwsSceneParams(root, scenario, kNoRecord);
}

void LocalAsrEngineParams::UpdateKwsParams(const Json::Value& root, int scenario, int record) {
    LoadScenarioSets(root, scenario,
                     [=](Nnet2ConfIndex index) { return UpdateNnet2ParamKey(scenario, record, index); });
    LoadKwsSceneParams(root, scenario, record);
}

// The four sets whose names depend on the scenario or the update record.
void LocalAsrEngineParams::LoadScenarioSets(const Json::Value& root, int scenario,
                                            const KwsKeyLookup& keyOf) {
    const bool enrolling = scenario == SCENARIO_KWS_ENROLL;
    std::string key = "Enrollment";
    if (!enrolling) {
        key = keyOf(NNET2_PARAM_KEY);
        if (key.empty() || !root[kParameterSets].isMember(key)) {
            key = "Recognition";
        }
    }
    LoadKwsParamsForKey(root, key);
    RefreshReportJudgeParams(scenario);
    LoadEngParamsForKey(root, enrolling ? "EngParams" : keyOf(ENG_PARAM_KEY), keyOf(PHONE_THRES_KEY));
    LoadNevoAiParamsForKey(root, keyOf(E2E_PARAM_KEY), mE2EConfParams);
}

void LocalAsrEngineParams::LoadKwsParamsForKey(const Json::Value& root, const std::string& key) {
    const Json::Value& set = root[kParameterSets][key];
    ReadAsText(set, kControlPositions, *this);
    LoadJudgePositions(set, mJudgeParams);
    ReadAsText(root["GraphCostEnable"], mJudgeParams.mGraphCostEnable);
    LOGI("graph cost config enable: %{public}d", mJudgeParams.mGraphCostEnable);
}

void LocalAsrEngineParams::LoadReportDelta(const Json::Value& parameterSet) {
    ScoreJudgeParams delta;
    LoadJudgePositions(parameterSet, delta);
    const auto lock = LockForWriting();
    mReportDeltaParams = std::move(delta);
}

void LocalAsrEngineParams::RefreshReportJudgeParams(int scenario) {
    if (scenario == SCENARIO_KWS_ENROLL ||
        mReportDeltaParams.repeat_chunk_num_thres_ == ScoreJudgeParams::kUnset) {
        return;
    }
    const bool cloudSwitch = mReportJudgeParams.mCloudSwitch;
    mReportJudgeParams = mJudgeParams + mReportDeltaParams;
    mReportJudgeParams.mCloudSwitch = cloudSwitch;
}

void LocalAsrEngineParams::LoadEngParamsForKey(const Json::Value& root, const std::string& engKey,
                                               const std::string& phoneKey) {
    if (const Json::Value& eng = root[engKey];
        !engKey.empty() && eng.size() == mJudgeParams.mEngParams.size()) {
        mJudgeParams.mEngParams = {eng[0].asFloat(), eng[1].asFloat(), eng[2].asFloat()};
    }
    mJudgeParams.mPhoneThres.clear();
    if (!phoneKey.empty()) {
        for (const Json::Value& row : root[phoneKey]) {
            mJudgeParams.mPhoneThres[row[0].asInt()] = row[1].asFloat();
        }
    }
}

void LocalAsrEngineParams::LoadDynamicThreshold(const Json::Value& sets) {
    if (!sets.isMember("DynamicThreshold")) {
        return;
    }
    const Json::Value& values = sets["DynamicThreshold"];
    mJudgeParams.mDynamicWordConfThres = values[0].asFloat();
    mJudgeParams.mDynamicThres1 = values[1].asFloat();
    mDynamicThresIntervalSec = values[2].asUInt();
    mJudgeParams.mDynamicThres3 = values[3].asFloat();
    mJudgeParams.mDynamicThres4 = values[4].asUInt();
}

void LocalAsrEngineParams::LoadKwsSceneParams(const Json::Value& root, int scenario, int record) {
    mJudgeParams.mModeThres.clear();
    switch (scenario) {
        case SCENARIO_KWS_NORMAL:
            if (record == kNoRecord || record == kE2ERecognitionRecord) {
                LoadExtraThresParams(root, "WakeupModeThres", mJudgeParams.mModeThres);
            }
            break;
        case SCENARIO_KWS_DRV:
            LoadExtraThresParams(root, "DriveModeThres", mJudgeParams.mModeThres);
            break;
        case SCENARIO_KWS_PCOFFICE:
            LoadExtraThresParams(root, "PCModeThres", mJudgeParams.mModeThres);
            break;
        case SCENARIO_KWS_CDC_HOTWORD:
            mJudgeParams.mHotWordsThres.clear();
            LoadExtraThresParams(root, "HotWordsThres", mJudgeParams.mHotWordsThres);
            LoadMultimodalParams(root);
            break;
        default:
            break;
    }
}

void LocalAsrEngineParams::LoadMultimodalParams(const Json::Value& root) {
    mJudgeParams.mMultimodalHotWordsThres.clear();
    const Json::Value& values = root[kParameterSets]["DynamicThreshold_multimodality"];
    if (values.size() >= kDynamicThresholdSize) {
        mJudgeParams.mMultimodalThres = {values[0].asFloat(), values[1].asFloat(), values[3].asFloat(),
                                         values[4].asUInt(), values[2].asUInt()};
        LOGI("load multimodal params");
    }
    LoadExtraThresParams(root, "HotWordsThres_multimodality", mJudgeParams.mMultimodalHotWordsThres);
}

void LocalAsrEngineParams::LoadCompositeInfo(const Json::Value& root) {
    if (!root.isMember("CompositeParam")) {
        LOGW("composite params not exist");
        return;
    }
    const Json::Value& section = root["CompositeParam"];
    mCompositeNum = section.get("CompositeNum", mCompositeNum).asUInt();
    mCompositeWakeupStrategy = section["CompositeWakeupStrategy"].asUInt();
    if (mCompositeWakeupStrategy >= kWakeupStrategyCount) {
        LOGE("composite wakeup strategy is invalid, use default");
        mCompositeWakeupStrategy = 0;
    }
    if (!section.isMember("DecoderInfo")) {
        return;
    }
    mDecoderInfos.clear();
    for (const Json::Value& row : section["DecoderInfo"]) {
        if (row.size() > kMaxDecoderInfoSize) {
            LOGW("LoadCompositeInfo, size is invalid: index-%{public}d %{public}d",
                 static_cast<int>(mDecoderInfos.size()), static_cast<int>(row.size()));
            return;
        }
        mDecoderInfos.push_back(
            {row[0].asInt(), row[1].asInt(), row[2].asInt(), row[3].asInt(), row[4].asBool()});
    }
}

void LocalAsrEngineParams::LoadTDNNCloudParams(const Json::Value& root) {
    if (!mReportJudgeParams.mCloudThres.empty()) {
        return;
    }
    for (const Json::Value& row : root["HotWordsCloudThres"]) {
        if (row.size() < kCloudRowSize) {
            LOGE("cloud threshold param size error");
            return;
        }
        mReportJudgeParams.mCloudThres.push_back({row[0].asFloat(), row[1].asInt()});
    }
}

void LocalAsrEngineParams::LoadE2ECloudParams(const Json::Value& root) {
    if (!mE2ECloudThres.empty()) {
        return;
    }
    for (const Json::Value& row : root["E2EDecoderCloudThres"]) {
        mE2ECloudThres.push_back(row[0].asFloat());
    }
}

void LocalAsrEngineParams::LoadTdnnCustNnetConfig(const Json::Value& root) {
    if (!root.isMember("TdnnCustNnetConfig")) {
        LOGW("TdnnCustNnetConfig not exist");
        return;
    }
    LOGI("Load TdnnCustNnet Config");
    const Json::Value& section = root["TdnnCustNnetConfig"];
    mUseCustNnet = section["UseCustNnet"].asBool();
    if (mUseCustNnet) {
        LoadNevoAiParamsForKey(section, "NnetParams", mTdnnCustNnetParams);
    } else {
        LOGW("tdnn not use customize nnet config");
    }
}

void LocalAsrEngineParams::LoadStreamConformerConfig(const Json::Value& root) {
    if (!root.isMember("StreamConformerConfig")) {
        LOGW("StreamConformerConfig not exist");
        return;
    }
    LOGI("Load Stream Conformer Config");
    const Json::Value& section = root["StreamConformerConfig"];
    mStreamConformerConfig.Load(section);
    LoadNevoAiParamsForKey(section, "NnetParams", mStreamConformerConfig.mNnetParams);
}

void LocalAsrEngineParams::LoadCloudReportParams(const Json::Value& root) {
    if (!root.isMember("CloudReportParams")) {
        LOGW("CloudReportParams not exist");
        return;
    }
    LoadPositionalValues(root["CloudReportParams"], mCloudReportParams.reportWaitWrites);
}

void LocalAsrEngineParams::LoadVadDecoderParams(const Json::Value& root) {
    if (!root.isMember("VadDecoderParams")) {
        LOGW("VadDecoderParams not exist");
        return;
    }
    LOGI("Load Vad Decoder Params");
    const Json::Value& section = root["VadDecoderParams"];
    mVadScoreThres = section["VadScoreThres"].asFloat();
    mFirstRoundCnt = section["FirstRoundCnt"].asInt();
    mFinalRoundCnt = section["FinalRoundCnt"].asInt();
}

void LocalAsrEngineParams::LoadMistakeCmdList(const std::string& path) {
    Json::Value root;
    if (!Utils::StringUtil::ParseJsonFile(path, root)) {
        LOGW("parse mistake cmd list failed");
        return;
    }
    if (!root.isMember("mistake_cmd_word_list")) {
        LOGW("mistake cmd list is not exist");
        return;
    }
    const Json::Value& list = root["mistake_cmd_word_list"];
    if (list.isArray()) {
        if (mMistakeCmdWords.empty()) {
            for (const Json::Value& word : list) {
                mMistakeCmdWords.insert(word.asString());
            }
            LOGI("load mistake cmd word list succ, vec size: %{public}lu", mMistakeCmdWords.size());
        }
    } else if (mMistakeCmdWordsMap.empty()) {
        Utils::JsonUtils::LoadStringKeyArrayValueMap(list, mMistakeCmdWordsMap);
        LOGI("load mistake cmd word list succ, map size: %{public}zu", mMistakeCmdWordsMap.size());
    }
}

}  // namespace AudioEngine::Speech::Asr
