// The descriptions of neural models in the keyword parameter file.
#include <algorithm>

#include "config/ConfigText.h"
#include "config/LocalAsrEngineParams.h"
#include "config/PositionalValues.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "LocalAsrEngineParams";

constexpr int32_t kLanguageEnglish = 1;
constexpr int32_t kMaxComputeType = 5;
constexpr int32_t kDefaultOutDimension = 3;
constexpr uint32_t kDefaultDimension = 40;
constexpr uint32_t kDefaultLastStateSize = 300;
constexpr uint32_t kMaxLastStateSize = 1000;
constexpr Json::ArrayIndex kMaxTensors = 100;
constexpr Json::ArrayIndex kOutConfigRowSize = 4;

bool IsValidTensorCount(const Json::Value& names) {
    return !names.empty() && names.size() <= kMaxTensors;
}

std::vector<std::string> ToTexts(const Json::Value& array) {
    std::vector<std::string> texts;
    for (const Json::Value& element : array) {
        texts.push_back(element.asString());
    }
    return texts;
}

bool LoadTensorNames(const Json::Value& set, NevoAiConfParams& conf) {
    conf.mInputTensorNames.clear();
    conf.mOutputTensorNames.clear();
    if (!set.isMember("inputTensorNames") || !set.isMember("outputTensorNames")) {
        conf.mInputTensorNames.push_back(set.get("inputTensorName", "fingerprint_input").asString());
        conf.mOutputTensorNames.push_back(set.get("outputTensorName", "TCResNet14/squeeze_logit").asString());
        return true;
    }
    const Json::Value& inputs = set["inputTensorNames"];
    const Json::Value& outputs = set["outputTensorNames"];
    if (!IsValidTensorCount(inputs) || !IsValidTensorCount(outputs)) {
        LOGE("load tensor name params, size is invalid, inputSize:%{public}d, outputSize:%{public}d",
             static_cast<int>(inputs.size()), static_cast<int>(outputs.size()));
        return false;
    }
    conf.mInputTensorNames = ToTexts(inputs);
    conf.mOutputTensorNames = ToTexts(outputs);
    return true;
}

void LoadDecryptConfig(const Json::Value& set, DecryptConfig& config) {
    if (!set.isMember("DecryptConfig")) {
        LOGW("decrypt config not exist");
        return;
    }
    LoadPositionalValues(set["DecryptConfig"], config.enable, config.decryptType);
    LOGI("decrypt config, %{public}d, %{public}u", config.enable, config.decryptType);
}

}  // namespace

void LocalAsrEngineParams::InitE2EDecoderParams() {
    mE2EConfParams.mInitType = 1;
    mE2EConfParams.mComputeAsyn = true;
    mE2EConfParams.mModelName = "kws2_acousticsModel4.pb";
    mE2EConfParams.mModelId = "kws2_acousticsModel4";
    mE2EConfParams.mOutDimension = kDefaultOutDimension;
    mE2EConfParams.mScoreThres = 0.85;
    mE2EConfParams.mDimension = kDefaultDimension;
    ConfNevoAiOutJudge(Json::Value(), mE2EConfParams);
}

void LocalAsrEngineParams::LoadNevoAiParamsForKey(const Json::Value& root, const std::string& key,
                                                  NevoAiConfParams& conf) const {
    if (key.empty() || !root.isMember(key)) {
        return;
    }
    const Json::Value& set = root[key];
    const int32_t computeType = set["E2ENpuComputeType"].asInt();
    conf.mComputeType = computeType >= 0 && computeType <= kMaxComputeType ? computeType : 0;
    conf.mInitType = set["E2ENpuInitType"].asInt();
    conf.mImplementorType = set["NpuImplementorType"].asInt();
    ReadAsText(set.get("E2ENpuLoadAsyn", "true"), conf.mLoadAsyn);
    ReadAsText(set["E2ENpuComputeAsyn"], conf.mComputeAsyn);
    conf.mModelName = set["E2ENpuModelName"].asString();
    conf.mModelId = set["E2ENpuModelId"].asString();
    conf.mScoreThres = set["E2EScoreThres"].asFloat();
    conf.mOutDimension = set.get("E2EOutDimension", kDefaultOutDimension).asInt();
    ConfNevoAiOutJudge(set, conf);
    if (!LoadTensorNames(set, conf)) {
        return;
    }
    conf.mNum = set["Num"].asInt();
    conf.mDimension = set.get("Dimension", kDefaultDimension).asUInt();
    conf.mLastStateSize =
        std::min(set.get("LastStateSize", kDefaultLastStateSize).asUInt(), kMaxLastStateSize);
    conf.mModelType = set["ModelType"].asUInt();
    conf.mTfModelType = set["TfModelType"].asUInt();
    conf.mLibraryPath = set.get("E2ENpuLibraryPath", "/system/lib64/libE2E.so").asString();
    LoadDecryptConfig(set, conf.mDecryptConfig);
}

void LocalAsrEngineParams::ConfNevoAiOutJudge(const Json::Value& set, NevoAiConfParams& conf) const {
    if (set.isMember("OutConfig")) {
        conf.mOutJudges.clear();
        for (const Json::Value& row : set["OutConfig"]) {
            if (row.size() != kOutConfigRowSize) {
                break;
            }
            conf.mOutJudges.push_back(
                {row[0].asInt(), row[1].asString(), row[2].asString(), row[3].asDouble()});
        }
        conf.mOutDimension = static_cast<int32_t>(conf.mOutJudges.size());
        return;
    }
    const bool english = mLanguageType == kLanguageEnglish;
    const char* word = english ? kEnglishWakeWord : kDefaultWakeWord;
    const char* pinyin = english ? kEnglishWakeWord : kDefaultWakePinyin;
    if (conf.mOutDimension == kDefaultOutDimension) {
        conf.mOutJudges = {{0, word, pinyin, conf.mScoreThres}, {1, "", "", 0}, {2, "", "", 0}};
    } else {
        conf.mOutJudges = {{0, "", "", conf.mScoreThres}, {1, word, pinyin, conf.mScoreThres}};
    }
}

}  // namespace AudioEngine::Speech::Asr
