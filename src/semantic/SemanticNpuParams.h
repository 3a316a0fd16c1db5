#pragma once

#include <string>

#include <json/forwards.h>

#include "compute/ModelConfig.h"

namespace AudioEngine::Speech::Asr {

// Reads one model's description from "semantic_command_config.json" in a resource folder. Besides the
// sizes, every model of the command chain must name its file, its runtime name and how it is computed.
// Failures, a value of the wrong JSON type among them, are logged and give false; nothing throws.
class SemanticNpuParams {
public:
    // The file is parsed again for each call. A failure may leave `config` partly filled.
    static bool LoadConfig(const std::string& folder, const std::string& name, ModelConfig& config);

    // The object `name` exists and holds every required key.
    static bool IsModelFieldValid(const std::string& name, const Json::Value& root);
};

}  // namespace AudioEngine::Speech::Asr
