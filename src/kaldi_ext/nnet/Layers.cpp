/*
 * Builds the row transforms that network components share, and the vectorised reductions under
 * them. The builders check sizes up front and return a Transform; the lambdas capture weights,
 * sizes and columns by value, so they do not depend on the record afterwards. Their inner loops
 * index without checks and rely on what was verified while building. Softmax, Transpose and the
 * pooling functions are composed from simpler transforms defined here.
 */
#include "kaldi_ext/nnet/Layers.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include <cblas.h>

#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet {
namespace {

// Keeps the scale in Normalize finite for a row of zeros: at the floor it is 1 / sqrt(2^-66) =
// 2^33.
constexpr float kSquaredNormFloor = 0x1p-66F;

// Four values side by side, which every target processor has registers for. The compiler may not reorder
// a sum of floats, so it would not vectorise these reductions by itself.
using Lanes = float __attribute__((vector_size(16)));
using LaneBits = uint32_t __attribute__((vector_size(16)));
constexpr int kLaneCount = sizeof(Lanes) / sizeof(float);

Lanes Broadcast(float value) {
    return Lanes{value, value, value, value};
}

Lanes Larger(Lanes a, Lanes b) {
    return a > b ? a : b;
}

float Total(Lanes lanes) {
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// Calls `visit` with the values four at a time, the last four filled up with `padding`.
template <typename Visit>
void ForEachLanes(const float* x, int count, float padding, Visit visit) {
    Lanes lanes;
    for (; count >= kLaneCount; x += kLaneCount, count -= kLaneCount) {
        // memcpy because x need not be aligned to 16 bytes.
        std::memcpy(&lanes, x, sizeof lanes);
        visit(lanes);
    }
    if (count > 0) {
        // One to three values remain here, so the last lane is always padding. The padding must
        // not affect the visitor's result: 0 for a sum of squares, an existing value for a
        // maximum. Six values give one full visit and then x[4], x[5], padding, padding.
        visit(Lanes{x[0], count > 1 ? x[1] : padding, count > 2 ? x[2] : padding, padding});
    }
}

// exp(x) for x <= 0 as 2^n·exp(r), where x = n·ln 2 + r and |r| <= ln 2 / 2. The relative error is below
// 1e-6 wherever the result matters to a sum that holds a 1.
Lanes ExpOfNegative(Lanes x) {
    constexpr float kLowest = -80.0F;  // keeps clear of the subnormal numbers, which are slow
    constexpr float kLn2 = 0.693147181F;
    constexpr float kRounder = 0x1.8p23F;  // adding it leaves the nearest integer in the low bits
    constexpr int kMantissaBits = 23;
    constexpr float kTaylor[] = {1.0F / 120, 1.0F / 24, 1.0F / 6, 1.0F / 2, 1.0F, 1.0F};

    x = Larger(x, Broadcast(kLowest));
    // Near 1.5·2^23 neighbouring floats are 1 apart, so the addition itself rounds to an integer,
    // for negative n too. For x = -1, x / ln 2 is -1.44, n is -1 and r is -0.307.
    const Lanes rounded = x * (1.0F / kLn2) + kRounder;
    const Lanes r = x - (rounded - kRounder) * kLn2;
    // Horner's scheme, from the coefficient of r^6 down to the constant 1.
    Lanes series = Broadcast(1.0F / 720);
    for (const float coefficient : kTaylor) {
        series = series * r + coefficient;
    }
    // The shift moves the low bits of n into the exponent field and drops the rest of the rounder.
    // Adding that as an integer multiplies the series by 2^n: for x = -1, 0.736 becomes 0.368. The
    // clamp to -80 keeps n at -115 or above, so the exponent stays positive.
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(series) +
                                   (reinterpret_cast<LaneBits>(rounded) << kMantissaBits));
}

// Needs at least one value, since x[0] is both the starting point and the padding.
float Largest(const float* x, int count) {
    Lanes largest = Broadcast(x[0]);
    ForEachLanes(x, count, x[0], [&](Lanes lanes) { largest = Larger(largest, lanes); });
    return std::max({largest[0], largest[1], largest[2], largest[3]});
}

float SumOfSquares(const float* x, int count) {
    Lanes sum{};
    ForEachLanes(x, count, 0.0F, [&](Lanes lanes) { sum += lanes * lanes; });
    return Total(sum);
}

// Works relative to the largest magnitude, so that a high power does not overflow.
float Norm(const float* x, int count, float p) {
    float largest = 0.0F;
    for (int i = 0; i < count; ++i) {
        largest = std::max(largest, std::abs(x[i]));
    }
    // A row of zeros would lead to a division by zero below, and for an infinite p the norm is the
    // largest magnitude itself.
    if (largest == 0.0F || std::isinf(p)) {
        return largest;
    }
    float sum = 0.0F;
    for (int i = 0; i < count; ++i) {
        // Zeros are skipped because pow(0, 0) is 1; with p = 0 the sum thus counts the nonzero
        // values, and is returned without taking a root.
        sum += x[i] == 0.0F ? 0.0F : std::pow(std::abs(x[i]) / largest, p);
    }
    return p == 0.0F ? sum : largest * std::pow(sum, 1.0F / p);
}

}  // namespace

// Subtracting the largest value makes each exponent at most 0, as ExpOfNegative requires, and for
// finite input gives one term of exactly 1, so the logarithm is never taken of 0. For (1000, 1000)
// the sum is 2 and the result 1000.693. The -INFINITY padding is clamped to exp(-80), which
// vanishes beside the 1. Needs at least one value.
float LogSumExp(const float* x, int count) {
    const float largest = Largest(x, count);
    Lanes sum{};
    ForEachLanes(x, count, -INFINITY, [&](Lanes lanes) { sum += ExpOfNegative(lanes - largest); });
    return largest + std::log(Total(sum));
}

Transform Scale(int dim, float scale) {
    return Transform::ScaleAndOffset(std::vector<float>(dim, scale), {});
}

// Goes through the floored logarithm, so no output falls below about 1e-20.
Transform Softmax(int dim) {
    return LogSoftmax(dim, kLogProbabilityFloor).Then(ValueByValue(dim, [](float x) { return std::exp(x); }));
}

Transform LogSoftmax(int dim, float floor) {
    return RowByRow(dim, dim, [=](const float* x, float* y) {
        const float logSum = LogSumExp(x, dim);
        std::transform(x, x + dim, y, [=](float value) { return std::max(floor, value - logSum); });
    });
}

// The scale is targetRms divided by the row's own root mean square. For (3, 4) and a target of 1,
// the weight is 1/2, the mean square 12.5 and the scale 0.283, giving (0.849, 1.131).
Transform Normalize(int dim, float targetRms, bool addLogStddev) {
    const float weight = 1.0F / (static_cast<float>(dim) * targetRms * targetRms);
    return RowByRow(dim, dim + (addLogStddev ? 1 : 0), [=](const float* x, float* y) {
        const float scale = 1.0F / std::sqrt(std::max(SumOfSquares(x, dim) * weight, kSquaredNormFloor));
        std::transform(x, x + dim, y, [=](float value) { return value * scale; });
        if (addLogStddev) {
            // Dividing the target by the scale recovers the old root mean square, with the floor
            // applied.
            y[dim] = std::log(targetRms / scale);
        }
    });
}

Transform Pnorm(int inputDim, int outputDim, float p) {
    const int size = ExactQuotient(inputDim, outputDim);
    const auto norm = [=](const float* x, float* y) {
        *y = p == 2.0F ? std::sqrt(SumOfSquares(x, size)) : Norm(x, size, p);
    };
    return RowByRow(size, 1, norm).Repeated(outputDim);
}

Transform Maximum(int dim) {
    return RowByRow(dim, 1, [=](const float* x, float* y) { *y = Largest(x, dim); });
}

Transform Gather(int inputDim, std::vector<int32_t> columns) {
    // Checked once here, so that the loop over each row can index x directly.
    for (const int32_t column : columns) {
        Require(column >= kZeroColumn && column < inputDim, "Column index out of range");
    }
    // Taken before the call, because the lambda's capture moves `columns` away.
    const int outputDim = static_cast<int>(columns.size());
    return RowByRow(inputDim, outputDim, [columns = std::move(columns)](const float* x, float* y) {
        for (const int32_t column : columns) {
            *y++ = column == kZeroColumn ? 0.0F : x[column];
        }
    });
}

// Starts from column 0 and lets each axis replace every column so far with `count` columns,
// `stride` apart; that is why the last axis runs fastest.
Transform GatherGrid(int inputDim, const std::vector<Axis>& axes) {
    std::vector<int32_t> columns{0};
    for (const Axis& axis : axes) {
        std::vector<int32_t> finer;
        finer.reserve(CheckedWidth(static_cast<int64_t>(columns.size()) * axis.count));
        for (const int32_t start : columns) {
            for (int step = 0; step < axis.count; ++step) {
                // The 1 is added because CheckedWidth refuses 0, while column 0 is valid. The
                // 64-bit stride keeps the sum from overflowing before the check.
                finer.push_back(CheckedWidth(start + step * axis.stride + 1) - 1);
            }
        }
        columns = std::move(finer);
    }
    return Gather(inputDim, std::move(columns));
}

// For 2 rows of 3, the first axis gives 0, 1, 2 and the second turns them into 0, 3, 1, 4, 2, 5.
Transform Transpose(int rows, int columns) {
    return GatherGrid(CheckedWidth(int64_t{rows} * columns), {{columns, 1}, {rows, columns}});
}

// Values left over at the end belong to no window: length 11, size 4 and step 3 give 1 + 7 / 3 = 3
// windows, and the last value is unused. The step must not be 0.
int CountWindows(int length, int size, int step) {
    Require(size <= length, "A patch or pool is larger than its input");
    return 1 + (length - size) / step;
}

std::vector<int32_t> InvertPermutation(const std::vector<int32_t>& order) {
    const int size = CheckedWidth(static_cast<int64_t>(order.size()));
    std::vector<int32_t> inverse(size, kZeroColumn);
    for (int i = 0; i < size; ++i) {
        // kZeroColumn marks a slot not yet filled, so a repeated index is caught. As many distinct
        // indices as slots leave no gap: (2, 0, 1) gives (1, 2, 0). An empty order has already
        // thrown in CheckedWidth.
        Require(order[i] >= 0 && order[i] < size && inverse[order[i]] == kZeroColumn, "Not a permutation");
        inverse[order[i]] = i;
    }
    return inverse;
}

Transform BuildIdentity(const Record& record) {
    return Transform(record.Width("Dim"));
}

Transform BuildAffine(const Record& record) {
    return Transform::Affine(record.Get<Matrix<float>>("LinearParams"), record.Floats("BiasParams"));
}

// The blocks' weights are stacked by rows in one matrix. A 6×4 matrix with 2 blocks maps two
// groups of 4 inputs to two groups of 3 outputs, so the input is 8 wide and the output 6.
Transform BuildBlockAffine(const Record& record) {
    const auto& weights = record.Get<Matrix<float>>("LinearParams");
    const int blocks = record.Width("NumBlocks");
    const int blockInput = weights.NumCols();
    const int blockOutput = ExactQuotient(weights.NumRows(), blocks);
    const int inputDim = CheckedWidth(int64_t{blockInput} * blocks);
    const int outputDim = weights.NumRows();
    const Transform product(inputDim, outputDim, [=](const float* in, size_t rows, float* out) {
        for (int block = 0; block < blocks; ++block) {
            const int firstInput = block * blockInput;
            const int firstOutput = block * blockOutput;
            // Handles one block for all frames at once. The full row widths serve as strides, so
            // each call touches only its block's columns. Weights are transposed because frames
            // are rows, and the factor 0 overwrites `out` instead of adding to it.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(rows), blockOutput,
                        blockInput, 1.0F, in + firstInput, inputDim, weights.RowData(firstOutput),
                        weights.Stride(), 0.0F, out + firstOutput, outputDim);
        }
    });
    return product.Then(Transform::ScaleAndOffset({}, record.Floats("BiasParams")));
}

Transform BuildFixedScale(const Record& record) {
    return Transform::ScaleAndOffset(record.Floats("Scales"), {});
}

Transform BuildFixedBias(const Record& record) {
    return Transform::ScaleAndOffset({}, record.Floats("Bias"));
}

Transform BuildRectifiedLinear(const Record& record) {
    return ValueByValue(record.Width("Dim"), [](float x) { return std::max(x, 0.0F); });
}

Transform BuildSigmoid(const Record& record) {
    return ValueByValue(record.Width("Dim"), [](float x) { return Logistic(x); });
}

Transform BuildTanh(const Record& record) {
    return ValueByValue(record.Width("Dim"), [](float x) { return std::tanh(x); });
}

Transform BuildSoftmax(const Record& record) {
    return Softmax(record.Width("Dim"));
}

Transform BuildSumGroup(const Record& record) {
    const auto& sizes = record.Get<std::vector<int32_t>>("Sizes");
    int inputDim = 0;
    for (const int32_t size : sizes) {
        // Each size is checked before it is added, so the sum of two bounded numbers cannot
        // overflow. Sizes (2, 3) make an input of 5 and two outputs.
        inputDim = CheckedWidth(inputDim + CheckedWidth(size));
    }
    return RowByRow(inputDim, static_cast<int>(sizes.size()), [=](const float* x, float* y) {
        for (const int32_t size : sizes) {
            *y++ = std::accumulate(x, x + size, 0.0F);
            x += size;
        }
    });
}

Transform BuildFilters(const Record& record) {
    return Transform::Affine(record.Get<Matrix<float>>("FilterParams"), record.Floats("BiasParams"));
}

}  // namespace kaldi::nnet
