/*
 * Builds the keyword network's record in stages: built-in defaults first, then whatever the model
 * JSON overrides, then a range check, then zeroed weight and bias tables sized from the result.
 * InitKws1ModelInfo runs that sequence, and the write methods copy the finished record to a
 * DspFile. The record belongs to the caller and is reached through mInfo, so changes made here are
 * seen there too. Phone thresholds and the delay report stay in this object until
 * WriteEngDecoderParam merges them into the record. A missing JSON entry only leaves the value
 * already in place, whereas a structure outside the limits makes the initialisation fail.
 */
#include "wakeup_model/AcKws1ModelInfo.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <new>

#include <json/reader.h>

#include "support/FileUtil.h"
#include "support/Log.h"
#include "wakeup_model/DspFile.h"

namespace AudioEngine::Asr {
namespace {

using Speech::Utils::FileUtil;

constexpr char kLogTag[] = "VQT AcKws1ModelInfo";
constexpr char kModelJson[] = "/kws1_domainDict_27.dat";
constexpr uint32_t kMaxHiddenSize = 1000;
constexpr uint32_t kMaxLowThreshold = 30000;
constexpr int32_t kDefaultQValues[] = {8, 16, 8, 21, 8, 21, 10, 23};

// The keys of the model JSON: the low-power model's first, every other scene's second.
struct KeyPair {
    const char* lowPower;
    const char* scene;
    const char* Of(MultiModelType type) const { return type == MULTI_MODEL_LOW_POWER ? lowPower : scene; }
};
// These strings are lookup keys and must match the JSON letter for letter. A key that differs
// counts as a missing entry.
constexpr KeyPair kQValues{"qvalues", "aecvalues"};
constexpr KeyPair kDecoderParam{"codecDecoderParam", "aecDecoderParam"};
constexpr KeyPair kPhonesThrd{"codecPhonesThrd", "aecPhonesThrd"};
constexpr KeyPair kModelStruct{"lpModel", "normalModel"};
constexpr KeyPair kDelayReport{"codecDealyReport", "aecDealyReport"};
constexpr KeyPair kE2EBypass{"lpe2ebypass", "aece2ebypass"};
constexpr KeyPair kSaveActive{"lpsaveactive", "aecsaveactive"};

// The hidden size has three keys, one more than a KeyPair can hold. Any scene other than AEC and
// drive mode, the low-power one included, reads "lphiddensize".
const char* HiddenSizeKey(MultiModelType type) {
    switch (type) {
        case MULTI_MODEL_AEC:
            return "aechiddensize";
        case MULTI_MODEL_DRIVE_MODE:
            return "drvhiddensize";
        default:
            return "lphiddensize";
    }
}

// A file that does not open is logged as information only, because the caller then simply keeps
// the values it has. On false, `root` must not be used.
bool ReadModelJson(const std::string& path, Json::Value& root) {
    std::ifstream in = FileUtil::OpenForReading(path);
    if (!in.is_open()) {
        LOGI("get eng kws1 conf:open conf file fail");
        return false;
    }
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors)) {
        LOGE("parse json from stream error");
        return false;
    }
    return true;
}

}  // namespace

AcKws1ModelInfo::AcKws1ModelInfo(Kws1ModelInfo* info) : mInfo(info) {}

// Depends on mPruneType, which InitKws1ModelInfo stores. Before that call the member holds a value
// that matches neither NAS type, so the answer is false.
bool AcKws1ModelInfo::IsNasModel() const {
    return mPruneType == Speech::Utils::PRUNE_TYPE_NAS || mPruneType == Speech::Utils::PRUNE_TYPE_NAS_E2E;
}

// The range check also protects the index: with layerNum 0 or 1 the unsigned subtraction would
// wrap to a huge number. For the default of 5 layers the width at index 3 is returned. A result of
// 0 means that there is no usable structure.
uint32_t AcKws1ModelInfo::LastLayerCapacity() const {
    if (mInfo == nullptr || mInfo->layerNum < MIN_LAYER_NUM || mInfo->layerNum > MAX_LAYER_NUM) {
        return 0;
    }
    return mInfo->layersNodeNum[mInfo->layerNum - 2];
}

// Needs mInfo to be set and mPruneType to be stored, since IsNasModel picks the layout. The
// network has layerNum - 1 affine layers, so 8 layers come with 7 widths and 5 layers with 4. For
// a low-power model that is not NAS, b is 32 and the widths are 200, 64, 64 and MAX_DNN_NODE.
// Everything is cleared first, so that a shorter layout keeps no widths from an earlier, longer
// one.
void AcKws1ModelInfo::SetDefaults(MultiModelType type) {
    Kws1ModelInfo& info = *mInfo;
    std::fill(std::begin(info.layersNodeNum), std::end(info.layersNodeNum), 0U);
    if (IsNasModel()) {
        const uint32_t b = 36;
        info.layerNum = 8;
        info.bottleNode = b;
        const uint32_t widths[] = {200, 2 * b, 2 * b, 3 * b, 2 * b, 2 * b, MAX_DNN_NODE};
        std::copy(std::begin(widths), std::end(widths), info.layersNodeNum);
    } else {
        const uint32_t b = type == MULTI_MODEL_LOW_POWER ? 32 : 64;
        info.layerNum = 5;
        info.bottleNode = b;
        const uint32_t widths[] = {200, 2 * b, 2 * b, MAX_DNN_NODE};
        std::copy(std::begin(widths), std::end(widths), info.layersNodeNum);
    }
    std::fill(std::begin(info.qValues), std::end(info.qValues), 0);
    std::copy(std::begin(kDefaultQValues), std::end(kDefaultQValues), info.qValues);
    std::fill(std::begin(info.decoderExtra), std::end(info.decoderExtra), 0);
    std::fill(std::begin(info.hotWordThres), std::end(info.hotWordThres), 0);
}

bool AcKws1ModelInfo::InitKws1ModelInfo(MultiModelType type, uint32_t pruneType, const std::string& resPath) {
    if (mInfo == nullptr) {
        LOGI("info is null,error");
        return false;
    }
    // Stored before SetDefaults, which reads it through IsNasModel.
    mPruneType = pruneType;
    SetDefaults(type);
    LOGI("Init kws1 info, layerNum:%{public}u,bottleNodeNum:%{public}u", mInfo->layerNum, mInfo->bottleNode);
    GetNasModelConf(type, resPath);
    GetDecodeExtraParams(resPath);

    // The structure is checked only now because the JSON may have replaced layerNum and
    // bottleNode. Past this point layerNum - 2 cannot wrap.
    Kws1ModelInfo& info = *mInfo;
    if (info.layerNum < MIN_LAYER_NUM || info.layerNum > MAX_LAYER_NUM || info.bottleNode < 1) {
        LOGE("model struct invalid, layerNum:%{public}u, bottleNode:%{public}u", info.layerNum,
             info.bottleNode);
        return false;
    }
    const uint32_t lastLayer = info.layerNum - 2;
    std::fill(std::begin(info.layersOutNum), std::end(info.layersOutNum), 0U);
    // Hidden layers give bottleNode outputs and the last layer gives MAX_DNN_NODE. With the
    // low-power defaults, layer 0 gets 32 * 200 = 6400 weights and 32 biases.
    std::fill(info.layersOutNum, info.layersOutNum + lastLayer, info.bottleNode);
    info.layersOutNum[lastLayer] = MAX_DNN_NODE;
    try {
        for (uint32_t i = 0; i <= lastLayer; ++i) {
            info.weights[i].assign(static_cast<size_t>(info.bottleNode) * info.layersNodeNum[i], 0);
            info.biases[i].assign(info.layersOutNum[i], 0);
        }
    } catch (const std::exception&) {
        LOGE("alloc kws1 model tables failed");
        // Frees the tables that were allocated before memory ran out, so a failed call leaves no
        // half-sized set behind.
        UninitKws1ModelInfo();
        return false;
    }
    return true;
}

void AcKws1ModelInfo::UninitKws1ModelInfo() {
    LOGI("Uninit Kws1 Model Data enter");
    // A layerNum of 0 marks a record that was never filled. The structure fields are not reset
    // below, so a repeated call passes this check and does no harm.
    if (mInfo == nullptr || mInfo->layerNum == 0) {
        LOGW("not init, return");
        return;
    }
    for (uint32_t i = 0; i < MAX_AFFINE_LAYERS; ++i) {
        // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
        std::vector<int16_t>().swap(mInfo->weights[i]);
        std::vector<int32_t>().swap(mInfo->biases[i]);
    }
    mInfo->e2eBypass = 0;
    mInfo->saveActive[0] = 0;
    mInfo->saveActive[1] = 0;
    mInfo->e2eHiddenSize = 0;
}

void AcKws1ModelInfo::GetNasModelConf(MultiModelType type, const std::string& resPath) {
    Json::Value root;
    if (!ReadModelJson(resPath + kModelJson, root)) {
        return;
    }
    // jsoncpp throws when a value cannot be converted to the requested type. The order matters
    // then: entries read before the bad one stay, and the later ones are not read at all.
    try {
        GetQValue(root, type);
        GetDecoderParam(root, kDecoderParam.Of(type));
        GetPhonesThrds(root, kPhonesThrd.Of(type));
        GetModelStruct(root, kModelStruct.Of(type));
        GetDelayReport(root, kDelayReport.Of(type));
        GetE2EBypass(root, kE2EBypass.Of(type));
        GetSaveActive(root, kSaveActive.Of(type));
        GetE2EHiddenSize(root, HiddenSizeKey(type));
    } catch (const std::exception&) {
        LOGE("parse json error");
    }
}

// Reads the same JSON a second time, through the resolved folder, for the two settings that do not
// depend on the scene. It has its own try block, so a fault in the scene settings does not stop
// these from being read.
void AcKws1ModelInfo::GetDecodeExtraParams(const std::string& resPath) {
    const std::string folder = FileUtil::GetRealPath(resPath);
    if (folder.empty()) {
        LOGE("condict path invalid");
        return;
    }
    Json::Value root;
    if (!ReadModelJson(folder + kModelJson, root)) {
        return;
    }
    try {
        GetDtwParams(root);
        GetE2ELowThreshold(root);
    } catch (const std::exception&) {
        LOGE("parse json error");
    }
}

// Both bounds are inclusive. The upper one is what keeps the callers' copy loops inside their
// fixed arrays, so it must never exceed the destination's length. The object test comes first
// because isMember throws on a root that is, for example, an array.
bool AcKws1ModelInfo::CheckConf(const Json::Value& root, const char* key, Json::ArrayIndex min,
                                Json::ArrayIndex max) {
    if (!root.isObject() || !root.isMember(key)) {
        return false;
    }
    const Json::Value& value = root[key];
    return value.isArray() && value.size() >= min && value.size() <= max;
}

// Scenes other than low power fall back to the low-power key, which spares a model from listing
// the same values twice. A short list replaces only the first entries: three values leave the
// defaults 21, 8, 21, 10 and 23 in place behind them.
void AcKws1ModelInfo::GetQValue(const Json::Value& root, MultiModelType type) {
    const char* key = kQValues.Of(type);
    if (!CheckConf(root, key, 1, Q_VALUE_NUM)) {
        if (type == MULTI_MODEL_LOW_POWER) {
            return;
        }
        key = kQValues.lowPower;
        if (!CheckConf(root, key, 1, Q_VALUE_NUM)) {
            return;
        }
    }
    const Json::Value& values = root[key];
    for (Json::ArrayIndex i = 0; i < values.size(); ++i) {
        mInfo->qValues[i] = values[i].asInt();
    }
}

void AcKws1ModelInfo::GetDecoderParam(const Json::Value& root, const char* key) {
    if (!CheckConf(root, key, 1, DECODER_EXTRA_NUM)) {
        return;
    }
    const Json::Value& values = root[key];
    for (Json::ArrayIndex i = 0; i < values.size(); ++i) {
        mInfo->decoderExtra[i] = values[i].asInt();
    }
}

// Expects pairs of phone id and threshold, such as [[12, 300], [15, 250]]. The old map is dropped
// only once the list has a valid length. A malformed pair ends the reading but keeps the pairs
// before it, and a repeated id takes the last threshold.
void AcKws1ModelInfo::GetPhonesThrds(const Json::Value& root, const char* key) {
    constexpr Json::ArrayIndex kMaxPhones = 30;
    if (!CheckConf(root, key, 1, kMaxPhones)) {
        return;
    }
    mPhoneThresholds.clear();
    const Json::Value& entries = root[key];
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
        const Json::Value& entry = entries[i];
        if (!entry.isArray() || entry.size() != 2) {
            LOGE("GetPhonesThrds root size invalid, keyPhonesThrd: %{public}s, i:%{public}d", key,
                 static_cast<int>(i));
            return;
        }
        mPhoneThresholds[entry[0].asInt()] = entry[1].asInt();
    }
}

// A model object without "layerNum" or "bottleNode" yields 0 for it, since a missing member
// converts to 0, and InitKws1ModelInfo then rejects the structure. Widths that are not listed keep
// their defaults.
void AcKws1ModelInfo::GetModelStruct(const Json::Value& root, const char* key) {
    if (!root.isMember(key) || !root[key].isObject()) {
        LOGW("model struct not conf");
        return;
    }
    const Json::Value& model = root[key];
    mInfo->layerNum = model["layerNum"].asUInt();
    mInfo->bottleNode = model["bottleNode"].asUInt();
    if (!CheckConf(model, "layersNodeNum", 1, MAX_LAYER_NUM)) {
        LOGW("Get Model Struct, size is invlaid");
        return;
    }
    const Json::Value& widths = model["layersNodeNum"];
    for (Json::ArrayIndex i = 0; i < widths.size() && i < MAX_AFFINE_LAYERS; ++i) {
        mInfo->layersNodeNum[i] = widths[i].asUInt();
    }
}

// Takes a list of any length, but WriteEngDecoderParam uses it only when it has exactly two
// values.
void AcKws1ModelInfo::GetDelayReport(const Json::Value& root, const char* key) {
    if (!root.isMember(key)) {
        return;
    }
    mDelayReport.clear();
    const Json::Value& values = root[key];
    for (const Json::Value& value : values) {
        mDelayReport.push_back(static_cast<int16_t>(value.asInt()));
    }
}

void AcKws1ModelInfo::GetE2EBypass(const Json::Value& root, const char* key) {
    if (!root.isMember(key)) {
        LOGW("e2e bypass not conf");
        return;
    }
    mInfo->e2eBypass = root[key].asInt();
}

void AcKws1ModelInfo::GetSaveActive(const Json::Value& root, const char* key) {
    if (!CheckConf(root, key, 2, 2)) {
        LOGW("save active not conf");
        return;
    }
    mInfo->saveActive[0] = static_cast<int16_t>(root[key][0].asInt());
    mInfo->saveActive[1] = static_cast<int16_t>(root[key][1].asInt());
}

void AcKws1ModelInfo::GetE2EHiddenSize(const Json::Value& root, const char* key) {
    if (!root.isMember(key)) {
        LOGW("hidden size error");
        return;
    }
    // The cast turns a negative number into a very large one, so a single comparison rejects both
    // ends: -1 becomes 4294967295 and ends up as 0. The limit of 1000 itself is accepted.
    uint32_t size = static_cast<uint32_t>(root[key].asInt());
    if (size > kMaxHiddenSize) {
        LOGW("hidden size is error,%{public}d", static_cast<int>(size));
        size = 0;
    }
    mInfo->e2eHiddenSize = size;
    LOGI("hidden size:%{public}d", static_cast<int>(size));
}

void AcKws1ModelInfo::GetE2ELowThreshold(const Json::Value& root) {
    if (!root.isMember("e2elowthreshold")) {
        LOGW("no e2e low threshold config");
        return;
    }
    // The same cast as for the hidden size makes negative thresholds fail the upper bound. 30000
    // is still valid.
    uint32_t threshold = static_cast<uint32_t>(root["e2elowthreshold"].asInt());
    if (threshold > kMaxLowThreshold) {
        LOGW("e2e low threshold error,%{public}d", static_cast<int>(threshold));
        threshold = 0;
    }
    mInfo->e2eLowThreshold = threshold;
    LOGI("e2e low threshold:%{public}d", static_cast<int>(threshold));
}

void AcKws1ModelInfo::GetDtwParams(const Json::Value& root) {
    if (!CheckConf(root, "dtwparams", 4, 4)) {
        return;
    }
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        mInfo->dtwParams[i] = static_cast<int16_t>(root["dtwparams"][i].asInt());
    }
}

void AcKws1ModelInfo::WriteKws1Params(DspFile& file, uint32_t fillLength, bool write) const {
    if (!write) {
        return;
    }
    file.Fill(fillLength);
    // Written as i + 2 so that a small layerNum cannot wrap. With 5 layers this covers layers 0 to
    // 2 and leaves out output layer 3. Each layer is followed by the odd entry of its Q pair,
    // which is 16, 21 and 21 for the defaults, and by a zero word.
    for (uint32_t i = 0; i + 2 < mInfo->layerNum; ++i) {
        file.PutArray(mInfo->weights[i]);
        file.PutArray(mInfo->biases[i]);
        file.Put(static_cast<uint32_t>(mInfo->qValues[2 * i + 1]));
        file.Put(uint32_t{0});
    }
}

void AcKws1ModelInfo::WriteEngDecoderParam(DspFile& file, bool english, const TgtInfo* targets,
                                           uint16_t targetNum) {
    if (!english) {
        return;
    }
    constexpr int kFirstPhoneThreshold = 6;
    constexpr int kDelayReportIndex = 99;
    if (targetNum > 0) {
        // Only the first target is looked at. Its phone j goes to slot 6 + j, and a phone without
        // a configured threshold leaves that slot as it was.
        for (uint16_t j = 0; j < targets[0].ph_num && j < MAX_PH_NUM; ++j) {
            const auto found = mPhoneThresholds.find(targets[0].phones[j]);
            if (found != mPhoneThresholds.end()) {
                mInfo->decoderExtra[kFirstPhoneThreshold + j] = found->second;
            }
        }
    }
    // Packs two 16-bit values into one word, the first in the low half: 3 and 5 give 3 + 5 * 65536
    // = 327683. Going through uint16_t stops a negative first value from spreading its sign bits
    // over the second.
    mInfo->decoderExtra[kDelayReportIndex] =
        mDelayReport.size() == 2
            ? static_cast<int32_t>(static_cast<uint16_t>(mDelayReport[0]) |
                                   (static_cast<uint32_t>(static_cast<uint16_t>(mDelayReport[1])) << 16))
            : 0;
    file.PutArray(mInfo->decoderExtra, DECODER_EXTRA_NUM);
}

bool AcKws1ModelInfo::WriteDecoderParam(DspFile& file, const std::vector<Kws1HotWordThres>& hotWords) {
    if (hotWords.empty()) {
        LOGI("hotWordThresList empty");
        return true;
    }
    // Checked before the copy, since the loop below relies on it to stay inside hotWordThres.
    if (hotWords.size() > MAX_HOT_WORD_NUM) {
        LOGE("hot word num %{public}zu more than limit", hotWords.size());
        return false;
    }
    for (size_t k = 0; k < hotWords.size(); ++k) {
        for (size_t v = 0; v < 4; ++v) {
            // Each hot word owns four neighbouring slots, so the second word fills slots 4 to 7.
            // The array is then written at its full length, whatever the number of words.
            mInfo->hotWordThres[4 * k + v] = static_cast<int16_t>(hotWords[k].values[v]);
        }
    }
    file.PutArray(mInfo->hotWordThres, HOT_WORD_THRES_NUM);
    return true;
}

}  // namespace AudioEngine::Asr
