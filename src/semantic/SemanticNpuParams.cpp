#include "semantic/SemanticNpuParams.h"

#include <json/value.h>

#include "compute/ModelConfigReader.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "SemanticUtils";

// In the order they are tested.
constexpr const char* kRequiredKeys[] = {"InputSizes", "OutputSizes", "modelName",  "modelId",
                                         "initType",   "computeType", "computeAsyn"};

}  // namespace

bool SemanticNpuParams::LoadConfig(const std::string& folder, const std::string& name, ModelConfig& config) {
    const ModelConfigReader reader(kLogTag);
    Json::Value root;
    if (!reader.ParseFile(folder, root)) {
        return false;
    }
    if (!IsModelFieldValid(name, root)) {
        LOGE("invalid model config");
        return false;
    }
    return reader.ReadModel(root, folder, name, config);
}

bool SemanticNpuParams::IsModelFieldValid(const std::string& name, const Json::Value& root) {
    if (!root.isObject() || !root.isMember(name) || !root[name].isObject()) {
        LOGE("invalid model name");
        return false;
    }
    const Json::Value& model = root[name];
    for (const char* key : kRequiredKeys) {
        if (!model.isMember(key)) {
            LOGE("invalid member %{public}s", key);
            return false;
        }
    }
    return true;
}

}  // namespace AudioEngine::Speech::Asr
