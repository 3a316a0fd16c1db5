#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "kaldi_ext/nnet/Record.h"
#include "kaldi_ext/nnet/Transform.h"

// The arithmetic that nnet2 and nnet3 components have in common. Sizes that do not fit are Kaldi errors.
namespace kaldi::nnet {

constexpr float kProbabilityFloor = 1e-20F;
constexpr float kLogProbabilityFloor = -46.0517019F;

inline float FlooredLog(float probability) {
    return probability > kProbabilityFloor ? std::log(probability) : kLogProbabilityFloor;
}

inline float Logistic(float x) {
    return 1.0F / (1.0F + std::exp(-x));
}

// ln Σ exp(x[i]), without overflow.
float LogSumExp(const float* x, int count);

Transform Scale(int dim, float scale);
Transform Softmax(int dim);
Transform LogSoftmax(int dim, float floor);

// Scales a row to the root mean square `targetRms`; `addLogStddev` appends the logarithm of the old one.
Transform Normalize(int dim, float targetRms, bool addLogStddev);

// The p-norm of each of `outputDim` blocks.
Transform Pnorm(int inputDim, int outputDim, float p);

// The largest of `dim` values.
Transform Maximum(int dim);

// y[k] = x[columns[k]], or 0 where that is kZeroColumn.
constexpr int32_t kZeroColumn = -1;
Transform Gather(int inputDim, std::vector<int32_t> columns);

// Gathers a regular pattern: one output for each combination of steps along the axes, the last axis
// running fastest.
struct Axis {
    int count;
    int64_t stride;
};
Transform GatherGrid(int inputDim, const std::vector<Axis>& axes);

// Reads the input as `rows` rows of `columns` values, and gives it column by column.
Transform Transpose(int rows, int columns);

// How many windows of `size` values, `step` apart, fit into `length`.
int CountWindows(int length, int size, int step);

// The order that undoes `order`. Throws unless that is a permutation.
std::vector<int32_t> InvertPermutation(const std::vector<int32_t>& order);

// Components whose fields and meaning are the same in both kinds of network.
Transform BuildIdentity(const Record& record);
Transform BuildAffine(const Record& record);
Transform BuildBlockAffine(const Record& record);
Transform BuildFixedScale(const Record& record);
Transform BuildFixedBias(const Record& record);
Transform BuildRectifiedLinear(const Record& record);
Transform BuildSigmoid(const Record& record);
Transform BuildTanh(const Record& record);
Transform BuildSoftmax(const Record& record);
Transform BuildSumGroup(const Record& record);

// The filters of a convolution, on one patch.
Transform BuildFilters(const Record& record);

}  // namespace kaldi::nnet
