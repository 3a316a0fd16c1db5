#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "kaldi_ext/io/Matrix.h"
#include "kaldi_ext/nnet/Frames.h"

namespace kaldi::nnet {

// A function from one frame to one frame, as a sequence of simple layers. Every component of either kind
// of network computes through one. Copies share their weights, and any number of threads may apply one at
// once. Dimensions that do not fit are Kaldi errors.
class Transform {
public:
    // Maps `rows` input rows to as many output rows; the two never overlap.
    using Kernel = std::function<void(const float* in, size_t rows, float* out)>;

    // The identity.
    Transform() = default;
    explicit Transform(int dim) : mInputDim(dim), mOutputDim(dim) {}

    Transform(int inputDim, int outputDim, Kernel kernel);

    // y = weights·x + bias; an empty bias adds nothing.
    static Transform Affine(const Matrix<float>& weights, std::vector<float> bias);

    // y[i] = scales[i]·x[i] + offsets[i]; either may be empty.
    static Transform ScaleAndOffset(std::vector<float> scales, std::vector<float> offsets);

    int InputDim() const { return mInputDim; }
    int OutputDim() const { return mOutputDim; }

    // This function on each of `count` consecutive blocks of the input.
    Transform Repeated(int count) const;

    // This function followed by `next`. Linear layers that meet become one where that saves work.
    Transform Then(const Transform& next) const;

    // Replaces `frames`, which must be InputDim() wide, by their images.
    void Apply(Frames& frames, Frames& scratch) const;

private:
    struct Linear;

    struct Layer {
        int inputDim;
        int outputDim;
        int repeats;
        std::shared_ptr<const Linear> linear;  // one of these two
        std::shared_ptr<const Kernel> kernel;
    };

    explicit Transform(Layer layer);
    static Layer LinearLayer(Linear linear);
    void Append(const Layer& layer);

    int mInputDim = 0;
    int mOutputDim = 0;
    std::vector<Layer> mLayers;
};

// A transform that calls `function(const float* x, float* y)` for each row.
template <typename Function>
Transform RowByRow(int inputDim, int outputDim, Function function) {
    return {inputDim, outputDim, [=](const float* in, size_t rows, float* out) {
                for (size_t row = 0; row < rows; ++row) {
                    function(in + row * inputDim, out + row * outputDim);
                }
            }};
}

// A transform that replaces each value x by `function(x)`.
template <typename Function>
Transform ValueByValue(int dim, Function function) {
    return {dim, dim, [=](const float* in, size_t rows, float* out) {
                for (size_t i = 0; i < rows * dim; ++i) {
                    out[i] = function(in[i]);
                }
            }};
}

}  // namespace kaldi::nnet
