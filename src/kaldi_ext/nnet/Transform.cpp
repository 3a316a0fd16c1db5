/*
 * Represents a per-frame function as a list of layers, each a linear map or an arbitrary kernel,
 * and runs it over whole batches of rows. The factories make transforms of one layer, Then
 * concatenates lists and merges neighbouring linear layers, and Repeated raises a block count
 * instead of copying weights. Layers point to constant shared data, so copying a transform copies
 * just the list. Apply walks the list, with its two buffers trading places as input and output.
 */
#include "kaldi_ext/nnet/Transform.h"

#include <algorithm>
#include <climits>
#include <utility>

#include <cblas.h>

#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet {

struct Transform::Linear {
    int inputDim = 0;
    int outputDim = 0;
    bool diagonal = false;
    std::vector<float> weights;  // the diagonal, or a row per input: the form that BLAS need not repack
    std::vector<float> bias;

    void Apply(const float* in, size_t rows, float* out) const {
        for (size_t row = 0; row < rows; ++row) {
            // AddProduct accumulates into its output, so the bias has to be in place first.
            std::copy(bias.begin(), bias.end(), out + row * outputDim);
        }
        AddProduct(in, rows, out);
    }

    void AddProduct(const float* in, size_t rows, float* out) const {
        if (!diagonal) {
            // Each row of the result is x·W, with W stored as inputDim rows of outputDim values.
            // The second 1.0F keeps what the output already holds, which Apply and JoinedWith both
            // need.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(rows), outputDim,
                        inputDim, 1.0F, in, inputDim, weights.data(), outputDim, 1.0F, out, outputDim);
            return;
        }
        for (size_t row = 0; row < rows; ++row, in += inputDim, out += outputDim) {
            for (int i = 0; i < outputDim; ++i) {
                out[i] += weights[i] * in[i];
            }
        }
    }

    // A bottleneck between two layers is cheaper than their product.
    bool IsWorthJoining(const Linear& next) const {
        // Layers 100 to 1000 to 100 join, as 10,000 weights replace 200,000; layers 1000 to 100 to
        // 1000 stay apart, as 1,000,000 would replace 200,000. A diagonal next layer merely scales
        // columns, so joining it adds no weights.
        const size_t joinedCost = static_cast<size_t>(inputDim) * next.outputDim;
        return !diagonal && (next.diagonal || joinedCost < weights.size() + next.weights.size());
    }

    // (x·A + a)·B + b = x·(A·B) + (a·B + b)
    Linear JoinedWith(const Linear& next) const {
        // Starts from b, to which the second AddProduct adds a·B.
        Linear joined{inputDim, next.outputDim, false, {}, next.bias};
        joined.weights.resize(static_cast<size_t>(inputDim) * next.outputDim);
        // Treats the rows of A as a batch of inputDim frames sent through B. That needs A in full
        // form, which IsWorthJoining ensures by refusing a diagonal first layer.
        next.AddProduct(weights.data(), inputDim, joined.weights.data());
        next.AddProduct(bias.data(), 1, joined.bias.data());
        return joined;
    }
};

Transform::Transform(Layer layer)
    : mInputDim(CheckedWidth(layer.inputDim)), mOutputDim(CheckedWidth(layer.outputDim)) {
    mLayers.push_back(std::move(layer));
}

Transform::Transform(int inputDim, int outputDim, Kernel kernel)
    : mInputDim(inputDim), mOutputDim(CheckedWidth(outputDim)) {
    mLayers.push_back({inputDim, outputDim, 1, nullptr, std::make_shared<Kernel>(std::move(kernel))});
}

Transform::Layer Transform::LinearLayer(Linear linear) {
    // Zeros stand in for a missing bias, so that Linear::Apply can copy a full row without testing
    // for it.
    if (linear.bias.empty()) {
        linear.bias.resize(linear.outputDim);
    }
    Require(linear.bias.size() == static_cast<size_t>(linear.outputDim), "Bias does not match the weights");
    return {linear.inputDim, linear.outputDim, 1, std::make_shared<Linear>(std::move(linear)), nullptr};
}

Transform Transform::Affine(const Matrix<float>& weights, std::vector<float> bias) {
    const int inputDim = weights.NumCols();
    const int outputDim = weights.NumRows();
    // The matrix has a row per output, while Linear wants a row per input.
    std::vector<float> transposed(static_cast<size_t>(inputDim) * outputDim);
    constexpr int kBand = 16;  // outputs at a time, so that whole cache lines are written
    for (int first = 0; first < outputDim; first += kBand) {
        for (int input = 0; input < inputDim; ++input) {
            float* row = &transposed[static_cast<size_t>(input) * outputDim];
            for (int output = first; output < std::min(first + kBand, outputDim); ++output) {
                row[output] = weights(output, input);
            }
        }
    }
    return Transform(LinearLayer({inputDim, outputDim, false, std::move(transposed), std::move(bias)}));
}

Transform Transform::ScaleAndOffset(std::vector<float> scales, std::vector<float> offsets) {
    if (scales.empty()) {
        scales.assign(offsets.size(), 1.0F);
    }
    const int dim = static_cast<int>(scales.size());
    return Transform(LinearLayer({dim, dim, true, std::move(scales), std::move(offsets)}));
}

// Consecutive blocks of a row look to a layer like shorter rows. A 3 to 2 layer repeated 4 times
// makes the transform 12 to 8, with the weights unchanged.
Transform Transform::Repeated(int count) const {
    Transform repeated = *this;
    repeated.mInputDim = CheckedWidth(int64_t{mInputDim} * count);
    repeated.mOutputDim = CheckedWidth(int64_t{mOutputDim} * count);
    for (Layer& layer : repeated.mLayers) {
        // Inner layers can be wider than both ends, so every width is checked, in 64 bits, before
        // repeats grows.
        CheckedWidth(int64_t{layer.outputDim} * layer.repeats * count);
        layer.repeats *= count;
    }
    return repeated;
}

Transform Transform::Then(const Transform& next) const {
    if (mOutputDim != next.mInputDim) {
        ThrowError("Dimension mismatch between layers: ", mOutputDim, " vs. ", next.mInputDim);
    }
    Transform both = *this;
    both.mOutputDim = next.mOutputDim;
    for (const Layer& layer : next.mLayers) {
        both.Append(layer);
    }
    return both;
}

void Transform::Append(const Layer& layer) {
    Layer* last = mLayers.empty() ? nullptr : &mLayers.back();
    // The weights of a repeated layer describe one block and not the whole row, so such layers are
    // left alone. A joined layer becomes the last one and may absorb the next in turn.
    if (last != nullptr && last->linear && layer.linear && last->repeats == 1 && layer.repeats == 1 &&
        last->linear->IsWorthJoining(*layer.linear)) {
        *last = LinearLayer(last->linear->JoinedWith(*layer.linear));
    } else {
        mLayers.push_back(layer);
    }
}

void Transform::Apply(Frames& frames, Frames& scratch) const {
    for (const Layer& layer : mLayers) {
        const size_t blocks = static_cast<size_t>(frames.Rows()) * layer.repeats;
        // Linear::AddProduct narrows this count to int for BLAS.
        Require(blocks <= INT_MAX, "Too many frames for one block");
        scratch.Reshape(frames.Rows(), layer.outputDim * layer.repeats);
        if (layer.linear) {
            layer.linear->Apply(frames.Row(0), blocks, scratch.Row(0));
        } else {
            (*layer.kernel)(frames.Row(0), blocks, scratch.Row(0));
        }
        // The result is now in frames, ready to be the next layer's input. With no layers at all,
        // frames stays as it was.
        std::swap(frames, scratch);
    }
}

}  // namespace kaldi::nnet
