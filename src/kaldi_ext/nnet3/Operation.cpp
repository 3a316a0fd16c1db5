/*
 * Turns component records into operations of three parts: a transform of the gathered window, a
 * transform of each single frame, and a function that builds the descriptor of the window from
 * that of a frame. Where one of the two transforms has no work to do, a plain Transform of the
 * right width stands in. Frames are mostly gathered by Taps(), either side by side with APPEND or
 * summed with POOL. The statistics builders fit together: extraction puts a frame count in front
 * of its sums, and pooling divides by that first column.
 */
#include "kaldi_ext/nnet3/Operation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "kaldi_ext/nnet/Layers.h"
#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet3 {
namespace {

using namespace nnet;
using Kind = Descriptor::Kind;

// The frames at `offsets`, combined by `kind`; one for which `isRequired` fails may be absent.
template <typename Predicate>
Operation::Window Taps(Kind kind, const std::vector<int32_t>& offsets, Predicate isRequired) {
    // Captures by value, since the window function may be called after the record is gone.
    return [=](const Descriptor& frame) {
        std::vector<Descriptor> taps;
        for (const int32_t offset : offsets) {
            Descriptor tap = Descriptor::Of(Kind::OFFSET_T, frame, offset);
            // An absent optional frame leaves zeros in its columns, so the other frames of an
            // APPEND keep their places.
            taps.push_back(isRequired(offset) ? std::move(tap) : Descriptor::Of(Kind::IF_DEFINED, tap));
        }
        return Descriptor::Of(kind, std::move(taps));
    };
}

Operation::Window Taps(Kind kind, const std::vector<int32_t>& offsets) {
    return Taps(kind, offsets, [](int32_t) { return true; });
}

Operation::Window Within(Kind kind, int period, const Operation::Window& inner) {
    return [=](const Descriptor& frame) { return Descriptor::Of(kind, inner(frame), period); };
}

std::vector<int32_t> OffsetsBetween(int64_t first, int64_t last, int step) {
    std::vector<int32_t> offsets;
    // The last offset is included only if a step lands on it: 0 to 7 in steps of 3 gives 0, 3 and
    // 6. The step must be positive.
    for (int offset = CheckedOffset(first); offset <= CheckedOffset(last); offset += step) {
        offsets.push_back(offset);
    }
    return offsets;
}

int FrameCount(const Record& record, std::string_view name) {
    const int count = CheckedOffset(record.Get<int32_t>(name));
    Require(count >= 0, name, " is negative");
    return count;
}

// One head of a RestrictedAttentionComponent. At each position its input is a key, a value, a query and a
// bias for each position.
struct AttentionHead {
    int keyDim;
    int valueDim;
    int positions;
    int ownPosition;
    float keyScale;

    int FrameDim() const { return 2 * keyDim + valueDim + positions; }

    // Gives the weighted sum of the values, and then the weights.
    void operator()(const float* x, float* y) const {
        // A frame holds the key, the value, the query and the biases in this order. The query and
        // the biases are taken from the head's own frame, the keys and values from every position.
        // The output is written while the input is still being read, so the two must not overlap.
        const auto frameAt = [&](int position) { return x + std::ptrdiff_t{position} * FrameDim(); };
        const float* query = frameAt(ownPosition) + keyDim + valueDim;
        const float* biases = query + keyDim;
        float* weights = y + valueDim;
        for (int j = 0; j < positions; ++j) {
            // The key of an absent frame is all zeros, so its weight rests on the bias alone. It
            // still takes a share of the weights, although its value adds nothing.
            weights[j] = keyScale * std::inner_product(query, query + keyDim, frameAt(j), 0.0F) + biases[j];
        }
        const float logSum = LogSumExp(weights, positions);
        std::fill_n(y, valueDim, 0.0F);
        for (int j = 0; j < positions; ++j) {
            // Subtracting the log of the sum before taking the exponential makes the weights add
            // up to 1 without large intermediate values. Four equal scores give 0.25 each.
            weights[j] = std::exp(weights[j] - logSum);
            const float* value = frameAt(j) + keyDim;
            for (int i = 0; i < valueDim; ++i) {
                y[i] += weights[j] * value[i];
            }
        }
    }
};

}  // namespace

Operation BuildTdnn(const Record& record) {
    const auto& offsets = record.Get<std::vector<int32_t>>("TimeOffsets");
    const Transform affine = BuildAffine(record);
    // The affine part sees all offsets side by side, so its input width must be a multiple of
    // their number: 1536 columns over 3 offsets are 512 per frame.
    const int frameDim = ExactQuotient(affine.InputDim(), static_cast<int>(offsets.size()));
    return {affine, Transform(frameDim), Taps(Kind::APPEND, offsets)};
}

Operation BuildTimeHeightConvolution(const Record& record) {
    const auto& offsets = record.Get<IntPairs>("Offsets");
    const int filtersIn = record.Width("NumFiltersIn");
    const int heightIn = record.Width("HeightIn");
    const int heightOut = record.Width("HeightOut");
    const int64_t heightStep = record.Width("HeightSubsampleOut");
    const int frameDim = CheckedWidth(int64_t{heightIn} * filtersIn);

    // Several offsets may share a time and differ only in height. Each time is gathered once, in
    // order of first appearance, and that order fixes where its frame lies in the window.
    std::vector<int32_t> times;
    for (const auto& offset : offsets) {
        if (std::count(times.begin(), times.end(), CheckedOffset(offset.first)) == 0) {
            times.push_back(offset.first);
        }
    }
    const int windowDim = CheckedWidth(static_cast<int64_t>(times.size()) * frameDim);
    const int patchDim = CheckedWidth(static_cast<int64_t>(offsets.size()) * filtersIn);

    std::vector<int32_t> patches;
    patches.reserve(CheckedWidth(int64_t{patchDim} * heightOut));
    for (int patch = 0; patch < heightOut; ++patch) {
        for (const auto& [time, heightOffset] : offsets) {
            const int64_t frame = std::find(times.begin(), times.end(), time) - times.begin();
            const int64_t height = patch * heightStep + heightOffset;
            const bool inside = height >= 0 && height < heightIn;
            for (int filter = 0; filter < filtersIn; ++filter) {
                // Within a frame, the filters of one height lie together. With 2 filters and 4
                // heights a frame has 8 columns, so filter 1 at height 3 of the second frame is
                // column 8 + 6 + 1 = 15. A height beyond either edge reads as zero.
                const int64_t column = frame * frameDim + height * filtersIn + filter;
                patches.push_back(inside ? static_cast<int32_t>(column) : kZeroColumn);
            }
        }
    }
    const auto isRequired = [required =
                                 record.Get<std::vector<int32_t>>("RequiredTimeOffsets")](int32_t time) {
        return std::count(required.begin(), required.end(), time) > 0;
    };
    // The columns are listed patch by patch, so the same affine transform can be applied to each
    // output height in turn.
    return {Gather(windowDim, std::move(patches)).Then(BuildAffine(record).Repeated(heightOut)),
            Transform(frameDim), Taps(Kind::APPEND, times, isRequired)};
}

Operation BuildRestrictedAttention(const Record& record) {
    const int heads = record.Width("NumHeads");
    const int stride = record.Width("TimeStride");
    const int left = FrameCount(record, "NumLeftInputs");
    const int right = FrameCount(record, "NumRightInputs");
    // The window starts at -left, so the position with offset 0 is number `left`.
    const AttentionHead head{record.Width("KeyDim"), record.Width("ValueDim"), left + 1 + right, left,
                             record.Get<float>("KeyScale")};
    const int frameDim = CheckedWidth(int64_t{heads} * head.FrameDim());
    const int windowDim = CheckedWidth(int64_t{head.positions} * frameDim);

    Transform attend = RowByRow(windowDim / heads, head.valueDim + head.positions, head);
    // The weights are computed in the output row itself, so the head needs room for them even when
    // they are dropped here.
    if (!record.Get<bool>("OutputContext")) {
        attend = attend.Then(GatherGrid(attend.OutputDim(), {{head.valueDim, 1}}));
    }
    // The window is ordered by position and then by head, but each head needs its own columns
    // together. With 2 heads of 10 columns and 3 positions, the second head takes columns 10-19,
    // 30-39 and 50-59.
    const Transform byHead =
        GatherGrid(windowDim, {{heads, head.FrameDim()}, {head.positions, frameDim}, {head.FrameDim(), 1}});
    // Neither count is negative, so offset 0 is always required and the query is never absent.
    // With a stride of 3, one required frame on the left and none on the right, these are offsets
    // -3 and 0.
    const auto isRequired = [first = -FrameCount(record, "NumLeftInputsRequired") * stride,
                             last = FrameCount(record, "NumRightInputsRequired") * stride](int32_t offset) {
        return offset >= first && offset <= last;
    };
    return {byHead.Then(attend.Repeated(heads)), Transform(frameDim),
            Taps(Kind::APPEND, OffsetsBetween(-left * stride, right * stride, stride), isRequired)};
}

Operation BuildStatisticsExtraction(const Record& record) {
    const int dim = record.Width("InputDim");
    const int period = record.Width("OutputPeriod");
    const bool withSquares = record.Get<bool>("IncludeVarinance");
    // Each frame yields a 1, its values and, if wanted, their squares: (3, -1) becomes 1, 3, -1,
    // 9, 1. Once frames are summed, the first column counts those that were present.
    const Transform moments = RowByRow(dim, 1 + (withSquares ? 2 : 1) * dim, [=](const float* x, float* y) {
        *y = 1.0F;
        float* squares = std::copy_n(x, dim, y + 1);
        if (withSquares) {
            std::transform(x, x + dim, squares, [](float value) { return value * value; });
        }
    });
    const std::vector<int32_t> stretch = OffsetsBetween(0, period - 1, record.Width("InputPeriod"));
    // Rounding the time to the period makes all frames of a stretch share one sum.
    return {Transform(moments.OutputDim()), moments, Within(Kind::ROUND, period, Taps(Kind::POOL, stretch))};
}

Operation BuildStatisticsPooling(const Record& record) {
    const int inputDim = record.Width("InputDim");
    const int period = record.Width("InputPeriod");
    const int logCounts = FrameCount(record, "NumLogCountFeatures");
    const int sums = inputDim - 1;
    // With standard deviations, the columns after the count are half sums and half sums of
    // squares, so their number must be even.
    const int stddevs = record.Get<bool>("OutputStddevs") ? ExactQuotient(sums, 2) : 0;
    const float floor = record.Get<float>("VarianceFloor");
    const Transform averages = RowByRow(inputDim, logCounts + sums, [=](const float* x, float* y) {
        const float count = x[0];
        float* means = std::fill_n(y, logCounts, std::log(count));
        std::transform(x + 1, x + inputDim, means, [=](float sum) { return sum / count; });
        for (int i = 0; i < stddevs; ++i) {
            // The mean of the squares is replaced in place by the standard deviation. Two frames
            // with values 1 and 3 have sums 4 and 10, so the mean is 2, the variance 5 - 4 = 1 and
            // the result 1. The floor keeps rounding errors from putting a variance below it under
            // the root.
            means[stddevs + i] = std::sqrt(std::max(means[stddevs + i] - means[i] * means[i], floor));
        }
    });
    const std::vector<int32_t> offsets =
        OffsetsBetween(-FrameCount(record, "LeftContext"), FrameCount(record, "RightContext"), period);
    // The result exists only at multiples of the period; at other times it is not computable.
    return {averages, Transform(inputDim), Within(Kind::EVERY, period, Taps(Kind::POOL, offsets))};
}

Operation BuildDistribute(const Record& record) {
    const int inputDim = record.Width("InputDim");
    const int outputDim = record.Width("OutputDim");
    const auto block = [outputDim, blocks = ExactQuotient(inputDim, outputDim)](const Descriptor& frame) {
        // Reads a slice of the node's row instead of the whole: an input of 120 columns and an
        // output of 40 make 3 blocks. Only the node number is taken over from `frame`, so that
        // must be a plain read of a node.
        return Descriptor{Kind::BLOCK, outputDim, frame.node, blocks, 0.0F, {}};
    };
    return {Transform(outputDim), Transform(inputDim), block};
}

}  // namespace kaldi::nnet3
