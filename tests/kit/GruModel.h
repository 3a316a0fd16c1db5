#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TestKit {

// A wake-word network for the GRU computer: its file, and what it computes, in double precision.
struct GruModel {
    static constexpr size_t kFrameDim = 10;

    // Weights drawn evenly from -scale to scale; a scale of 0 gives all zeros.
    explicit GruModel(uint32_t hiddenSize, float scale = 0);

    std::string ToBytes() const;

    // Advances `state` over the frames and returns the two scores.
    std::array<double, 2> Run(const std::vector<float>& frames, std::vector<double>& state,
                              bool normalized = false) const;

    uint32_t hidden;
    std::vector<float> gateWeights;  // a row for each coefficient, then for each hidden unit
    std::vector<float> gateBiases;   // reset gates, then update gates
    std::vector<float> candidateWeights;
    std::vector<float> candidateBiases;
    std::vector<float> outputWeights;  // a row of two for each hidden unit
    std::vector<float> outputBiases;
};

}  // namespace TestKit
