#include "compute/NNComputer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace AudioEngine::Speech::Utils {
namespace {

constexpr unsigned kMaxWeightBytes = 1532600;
constexpr int kBadArea = -1;
constexpr int kBadFirstBlock = -2;

struct BlockHeader {
    int32_t id;
    uint32_t count;
};

// A zero vector has no direction, and stays as it is.
void L2Norm(std::vector<float>& values) {
    const float norm = std::sqrt(std::inner_product(values.begin(), values.end(), values.begin(), 0.0F));
    if (norm > 0.0F) {
        for (float& value : values) {
            value /= norm;
        }
    }
}

}  // namespace

int NNComputer::Init(const char* weights, unsigned length, unsigned hiddenSize, NnetDecodeMode mode) {
    if (weights == nullptr || length > kMaxWeightBytes) {
        return kBadArea;
    }
    const uint64_t h = hiddenSize;
    const uint64_t rows = kGruInputDim + h;
    const std::array<uint64_t, kBlockCount> counts = {rows * 2 * h,      2 * h,        rows * h, h,
                                                      kGruOutputDim * h, kGruOutputDim};
    uint64_t offset = 0;
    for (size_t block = 0; block < kBlockCount; ++block) {
        BlockHeader header{};
        const uint64_t valuesAt = offset + sizeof(header);
        if (valuesAt <= length) {
            std::memcpy(&header, weights + offset, sizeof(header));
        }
        offset = valuesAt + uint64_t{header.count} * sizeof(float);
        if (offset > length || header.count != counts[block]) {
            return kBadFirstBlock - static_cast<int>(block);
        }
        mBlocks[block] = reinterpret_cast<const float*>(weights + valuesAt);
    }

    mHiddenSize = hiddenSize;
    mNormalized = mode == NNET_DECODE_STREAM_NORMALIZED;
    mXh.resize(kGruInputDim + mHiddenSize);
    mGates.resize(2 * mHiddenSize);
    mCandidate.resize(mHiddenSize);
    for (size_t j = 0; j < kGruOutputDim; ++j) {
        std::vector<float>& column = mOutputColumns[j];
        column.resize(mHiddenSize);
        for (size_t k = 0; k < mHiddenSize; ++k) {
            column[k] = mBlocks[kOutputWeights][k * kGruOutputDim + j];
        }
        if (mNormalized) {
            L2Norm(column);
        }
    }
    return 0;
}

// out[i] = bias[i] + sum_k xh[k] weight[k][i], a row at a time so that the sums run along memory.
void NNComputer::FullyConnectedXh(Block weights, Block biases, std::vector<float>& out) const {
    const size_t columns = out.size();
    float* __restrict sums = out.data();
    const float* __restrict row = mBlocks[weights];
    std::copy_n(mBlocks[biases], columns, sums);
    for (const float value : mXh) {
        for (size_t i = 0; i < columns; ++i) {
            sums[i] += value * row[i];
        }
        row += columns;
    }
}

// (r, u) = sigmoid(Wg [x, h] + bg);  c = tanh(Wc [x, r h] + bc);  h = u h + (1 - u) c
void NNComputer::RunGruCell(const float* x, float* h) {
    float* xhHidden = std::copy_n(x, kGruInputDim, mXh.data());
    std::copy_n(h, mHiddenSize, xhHidden);
    FullyConnectedXh(kGateWeights, kGateBiases, mGates);
    for (float& gate : mGates) {
        gate = 1.0F / (1.0F + std::exp(-gate));
    }
    for (size_t i = 0; i < mHiddenSize; ++i) {
        xhHidden[i] *= mGates[i];
    }
    FullyConnectedXh(kCandidateWeights, kCandidateBiases, mCandidate);
    for (size_t i = 0; i < mHiddenSize; ++i) {
        const float candidate = std::tanh(mCandidate[i]);
        h[i] = candidate + (h[i] - candidate) * mGates[mHiddenSize + i];
    }
}

void NNComputer::RunGruStep(E2eModule& module) {
    for (size_t frame = 0; frame < module.frameNum; ++frame) {
        RunGruCell(&module.inputData[frame * kGruInputDim], module.hiddenState.data());
    }
    // Only the output layer sees the normalised state; the caller's state stays as the cells left it.
    std::vector<float>& state = mCandidate;
    state = module.hiddenState;
    if (mNormalized) {
        L2Norm(state);
    }
    for (size_t j = 0; j < kGruOutputDim; ++j) {
        module.outputData[j] = std::inner_product(state.begin(), state.end(), mOutputColumns[j].begin(),
                                                  mBlocks[kOutputBiases][j]);
    }
}

}  // namespace AudioEngine::Speech::Utils
