#pragma once

#include <string>
#include <vector>

#include <json/forwards.h>

#include "compute/ModelConfig.h"

namespace AudioEngine::Speech::Asr {

// Reads the model descriptions of a resource folder's "semantic_command_config.json"; docs/npu.md lists the
// keys. It requires only the sizes: a decoder that needs other keys checks for them between the two calls.
// Failures are logged under the caller's tag and give false; nothing throws.
class ModelConfigReader {
public:
    explicit ModelConfigReader(const char* logTag) : kLogTag(logTag) {}

    bool ParseFile(const std::string& folder, Json::Value& root) const;

    // Fills `config` from the object `name` of the parsed file. A failure may leave it partly filled.
    bool ReadModel(const Json::Value& root, const std::string& folder, const std::string& name,
                   ModelConfig& config) const;

private:
    bool ReadMembers(const Json::Value& model, const std::string& folder, ModelConfig& config) const;
    // Replaces `values` with the list `key` when the model has it, logging each element.
    void LoadVectorData(const Json::Value& model, const char* key, std::vector<unsigned>& values) const;
    bool CheckConfigValid(const ModelConfig& config) const;

    const char* const kLogTag;  // named as the logging macros want it
};

}  // namespace AudioEngine::Speech::Asr
