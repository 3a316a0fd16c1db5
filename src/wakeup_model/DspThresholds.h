#pragma once

#include <string>

#include <json/value.h>

#include <murmel/AcousticPrunerWrapper.h>

#include "wakeup_model/DspRecords.h"

namespace AudioEngine::Asr {

// Reads the twelve decoder threshold bytes and the hot-word thresholds of the DSP file into the pruner's
// state: for the low-power model from the text configuration, for the scene models from the domain JSON
// "kws1_domainDict_26.dat". One thread at a time; failures are logged.
class DspThresholds {
public:
    explicit DspThresholds(PrunerState& state);

    // The phrase's number of unconfident phones from the phrase file, under the last wake word or else
    // "default". -1, and logged, when the file gives none, or one that is not a number of the int range:
    // the configuration's number then holds.
    int GetUnconfidentNum(MultiModelType type) const;

    // `unconfidentNum` overrides the text configuration's when it is not -1.
    bool GetConfigResource(const std::string& configPath, MultiModelType type, int unconfidentNum);

private:
    bool ReadTextConfig(const std::string& path, int unconfidentNum);
    void GetDecoderParams(const std::string& line);
    bool GetConfigSentencethres(const std::string& line);
    bool GetCombineJudgeThres(const std::string& line);
    bool GetSecondChanceThres(const std::string& line);
    bool GetAllModelThresConf(MultiModelType type);
    void GetHotwordThrds(const Json::Value& root, MultiModelType type);

    PrunerState& mState;
};

}  // namespace AudioEngine::Asr
