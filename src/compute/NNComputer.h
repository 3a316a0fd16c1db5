#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "compute/ComputerConfig.h"

namespace AudioEngine::Speech::Utils {

constexpr size_t kGruInputDim = 10;
constexpr size_t kGruOutputDim = 2;

// What one step of the GRU reads and writes.
struct E2eModule {
    uint32_t frameNum = 0;
    std::vector<float> inputData;    // frameNum frames of kGruInputDim coefficients
    std::vector<float> hiddenState;  // in and out
    std::vector<float> outputData;   // kGruOutputDim values
};

// The arithmetic of the wake-word network: one GRU layer and a linear output layer. It reads the weights in
// place, so they must outlive it. One thread at a time; a step allocates nothing.
class NNComputer {
public:
    // `weights` is the model file's weight area, aligned for floats. Returns 0; -1 for an area that is
    // missing or too long; -2 to -7 for the first of the six blocks that has the wrong count or is cut short.
    int Init(const char* weights, unsigned length, unsigned hiddenSize, NnetDecodeMode mode);

    // Needs a successful Init, and a module sized for that network.
    void RunGruStep(E2eModule& module);

private:
    enum Block {
        kGateWeights,
        kGateBiases,
        kCandidateWeights,
        kCandidateBiases,
        kOutputWeights,
        kOutputBiases
    };
    static constexpr size_t kBlockCount = 6;

    void RunGruCell(const float* x, float* h);
    void FullyConnectedXh(Block weights, Block biases, std::vector<float>& out) const;

    std::array<const float*, kBlockCount> mBlocks{};
    size_t mHiddenSize = 0;
    bool mNormalized = false;
    std::array<std::vector<float>, kGruOutputDim> mOutputColumns;  // a copy, since it may be normalised
    std::vector<float> mXh;                                        // a frame, then the hidden values
    std::vector<float> mGates;                                     // reset gates, then update gates
    std::vector<float> mCandidate;
};

}  // namespace AudioEngine::Speech::Utils
