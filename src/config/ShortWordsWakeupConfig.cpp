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
    if (!section.isMember("ShortWordsParams")) {
        LOGW("ShortWordsParams not exist");
    }
    LoadPositionalValues(section["ShortWordsParams"], p.enable, p.minEmitCount, p.beginWindow, p.spanLimit,
                         p.beginProbThres, p.beginEnergyThres, p.oneShotProbThres, p.oneShotEnergyThres,
                         p.leadMarginMs, p.tailMarginMs, p.interceptEnable);
}

void LoadShortWordsBlackList(const Json::Value& section, const char* key, std::vector<std::string>& list) {
    WarnIfMissing(section, key);
    JsonUtils::Load1DVectorData(section, key, list);
}

void LoadShortWordsThres(const Json::Value& section, std::vector<float>& wakeup, std::vector<float>& energy) {
    JsonUtils::Load1DVectorData(section, "ShortWordsWakeupThres", wakeup);
    if (wakeup.empty()) {
        LOGW("ShortWordsWakeupThres not exist");
    }
    JsonUtils::Load1DVectorData(section, "ShortWordsEnergyThres", energy);
    if (energy.empty()) {
        LOGW("ShortWordsEnergyThres not exist");
    }
}

void LoadShortWordsMapCfg(const Json::Value& section, WordKeysMap& map) {
    if (!section.isMember("ShortWordsMapCfg")) {
        LOGW("ShortWordsMapCfg not exist");
    }
    JsonUtils::LoadStringKeyArrayValueMap(section["ShortWordsMapCfg"], map);
}

}  // namespace

void ShortWordsWakeupConfig::Load(const Json::Value& section) {
    LoadShortWordsParams(section, mShortWordsParams);
    LoadShortWordsBlackList(section, "ShortWordsPartialMatchBlackList", mPartialMatchBlackList);
    LoadShortWordsBlackList(section, "ShortWordsTotalMatchBlackList", mTotalMatchBlackList);
    LoadShortWordsThres(section, mWakeupThres, mEnergyThres);
    LoadShortWordsMapCfg(section, mShortWordsMapCfg);
    JsonUtils::Load1DVectorData(section, "ShortWordsRejudgeSpecificWords", mRejudgeSpecificWords);
    JsonUtils::Load2DVectorData(section, "ShortWordsBlackListWordsThres", mBlackListWordsThres);
    JsonUtils::Load2DVectorData(section, "ShortWordsBlackListEnergyThres", mBlackListEnergyThres);
    JsonUtils::Load2DVectorData(section, "ShortWordsEnergyCalcParams", mEnergyCalcParams);
}

}  // namespace AudioEngine::Speech::Asr
