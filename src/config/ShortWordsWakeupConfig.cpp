#include "config/ShortWordsWakeupConfig.h"

#include <json/value.h>

#include "config/PositionalValues.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "LocalAsrEngineParams";

using Utils::JsonUtils;

void WarnIfMissing(const Json::Value& section, const char* key) {
    if (!section.isMember(key)) {
        LOGW("%{public}s not exist", key);
    }
}

void LoadShortWordsParams(const Json::Value& section, ShortWordsParams& p) {
    WarnIfMissing(section, "ShortWordsParams");
    LoadPositionalValues(section["ShortWordsParams"], p.enable, p.minEmitCount, p.beginWindow, p.spanLimit,
                         p.beginProbThres, p.beginEnergyThres, p.oneShotProbThres, p.oneShotEnergyThres,
                         p.leadMarginMs, p.tailMarginMs, p.interceptEnable);
}

void LoadShortWordsBlackList(const Json::Value& section, const char* key, std::vector<std::string>& list) {
    WarnIfMissing(section, key);
    JsonUtils::Load1DVectorData(section, key, list);
}

void LoadShortWordsThres(const Json::Value& section, const char* key, std::vector<float>& thresholds) {
    JsonUtils::Load1DVectorData(section, key, thresholds);
    if (thresholds.empty()) {
        LOGW("%{public}s not exist", key);
    }
}

}  // namespace

void ShortWordsWakeupConfig::Load(const Json::Value& section) {
    LoadShortWordsParams(section, mShortWordsParams);
    LoadShortWordsBlackList(section, "ShortWordsPartialMatchBlackList", mPartialMatchBlackList);
    LoadShortWordsBlackList(section, "ShortWordsTotalMatchBlackList", mTotalMatchBlackList);
    LoadShortWordsThres(section, "ShortWordsWakeupThres", mWakeupThres);
    LoadShortWordsThres(section, "ShortWordsEnergyThres", mEnergyThres);
    WarnIfMissing(section, "ShortWordsMapCfg");
    JsonUtils::LoadStringKeyArrayValueMap(section["ShortWordsMapCfg"], mShortWordsMapCfg);
    JsonUtils::Load1DVectorData(section, "ShortWordsRejudgeSpecificWords", mRejudgeSpecificWords);
    JsonUtils::Load2DVectorData(section, "ShortWordsBlackListWordsThres", mBlackListWordsThres);
    JsonUtils::Load2DVectorData(section, "ShortWordsBlackListEnergyThres", mBlackListEnergyThres);
    JsonUtils::Load2DVectorData(section, "ShortWordsEnergyCalcParams", mEnergyCalcParams);
}

}  // namespace AudioEngine::Speech::Asr
