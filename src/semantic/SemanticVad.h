#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compute/Inference.h"
#include "compute/ModelConfig.h"
#include "compute/NnetTensorList.h"

namespace AudioEngine::Speech::Asr {

// Decides for each channel whether the latest stretch of audio was speech. Collects every channel's
// feature frames and runs the "Vad" model whenever they fill its input; each run shifts one decision into
// each channel's history. Failures are logged. One thread at a time.
class SemanticVad {
public:
    // Whether the model ran on this call and its output was usable, and one history per channel whose
    // bit 0 is the newest decision (1 for speech).
    using Result = std::pair<bool, std::vector<uint32_t>>;

    // Fails for a model whose output cannot hold two values per channel.
    bool Init(const std::string& folder, unsigned channelCount);

    // `features`: this frame's feature vector for each channel.
    Result Infer(const std::vector<std::vector<float>>& features);

    void Uninit();

private:
    bool TransformVadInput(const std::vector<std::vector<float>>& features, Utils::NnetTensorList& inputs);
    bool TransformVadResult(const Utils::NnetTensorList& outputs);

    ModelConfig mModelConfig;
    std::unique_ptr<Inference> mInference;
    std::vector<std::vector<float>> mAccumulators;  // each channel's values since the last run
    std::vector<uint32_t> mHistories;
    std::vector<float> mInput;   // reused
    std::vector<float> mOutput;  // reused
};

}  // namespace AudioEngine::Speech::Asr
