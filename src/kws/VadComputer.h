#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compute/Inference.h"

namespace AudioEngine::Speech::Asr {

// Scores speech with the two-class voice network "Vad" that a resource folder's
// "semantic_command_config.json" describes (docs/npu.md). It collects 128-value log-mel frames for each
// channel and, whenever a window of InputSizes[0] values is complete, runs the network on it and slides
// the window on by 10 frames. One thread at a time; failures are logged and give false.
class VadComputer {
public:
    VadComputer() = default;
    ~VadComputer();
    VadComputer(const VadComputer&) = delete;
    VadComputer& operator=(const VadComputer&) = delete;

    // True when the network's computer is ready. Every key of the description is optional but the sizes.
    bool Init(const std::string& resPath, unsigned channelCount);

    // Adds one frame for each channel. True when that completed a window; `score` is then the network's
    // second value, the probability of voice. The window slides even when the network fails.
    bool CalcChunkVad(const std::vector<std::vector<float>>& frames, float& score);

    // Forgets the frames collected.
    void Reset();

    // Also run by the destructor.
    void Uninit();

private:
    using ScorePairs = std::vector<std::pair<float, float>>;

    bool LoadConfig(const std::string& resPath, const std::string& name, ModelConfig& config) const;
    bool TransformVadInput(const std::vector<std::vector<float>>& frames, Utils::NnetTensorList& inputs);
    bool TransformChunkVadResult(const Utils::NnetTensorList& outputs, ScorePairs& pairs);

    ModelConfig mModelConfig;
    std::unique_ptr<Inference> mInference;
    std::vector<std::vector<float>> mChunkFeatures;  // for each channel, its frames from oldest to newest
    std::vector<float> mWindow;                      // the network's input, reused
    std::vector<float> mScores;                      // its first output, reused
};

}  // namespace AudioEngine::Speech::Asr
