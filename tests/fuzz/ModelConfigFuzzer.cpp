// The NPU models' descriptions as outside bytes: "semantic_command_config.json", read for each model of
// the command chain and of the voice detector, and the vocabularies of the command chain, cut from one
// input.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "compute/ModelConfig.h"
#include "semantic/SemanticDictionary.h"
#include "semantic/SemanticNpuParams.h"

using namespace AudioEngine::Speech::Asr;

namespace {

constexpr const char* kModels[] = {"Encoder", "PredictSmallBatch", "PredictLargeBatch", "Joint", "Nlu",
                                   "Vad"};
constexpr const char* kVocabularies[] = {"hanzi_en_5856.txt", "vocab.txt", "semantic_english_command.txt",
                                         "semantic_chinese_command.txt"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = MurmelFuzz::SplitInput(data, size, 5);
    MurmelFuzz::WriteInput(parts[0], "semantic_command_config.json");
    for (const char* name : kModels) {
        ModelConfig config;
        SemanticNpuParams::LoadConfig(MurmelFuzz::InputFolder(), name, config);
    }
    for (size_t i = 0; i < 4; ++i) {
        MurmelFuzz::WriteInput(parts[i + 1], kVocabularies[i]);
    }
    if (const auto dictionary = SemanticDictionary::Load(MurmelFuzz::InputFolder())) {
        std::vector<uint32_t> vocabIds;
        dictionary->Translate({0, 1, 2, 100, 5855, UINT32_MAX}, vocabIds);
        dictionary->GetLabels({0, 1, 7, UINT32_MAX});
        for (uint32_t intent = 0; intent < 12; ++intent) {
            dictionary->TransferIntentToChinese(intent);
        }
    }
    return 0;
}
