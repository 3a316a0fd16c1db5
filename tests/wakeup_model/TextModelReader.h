#pragma once

#include <array>
#include <string>
#include <vector>

namespace TestKit {

// The parts of an nnet2 model that the DSP file copies, read from Kaldi's text form alone.
struct TextModel {
    std::vector<std::array<int, 3>> triples;   // phone, HMM state, pdf
    std::vector<std::vector<float>> lastRows;  // of the last affine layer
    std::vector<float> lastBiases, scales, priors;
};

TextModel ReadTextModel(const std::string& path);

// Writes a binary model in text form.
void WriteTextModel(const std::string& binaryPath, const std::string& textPath);

}  // namespace TestKit
