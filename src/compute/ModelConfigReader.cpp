#include "compute/ModelConfigReader.h"

#include <utility>

#include <json/value.h>

#include "support/AsrConstant.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr unsigned kMaxBatchNum = 12;

// jsoncpp would iterate over a number or a text as over an empty list.
const Json::Value& AsArray(const Json::Value& value) {
    if (!value.isArray() && !value.isNull()) {
        throw Json::LogicError("not an array");
    }
    return value;
}

std::vector<unsigned> AsVector(const Json::Value& array) {
    std::vector<unsigned> values;
    for (const Json::Value& value : AsArray(array)) {
        values.push_back(value.asUInt());
    }
    return values;
}

void LoadVecVecData(const Json::Value& model, const char* key, std::vector<std::vector<unsigned>>& rows) {
    for (const Json::Value& row : AsArray(model[key])) {
        rows.push_back(AsVector(row));
    }
}

}  // namespace

bool ModelConfigReader::ParseFile(const std::string& folder, Json::Value& root) const {
    if (!Utils::StringUtil::ParseJsonFile(folder + kSemanticConfigFile, root)) {
        LOGE("Parse JsonFile fail");
        return false;
    }
    return true;
}

bool ModelConfigReader::ReadModel(const Json::Value& root, const std::string& folder, const std::string& name,
                                  ModelConfig& config) const {
    try {
        if (!ReadMembers(root[name], folder, config)) {
            return false;
        }
    } catch (const Json::Exception&) {  // a value of the wrong type
        LOGE("invalid model config");
        return false;
    }
    if (!CheckConfigValid(config)) {
        LOGE("config is invalid in model : %{public}s", name.c_str());
        return false;
    }
    LOGI("load npu computer info success model name : %{public}s", name.c_str());
    return true;
}

bool ModelConfigReader::ReadMembers(const Json::Value& model, const std::string& folder,
                                    ModelConfig& config) const {
    config.cacheInTail = model.get("cacheInTail", config.cacheInTail).asBool();
    if (model.isMember("modelBatchNum")) {
        config.modelBatchNum = model["modelBatchNum"].asUInt();
        if (config.modelBatchNum < 1 || config.modelBatchNum > kMaxBatchNum) {
            LOGE("batch number is invalid");
            return false;
        }
    }
    LoadVectorData(model, "InputSizes", config.inputSizes);
    LoadVectorData(model, "OutputSizes", config.outputSizes);
    LoadVectorData(model, "CacheSizes", config.cacheSizes);
    LoadVectorData(model, "CacheType", config.cacheType);
    LoadVecVecData(model, "CacheMap", config.cacheMap);
    config.modelPath = folder + model["modelName"].asString();
    config.modelId = model["modelId"].asString();
    config.initType = model["initType"].asInt();
    config.computeAsyn = model["computeAsyn"].asBool();
    config.computeType = model["computeType"].asInt();
    return true;
}

void ModelConfigReader::LoadVectorData(const Json::Value& model, const char* key,
                                       std::vector<unsigned>& values) const {
    if (!model.isMember(key)) {
        return;
    }
    LOGI("key name: %{public}s", key);
    std::vector<unsigned> loaded = AsVector(model[key]);
    for (size_t i = 0; i < loaded.size(); ++i) {
        LOGI("i: %{public}u, value: %{public}u", static_cast<unsigned>(i), loaded[i]);
    }
    values = std::move(loaded);
}

bool ModelConfigReader::CheckConfigValid(const ModelConfig& config) const {
    const size_t caches = config.cacheSizes.size();
    if (config.inputSizes.empty() || config.outputSizes.empty()) {
        LOGE("model size error");
        return false;
    }
    if (caches == 0) {
        return true;
    }
    if (config.cacheType.empty() || config.cacheMap.empty()) {
        LOGE("model struct error");
        return false;
    }
    if (config.cacheType.size() != caches) {
        LOGE("model struct cacheType size error");
        return false;
    }
    if (config.cacheMap.size() != caches) {
        LOGE("model struct cacheMap size error");
        return false;
    }
    return true;
}

}  // namespace AudioEngine::Speech::Asr
