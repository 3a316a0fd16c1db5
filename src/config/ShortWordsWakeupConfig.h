#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/forwards.h>

namespace AudioEngine::Speech::Asr {

// From a word as it is displayed to the keys (sequences of units) that stand for it.
using WordKeysMap = std::map<std::string, std::vector<std::string>>;

// The array "ShortWordsParams", in order.
struct ShortWordsParams {
    bool enable = false;
    uint32_t minEmitCount = 2;
    int32_t beginWindow = 50;
    int32_t spanLimit = 50;
    float beginProbThres = 0.5F;
    float beginEnergyThres = 17.5F;
    float oneShotProbThres = 0.5F;
    float oneShotEnergyThres = 17.0F;
    int32_t leadMarginMs = 200;
    int32_t tailMarginMs = 100;
    bool interceptEnable = false;
};

// When the conformer decoder accepts a short wake word.
struct ShortWordsWakeupConfig {
    // Reads the "ShortWordsWakeupConfig" object. What it does not name keeps its value.
    void Load(const Json::Value& section);

    ShortWordsParams mShortWordsParams;
    WordKeysMap mShortWordsMapCfg;
    std::vector<std::string> mPartialMatchBlackList;
    std::vector<std::string> mTotalMatchBlackList;
    std::vector<float> mWakeupThres;
    std::vector<float> mEnergyThres;
    std::vector<std::vector<int32_t>> mEnergyCalcParams;
    std::vector<std::vector<float>> mBlackListWordsThres;
    std::vector<std::vector<float>> mBlackListEnergyThres;
    std::vector<std::string> mRejudgeSpecificWords;
};

}  // namespace AudioEngine::Speech::Asr
