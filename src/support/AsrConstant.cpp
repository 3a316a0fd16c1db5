#include "support/AsrConstant.h"

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "AsrConstants";
constexpr int kFirstKwsScenario = 401;

struct KwsRecord {
    std::array<const char*, 4> paramKeys;  // by Nnet2ConfIndex
    int graphGroup;
};

// From scenario 401 on.
constexpr KwsRecord kScenarioRecords[] = {
    {{"Recognition", "LPE2EDecoderParams", "EngParams", "LpPhonesThrd"}, 0},
    {{"DrvParam", "E2EDecoderParams", "", ""}, 1},
    {{"PcParam", "PcE2EDecoderParams", "", ""}, 2},
    {{"", "", "", ""}, 3},
    {{"", "", "", ""}, 0},
    {{"AecParam", "AecE2EDecoderParams", "", ""}, 5},
    {{"", "E2EDecoderParams", "", ""}, 8},
    {{"", "", "", ""}, 9},
    {{"", "", "", ""}, 10},
};

constexpr KwsRecord kUpdateRecords[kKwsUpdateRecordCount] = {
    {{"BoundaryParam", "LPE2EDecoderParams", "EngBoundaryParams", "LpPhonesThrd"}, 6},
    {{"AecBoundaryParam", "AecE2EDecoderParams", "EngBoundaryParams", "AecPhonesThrd"}, 6},
    {{"AecParam", "AecE2EDecoderParams", "", ""}, 5},
    {{"AecParam", "AecE2EDecoderParams", "EngAecParams", "AecPhonesThrd"}, 0},
    {{"DrvBoundaryParam", "E2EDecoderParams", "EngBoundaryParams", ""}, 6},
    {{"PcBoundaryParam", "PcE2EDecoderParams", "EngBoundaryParams", ""}, 6},
    {{"NoiseRecognition", "LPE2EDecoderParams", "EngParams", "LpPhonesThrd"}, 5},
    {{"AecNoiseParam", "AecE2EDecoderParams", "EngAecParams", "AecPhonesThrd"}, 5},
    {{"E2ERecognition", "LPE2EDecoderParams", "EngParams", "LpPhonesThrd"}, 0},
    {{"NoiseRecognition", "LPE2EDecoderParams", "EngParams", "LpPhonesThrd"}, 5},
    {{"AecNoiseParam", "AecE2EDecoderParams", "EngAecParams", "AecPhonesThrd"}, 5},
    {{"DrvParam", "E2EDecoderParams", "", ""}, 1},
    {{"PcParam", "PcE2EDecoderParams", "", ""}, 2},
};

bool HasRecord(int scenario) {
    return scenario >= kFirstKwsScenario &&
           scenario - kFirstKwsScenario < static_cast<int>(std::size(kScenarioRecords));
}

const KwsRecord* FindUpdateRecord(int record) {
    if (record < 0 || record >= kKwsUpdateRecordCount) {
        LOGW("update record %{public}d does not exist", record);
        return nullptr;
    }
    return &kUpdateRecords[record];
}

std::string ParamKey(const KwsRecord* record, size_t index) {
    return record != nullptr && index < record->paramKeys.size() ? record->paramKeys[index] : "";
}

}  // namespace

int GetKwsFstListIdx(int scenario) {
    if (!HasRecord(scenario)) {
        LOGW("get kws fst listidx, invalid:%{public}d", scenario);
        return 0;
    }
    return kScenarioRecords[scenario - kFirstKwsScenario].graphGroup;
}

int UpdateKwsFstListIdx(int scenario, int record) {
    if (!HasRecord(scenario)) {
        LOGW("update kws fst listidx, invalid:%{public}d", scenario);
        return 0;
    }
    const KwsRecord* found = FindUpdateRecord(record);
    return found != nullptr ? found->graphGroup : 0;
}

std::string GetNnet2ParamKey(int scenario, Nnet2ConfIndex index) {
    if (!HasRecord(scenario)) {
        LOGI("get nnet2 param key, scenario:%{public}d", scenario);
        return "";
    }
    return ParamKey(&kScenarioRecords[scenario - kFirstKwsScenario], index);
}

std::string UpdateNnet2ParamKey(int scenario, int record, Nnet2ConfIndex index) {
    if (!HasRecord(scenario)) {
        LOGI("update nnet2 param key, scene:%{public}d", scenario);
        return "";
    }
    return ParamKey(FindUpdateRecord(record), index);
}

}  // namespace AudioEngine::Speech::Asr
