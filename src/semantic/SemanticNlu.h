#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compute/Inference.h"
#include "compute/ModelConfig.h"
#include "compute/NnetTensorList.h"
#include "semantic/SemanticDictionary.h"

namespace AudioEngine::Speech::Asr {

// Maps the tokens that the transducer recognised on a channel to one intent of the command list, with the
// "Nlu" model. Failures are logged and affect only their channel. One thread at a time.
class SemanticNlu {
public:
    // Keeps the dictionary, through which the tokens are translated, for as long as it is initialised.
    bool Init(const std::string& folder, std::shared_ptr<const SemanticDictionary> dictionary);

    // One intent for each list, SemanticDictionary::kNoIntent where there is none; an empty result when no
    // list holds 3 to 30 tokens.
    std::vector<uint32_t> Infer(const std::vector<std::vector<uint32_t>>& tokenLists);

    // What every result reports.
    float GetScore() const { return 0.99F; }
    float GetEnergy() const { return 0.0F; }

    void Uninit();

private:
    std::vector<uint32_t> GetChannelId(const std::vector<std::vector<uint32_t>>& tokenLists) const;
    bool TransformNluInput(const std::vector<uint32_t>& tokens, Utils::NnetTensorList& inputs);
    uint32_t TransformNluResult(const Utils::NnetTensorList& outputs) const;

    ModelConfig mModelConfig;
    std::unique_ptr<Inference> mInference;
    std::shared_ptr<const SemanticDictionary> mDictionary;
    std::vector<uint32_t> mVocabIds;  // reused
};

}  // namespace AudioEngine::Speech::Asr
