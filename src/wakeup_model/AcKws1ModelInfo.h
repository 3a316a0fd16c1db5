#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include <murmel/AcousticPrunerWrapper.h>

#include "wakeup_model/DspRecords.h"

namespace AudioEngine::Asr {

class DspFile;

// Fills the description of the keyword network from built-in defaults and the model JSON
// "kws1_domainDict_27.dat", sizes its tables, and writes three blocks of the DSP file.
//
// A low-power model (MULTI_MODEL_LOW_POWER) reads the first key of each pair ("qvalues"), every other
// scene the second ("aecvalues"). One thread at a time.
class AcKws1ModelInfo {
public:
    explicit AcKws1ModelInfo(Kws1ModelInfo* info);

    // A malformed JSON leaves the defaults, or the values read before the fault. False without a record,
    // for a structure that the tables cannot hold (layerNum outside 2 to 10, bottleNode 0), or when
    // memory is short. The tables start zeroed.
    bool InitKws1ModelInfo(MultiModelType type, uint32_t pruneType, const std::string& resPath);
    void UninitKws1ModelInfo();

    bool IsNasModel() const;

    // The input width of the output layer, which bounds how many outputs it may have.
    uint32_t LastLayerCapacity() const;

    // The fill and the hidden layers, when `write`.
    void WriteKws1Params(DspFile& file, uint32_t fillLength, bool write) const;

    // Only for English: the per-phone thresholds of the first target and the delay report, then the
    // 100 values.
    void WriteEngDecoderParam(DspFile& file, bool english, const TgtInfo* targets, uint16_t targetNum);

    // False, writing nothing, for more hot words than the file holds. An empty list writes nothing.
    bool WriteDecoderParam(DspFile& file, const std::vector<Kws1HotWordThres>& hotWords);

private:
    void SetDefaults(MultiModelType type);
    void GetNasModelConf(MultiModelType type, const std::string& resPath);
    void GetDecodeExtraParams(const std::string& resPath);

    static bool CheckConf(const Json::Value& root, const char* key, Json::ArrayIndex min,
                          Json::ArrayIndex max);
    void GetQValue(const Json::Value& root, MultiModelType type);
    void GetDecoderParam(const Json::Value& root, const char* key);
    void GetPhonesThrds(const Json::Value& root, const char* key);
    void GetModelStruct(const Json::Value& root, const char* key);
    void GetDelayReport(const Json::Value& root, const char* key);
    void GetE2EBypass(const Json::Value& root, const char* key);
    void GetSaveActive(const Json::Value& root, const char* key);
    void GetE2EHiddenSize(const Json::Value& root, const char* key);
    void GetE2ELowThreshold(const Json::Value& root);
    void GetDtwParams(const Json::Value& root);

    Kws1ModelInfo* mInfo;
    uint32_t mPruneType = Speech::Utils::PRUNE_TYPE_NAS_E2E + 1;
    std::map<int, int> mPhoneThresholds;
    std::vector<int16_t> mDelayReport;
};

}  // namespace AudioEngine::Asr
