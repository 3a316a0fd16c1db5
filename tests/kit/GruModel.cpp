/*
 * Holds the weights of a small GRU network, writes them out as a model file and runs the same
 * network in double precision, so the file and the expected scores come from one set of numbers.
 * The constructor sizes and draws the weight blocks, ToBytes() serializes them, and Run() steps
 * the caller's state through the frames before it scores the final state. One block list fixes the
 * order for both drawing and writing.
 */
#include "kit/GruModel.h"

#include <cmath>
#include <random>

namespace TestKit {
namespace {

// The order here is the order in the file, where a block's id is its position. Reordering changes
// both the file and which random values a block gets.
template <typename Model>
auto Blocks(Model& model) {
    return std::array{&model.gateWeights,     &model.gateBiases,    &model.candidateWeights,
                      &model.candidateBiases, &model.outputWeights, &model.outputBiases};
}

template <typename T>
void Append(std::string& bytes, const std::vector<T>& values) {
    bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// One element of the row vector x times a row-major matrix. The width follows from the sizes: with
// 4 hidden units, 14 inputs and 112 gate weights give 8 columns.
double Column(const std::vector<double>& x, const std::vector<float>& weights, size_t column) {
    const size_t columns = weights.size() / x.size();
    double sum = 0;
    for (size_t row = 0; row < x.size(); ++row) {
        sum += x[row] * weights[row * columns + column];
    }
    return sum;
}

}  // namespace

// `hidden` is declared before the vectors, so it is set by the time they are sized from it.
GruModel::GruModel(uint32_t hiddenSize, float scale)
    : hidden(hiddenSize),
      gateWeights((kFrameDim + hidden) * 2 * hidden),
      gateBiases(2 * size_t{hidden}),
      candidateWeights((kFrameDim + hidden) * hidden),
      candidateBiases(hidden),
      outputWeights(2 * size_t{hidden}),
      outputBiases(2) {
    // Seeding with the size makes the draws repeatable for the same size and scale.
    std::mt19937 random(hidden);
    std::uniform_real_distribution<float> draw(-1, 1);
    for (std::vector<float>* block : Blocks(*this)) {
        for (float& weight : *block) {
            weight = scale * draw(random);
        }
    }
}

std::string GruModel::ToBytes() const {
    std::string bytes;
    Append<uint32_t>(bytes, {0, 1, 0, 0, hidden, 0, 0, 0, 0, 0, 0});
    uint32_t id = 0;
    for (const std::vector<float>* block : Blocks(*this)) {
        // Before its raw floats, a block states its id and its length in floats, not bytes.
        Append<uint32_t>(bytes, {id++, static_cast<uint32_t>(block->size())});
        Append(bytes, *block);
    }
    return bytes;
}

// The length of `frames` must be a multiple of kFrameDim, and `state` must hold `hidden` values.
std::array<double, 2> GruModel::Run(const std::vector<float>& frames, std::vector<double>& state,
                                    bool normalized) const {
    for (auto frame = frames.begin(); frame != frames.end(); frame += kFrameDim) {
        std::vector<double> input(frame, frame + kFrameDim);
        std::vector<double> gatedInput = input;
        input.insert(input.end(), state.begin(), state.end());
        const auto gate = [&](size_t i) {
            return 1 / (1 + std::exp(-gateBiases[i] - Column(input, gateWeights, i)));
        };
        for (size_t i = 0; i < hidden; ++i) {
            gatedInput.push_back(gate(i) * state[i]);
        }
        // Overwriting state[i] in place does not disturb later units: the gates read the old state
        // copied into `input`, and the candidates read `gatedInput`.
        for (size_t i = 0; i < hidden; ++i) {
            const double update = gate(hidden + i);
            const double candidate = std::tanh(candidateBiases[i] + Column(gatedInput, candidateWeights, i));
            state[i] = update * state[i] + (1 - update) * candidate;
        }
    }
    std::array<double, 2> scores{};
    for (size_t j = 0; j < scores.size(); ++j) {
        double stateSquares = 0;
        double weightSquares = 0;
        for (size_t k = 0; k < hidden; ++k) {
            stateSquares += state[k] * state[k];
            weightSquares += std::pow(outputWeights[2 * k + j], 2);
        }
        const double norms = normalized ? std::sqrt(stateSquares * weightSquares) : 1;
        scores[j] = outputBiases[j] + Column(state, outputWeights, j) / norms;
    }
    return scores;
}

}  // namespace TestKit
