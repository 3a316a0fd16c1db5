/*
 * Maps the name of an nnet3 component type to the layout of its record and to the function that
 * turns a record into what the component computes in test mode. Component finds its row through
 * FindComponentType, reads and writes the fields by the layout, and later hands the filled record
 * to the builder. Builders ask for fields by the names in the layout strings, so a name must be
 * changed in both places. Those that return a plain Transform enter the table through PerFrame;
 * those that look at several frames return an Operation and stand there directly.
 */
#include "kaldi_ext/nnet3/ComponentTypes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "kaldi_ext/nnet/Layers.h"
#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet3 {
namespace {

using namespace nnet;

// A scale and an offset per value, the vectors repeated to fill `dim`.
Transform RepeatedScaleAndOffset(int dim, std::vector<float> scales, std::vector<float> offsets) {
    // The stored vectors cover one block: 256 scales for a width of 1024 give 4 copies of it.
    const Transform block = Transform::ScaleAndOffset(std::move(scales), std::move(offsets));
    return block.Repeated(ExactQuotient(dim, block.InputDim()));
}

// The lambda holds a copy of the values, so the transform does not depend on the record it was
// built from. The input is ignored and may have width 0.
Transform Constant(int inputDim, const std::vector<float>& values) {
    return RowByRow(inputDim, static_cast<int>(values.size()),
                    [=](const float*, float* y) { std::copy(values.begin(), values.end(), y); });
}

// Combines the input's blocks of OutputDim values element by element.
template <typename Combine>
Transform CombineBlocks(const Record& record, Combine combine) {
    const int inputDim = record.Width("InputDim");
    const int outputDim = record.Width("OutputDim");
    const int blocks = ExactQuotient(inputDim, outputDim);
    return RowByRow(inputDim, outputDim, [=](const float* x, float* y) {
        // The first block is the starting value, so the operation needs no neutral element. With
        // 300 inputs and 100 outputs, y[i] ends up as x[i], x[100 + i] and x[200 + i] combined.
        std::copy_n(x, outputDim, y);
        for (int block = 1; block < blocks; ++block) {
            x += outputDim;
            std::transform(y, y + outputDim, x, y, combine);
        }
    });
}

Transform BuildLinear(const Record& record) {
    return Transform::Affine(record.Get<Matrix<float>>("Params"), {});
}

Transform BuildRepeatedAffine(const Record& record) {
    // The stored matrix serves one block and is shared by the repeats: if it takes 50 values to
    // 100, then 4 repeats take 200 values to 400.
    return BuildAffine(record).Repeated(record.Width("NumRepeats"));
}

Transform BuildLogSoftmax(const Record& record) {
    // A floor of minus infinity leaves even the smallest probabilities as they are.
    return LogSoftmax(record.Width("Dim"), -INFINITY);
}

Transform BuildBatchNorm(const Record& record) {
    Require(record.Get<double>("Count") > 0.0, "A BatchNormComponent has no statistics");
    std::vector<float> scales = record.Floats("StatsVar");
    std::vector<float> offsets = record.Floats("StatsMean");
    const size_t blockDim = record.Width("BlockDim");
    // The loop below indexes both vectors up to BlockDim, so a shorter one would be read past its
    // end.
    Require(scales.size() == blockDim && offsets.size() == blockDim,
            "Batch statistics do not match BlockDim");
    const float targetRms = record.Get<float>("TargetRms");
    const float epsilon = record.Get<float>("Epsilon");
    for (size_t i = 0; i < blockDim; ++i) {
        // Folds (x - mean) * scale into a scale and an offset; the offset comes second because it
        // needs the new scale. With mean 2, variance 3.999, Epsilon 0.001 and TargetRms 1, the
        // scale is 1 / sqrt(4) = 0.5 and the offset -1, so x = 4 gives 1. A negative variance
        // counts as 0 before Epsilon is added.
        scales[i] = targetRms / std::sqrt(std::max(scales[i], 0.0F) + epsilon);
        offsets[i] *= -scales[i];
    }
    return RepeatedScaleAndOffset(record.Width("Dim"), std::move(scales), std::move(offsets));
}

Transform BuildNormalize(const Record& record) {
    // Records name the width either Dim or InputDim. Without a BlockDim the whole width is one
    // block; with a width of 600 and a BlockDim of 300, the two halves are normalized separately.
    const int dim = record.Width(record.Has("Dim") ? "Dim" : "InputDim");
    const int blockDim = CheckedWidth(record.GetOr("BlockDim", dim));
    return Normalize(blockDim, record.GetOr("TargetRms", 1.0F), record.GetOr("AddLogStddev", false))
        .Repeated(ExactQuotient(dim, blockDim));
}

Transform BuildDropout(const Record& record) {
    // This is the mean of a factor that is 0 with the probability DropoutProportion and otherwise
    // 1: a proportion of 0.2 gives 0.8.
    return Scale(record.Width("Dim"), 1.0F - record.Get<float>("DropoutProportion"));
}

Transform BuildDropoutMask(const Record& record) {
    // The mask is replaced by its mean. A continuous mask is spread evenly around 1, so its mean
    // does not depend on the proportion. Continuous is a flag without a value, hence the test for
    // its presence.
    const float mean = record.Has("Continuous") ? 1.0F : 1.0F - record.Get<float>("DropoutProportion");
    return Constant(0, std::vector<float>(record.Width("OutputDim"), mean));
}

Transform BuildScaleAndOffset(const Record& record) {
    constexpr float kSmallestScale = 1e-4F;
    std::vector<float> scales = record.Floats("Scales");
    for (float& scale : scales) {
        // Keeps scales away from zero without changing their sign: 0.00003 becomes 0.0001,
        // -0.00003 becomes -0.0001, and 0 goes to the positive side.
        scale = scale < 0.0F ? std::min(scale, -kSmallestScale) : std::max(scale, kSmallestScale);
    }
    return RepeatedScaleAndOffset(record.Width("Dim"), std::move(scales), record.Floats("Offsets"));
}

Transform BuildPerElementScale(const Record& record) {
    return Transform::ScaleAndOffset(record.Floats("Params"), {});
}

Transform BuildPerElementOffset(const Record& record) {
    const std::vector<float> offsets = record.Floats("Offsets");
    // Without a Dim the offsets cover the full width and are used once; 100 offsets with a Dim of
    // 400 are used 4 times. The empty list stands for no scaling.
    return RepeatedScaleAndOffset(record.GetOr("Dim", static_cast<int>(offsets.size())), {}, offsets);
}

Transform BuildPnorm(const Record& record) {
    // The power is fixed at 2, as the record of this type has no field for it.
    return Pnorm(record.Width("InputDim"), record.Width("OutputDim"), 2.0F);
}

// The stored list says where each output comes from.
Transform BuildPermute(const Record& record) {
    const auto& sources = record.Get<std::vector<int32_t>>("ColumnMap");
    // The stored list goes to Gather as it is: {2, 0, 1} makes the outputs x[2], x[0], x[1]. Of
    // the inverse, just the size is used.
    return Gather(static_cast<int>(InvertPermutation(sources).size()), sources);
}

Transform BuildElementwiseProduct(const Record& record) {
    return CombineBlocks(record, std::multiplies<>());
}

Transform BuildSumBlock(const Record& record) {
    // The scale applies to the finished sum, so 2 blocks with a Scale of 0.5 give their average.
    return CombineBlocks(record, std::plus<>())
        .Then(Scale(record.Width("OutputDim"), record.Get<float>("Scale")));
}

Transform BuildBackpropTruncation(const Record& record) {
    // Clipping and zeroing act on derivatives, so a factor is what remains in test mode; a record
    // without one gets 1.
    return Scale(record.Width("Dim"), record.GetOr("Scale", 1.0F));
}

Transform BuildConstant(const Record& record) {
    // ConstantFunctionComponent stores an InputDim, although the values do not depend on the
    // input. ConstantComponent has no such field and takes no input, hence the width 0.
    return Constant(record.Has("InputDim") ? record.Width("InputDim") : 0, record.Floats("Output"));
}

// The input of a convolution or a pooling, as an array [x][y][z].
struct Volume {
    // The products are formed in 64 bits, so that CheckedWidth sees the true value and not one
    // that has overflowed an int. A volume of 3 by 40 by 2 has a plane of 80 and a size of 240.
    explicit Volume(const Record& record)
        : x(record.Width("InputXDim")),
          y(record.Width("InputYDim")),
          z(record.Width("InputZDim")),
          plane(CheckedWidth(int64_t{y} * z)),
          size(CheckedWidth(int64_t{x} * plane)) {}

    // Members are initialized in the order of this declaration: plane needs y and z, and size
    // needs plane, so the order must stay.
    int x, y, z, plane, size;
};

// One direction of a window that slides over a volume.
struct Sweep {
    // Length 9, size 3 and step 2 give windows that start at 0, 2, 4 and 6: places is then 4
    // positions that lie 2 strides apart, and within is 3 positions one stride apart. A stride is
    // the distance in the flat input between neighbours in this direction.
    Sweep(int length, int64_t stride, int size, int step)
        : places{CountWindows(length, size, step), stride * step}, within{size, stride} {}

    Axis places;
    Axis within;
};

Transform BuildConvolution(const Record& record) {
    const Volume input(record);
    const bool zRunsFastest = record.Get<int32_t>("InputVectorization") != 0;
    const Sweep x(input.x, input.plane, record.Width("FiltXDim"), record.Width("FiltXStep"));
    // In the flat input, (x, y, z) lies at x * plane + y * Z + z if z runs fastest, and at x *
    // plane + y + z * Y if y does, where Y and Z are the lengths of those directions. The strides
    // of y and z must therefore be switched together.
    const Sweep y(input.y, zRunsFastest ? input.z : 1, record.Width("FiltYDim"), record.Width("FiltYStep"));
    const Axis z{input.z, zRunsFastest ? 1 : input.y};
    // The axes of the places come first, so the values of one patch lie together and the repeated
    // filters can take patch after patch. A patch spans the full depth in z, as filters move in x
    // and y. An input of 5 by 40 by 3 with filters of 5 by 8 and steps of 1 gives 1 * 33 patches
    // of 5 * 8 * 3 = 120 values.
    return GatherGrid(input.size, {x.places, y.places, x.within, y.within, z})
        .Then(BuildFilters(record).Repeated(x.places.count * y.places.count));
}

Transform BuildMaxpooling(const Record& record) {
    const Volume input(record);
    const Sweep x(input.x, input.plane, record.Width("PoolXSize"), record.Width("PoolXStep"));
    // Pooling has no field for the order of the input: z runs fastest here, so neighbours in y lie
    // a full z length apart.
    const Sweep y(input.y, input.z, record.Width("PoolYSize"), record.Width("PoolYStep"));
    const Sweep z(input.z, 1, record.Width("PoolZSize"), record.Width("PoolZStep"));
    const Transform pools =
        GatherGrid(input.size, {x.places, y.places, z.places, x.within, y.within, z.within});
    const int poolSize = x.within.count * y.within.count * z.within.count;
    // The values of a pool lie together, since the within axes come last in the grid. A pool of 1
    // by 3 by 2 has 6 values, so 60 gathered values give 10 maxima.
    return pools.Then(Maximum(poolSize).Repeated(pools.OutputDim() / poolSize));
}

// The input is five blocks: the input gate, the forget gate, the candidate, the output gate and the old
// cell; with dropout, a factor for each gate follows. The output is the new cell and what it emits.
Transform BuildLstmNonlinearity(const Record& record) {
    constexpr int kGates = 3;
    constexpr int kBlocks = 5;
    const auto& peepholes = record.Get<Matrix<float>>("Params");
    Require(peepholes.NumRows() == kGates, "An LSTM needs three rows of parameters");
    const int cells = CheckedWidth(peepholes.NumCols());
    const bool withDropout = record.GetOr("UseDropout", false);
    // 1024 cells take 5 * 1024 = 5120 inputs, or 5123 with dropout, and give 2048 outputs. The
    // peephole matrix is captured by copy, so the record may go away.
    return RowByRow(kBlocks * cells + (withDropout ? kGates : 0), 2 * cells, [=](const float* x, float* y) {
        for (int i = 0; i < cells; ++i) {
            const auto block = [&](int number) { return x[number * cells + i]; };
            // The number picks both the row of peephole weights and the dropout factor: 0 is the
            // input gate, 1 the forget gate, 2 the output gate. A dropout factor is shared by all
            // cells of the frame.
            const auto gate = [&](int number, float input, float cell) {
                const float open = Logistic(input + peepholes(number, i) * cell);
                return withDropout ? open * x[kBlocks * cells + number] : open;
            };
            const float old = block(4);
            // The forget and input gates look at the old cell, while the output gate below looks
            // at the new one, so the new cell has to be finished first.
            const float cell = gate(1, block(1), old) * old + gate(0, block(0), old) * std::tanh(block(2));
            y[i] = cell;
            y[cells + i] = gate(2, block(3), cell) * std::tanh(cell);
        }
    });
}

// With the builder as a template argument, each instance is an ordinary function that a constexpr
// table can point to. The window of the result stays empty, which is what lets Component put the
// part into a composite.
template <Transform (*build)(const Record&)>
Operation PerFrame(const Record& record) {
    return {build(record)};
}

// In a layout, brackets mark a field that may be missing, and the letter after the colon gives its
// type: i is an integer, f a float, d a double, b a bool, M a matrix, V a vector of floats. A name
// without a colon is a flag. Builders must use Has or GetOr for a bracketed field.
constexpr std::string_view kUpdatable =
    "[LearningRateFactor:f] [IsGradient:b] [MaxChange:f] [L2Regularize:f] LearningRate:f";
constexpr std::string_view kWeights = "LinearParams:M BiasParams:V";
constexpr std::string_view kRepeatedAffine = "NumRepeats:i LinearParams:M BiasParams:V [IsGradient:b]";
constexpr std::string_view kDims = "InputDim:i OutputDim:i";
constexpr std::string_view kVolume = "InputXDim:i InputYDim:i InputZDim:i";
constexpr std::string_view kConstant = "Output:V IsUpdatable:b UseNaturalGradient:b";
// No builder uses these statistics. They are in the layout so that records that carry them can be
// read and written back.
constexpr std::string_view kOldStatistics = "[ValueAvg:V] [DerivAvg:V] [Count:d]";
constexpr std::string_view kRepairStatistics =
    "[OderivRms:V] [OderivCount:d] [NumDimsSelfRepaired:d] [NumDimsProcessed:d]";
// Shared by the nonlinearities that work on Dim values. Their averages and self-repair settings do
// not affect what is computed in test mode.
constexpr Layout kNonlinear = {
    "Dim:i [BlockDim:i] ValueAvg:V DerivAvg:V Count:d", kRepairStatistics,
    "[SelfRepairLowerThreshold:f] [SelfRepairUpperThreshold:f] [SelfRepairScale:f]"};

// A row gives the name, the layout and the builder. The composite has a null builder, because
// Component::BuildOperation chains its parts itself and must not call through this pointer. Types
// may share a builder when they differ in training alone, as AffineComponent and
// NaturalGradientAffineComponent do.
constexpr ComponentType kTypes[] = {
    // Products with a matrix.
    {"FixedAffineComponent", {kWeights}, PerFrame<BuildAffine>},
    {"AffineComponent",
     {kUpdatable, kWeights, "[IsGradient:b] [OrthonormalConstraint:f]"},
     PerFrame<BuildAffine>},
    {"NaturalGradientAffineComponent",
     {kUpdatable, kWeights,
      "RankIn:i RankOut:i [OrthonormalConstraint:f] UpdatePeriod:i NumSamplesHistory:f Alpha:f "
      "[MaxChangePerSample:f] [IsGradient:b] [UpdateCount:d] [ActiveScalingCount:d] [MaxChangeScaleStats:d]"},
     PerFrame<BuildAffine>},
    {"LinearComponent",
     {kUpdatable, "Params:M [OrthonormalConstraint:f] UseNaturalGradient:b",
      "RankInOut:ii Alpha:f NumSamplesHistory:f UpdatePeriod:i"},
     PerFrame<BuildLinear>},
    {"BlockAffineComponent",
     {kUpdatable, "NumBlocks:i LinearParams:M BiasParams:V [IsGradient:b]"},
     PerFrame<BuildBlockAffine>},
    {"RepeatedAffineComponent", {kUpdatable, kRepeatedAffine}, PerFrame<BuildRepeatedAffine>},
    {"NaturalGradientRepeatedAffineComponent", {kUpdatable, kRepeatedAffine}, PerFrame<BuildRepeatedAffine>},
    {"ConvolutionComponent",
     {kUpdatable, kVolume,
      "FiltXDim:i FiltYDim:i FiltXStep:i FiltYStep:i InputVectorization:i FilterParams:M BiasParams:V "
      "[IsGradient:b]"},
     PerFrame<BuildConvolution>},

    // Nonlinearities.
    {"RectifiedLinearComponent", kNonlinear, PerFrame<BuildRectifiedLinear>},
    {"SigmoidComponent", kNonlinear, PerFrame<BuildSigmoid>},
    {"TanhComponent", kNonlinear, PerFrame<BuildTanh>},
    {"SoftmaxComponent", kNonlinear, PerFrame<BuildSoftmax>},
    {"LogSoftmaxComponent", kNonlinear, PerFrame<BuildLogSoftmax>},
    {"NormalizeComponent",
     {"[Dim:i] [InputDim:i] [BlockDim:i] [TargetRms:f] [AddLogStddev:b]", kOldStatistics},
     PerFrame<BuildNormalize>},
    {"LstmNonlinearityComponent",
     {kUpdatable,
      "Params:M ValueAvg:M DerivAvg:M SelfRepairConfig:V SelfRepairProb:V [UseDropout:b] Count:d"},
     PerFrame<BuildLstmNonlinearity>},

    // A scale or an offset for each value.
    {"BatchNormComponent",
     {"Dim:i BlockDim:i Epsilon:f TargetRms:f TestMode:b Count:d StatsMean:V StatsVar:V"},
     PerFrame<BuildBatchNorm>},
    {"ScaleAndOffsetComponent",
     {kUpdatable, "Dim:i Scales:V Offsets:V UseNaturalGradient:b Rank:i"},
     PerFrame<BuildScaleAndOffset>},
    {"FixedScaleComponent", {"Scales:V"}, PerFrame<BuildFixedScale>},
    {"FixedBiasComponent", {"Bias:V"}, PerFrame<BuildFixedBias>},
    {"PerElementScaleComponent", {kUpdatable, "Params:V [IsGradient:b]"}, PerFrame<BuildPerElementScale>},
    {"NaturalGradientPerElementScaleComponent",
     {kUpdatable, "Params:V IsGradient:b",
      "Rank:i UpdatePeriod:i NumSamplesHistory:f Alpha:f [MaxChangePerMinibatch:f]"},
     PerFrame<BuildPerElementScale>},
    {"PerElementOffsetComponent",
     {kUpdatable, "Offsets:V [IsGradient:b] [Dim:i] [UseNaturalGradient:b]"},
     PerFrame<BuildPerElementOffset>},

    // Reorderings and reductions.
    {"PermuteComponent", {"ColumnMap:J"}, PerFrame<BuildPermute>},
    {"PnormComponent", {kDims}, PerFrame<BuildPnorm>},
    {"SumGroupComponent", {"Sizes:I"}, PerFrame<BuildSumGroup>},
    {"SumBlockComponent", {kDims, "Scale:f"}, PerFrame<BuildSumBlock>},
    {"ElementwiseProductComponent", {kDims}, PerFrame<BuildElementwiseProduct>},
    {"MaxpoolingComponent",
     {kVolume, "PoolXSize:i PoolYSize:i PoolZSize:i PoolXStep:i PoolYStep:i PoolZStep:i"},
     PerFrame<BuildMaxpooling>},

    // Aids to training, of which test mode leaves a factor at most.
    {"NoOpComponent",
     {"Dim:i [BackpropScale:f]", kOldStatistics, kRepairStatistics},
     PerFrame<BuildIdentity>},
    {"DropoutComponent",
     {"Dim:i DropoutProportion:f [DropoutPerFrame:b] [TestMode:b]"},
     PerFrame<BuildDropout>},
    {"GeneralDropoutComponent",
     {"Dim:i BlockDim:i TimePeriod:i DropoutProportion:f [TestMode] [Continuous]"},
     PerFrame<BuildIdentity>},
    {"DropoutMaskComponent",
     {"OutputDim:i DropoutProportion:f [TestMode:b] [Continuous]"},
     PerFrame<BuildDropoutMask>},
    {"ClipGradientComponent",
     {"Dim:i ClippingThreshold:f NormBasedClipping:b",
      "[SelfRepairClippedProportionThreshold:f] [SelfRepairTarget:f] [SelfRepairScale:f]",
      "NumElementsClipped:i NumElementsProcessed:i [NumSelfRepaired:i] [NumBackpropped:i]"},
     PerFrame<BuildIdentity>},
    {"BackpropTruncationComponent",
     {"Dim:i [Scale:f] ClippingThreshold:f ZeroingThreshold:f ZeroingInterval:i RecurrenceInterval:i",
      "NumElementsClipped:d NumElementsZeroed:d NumElementsProcessed:d NumZeroingBoundaries:d"},
     PerFrame<BuildBackpropTruncation>},

    // Constants, and a sequence of other components.
    {"ConstantFunctionComponent", {kUpdatable, "InputDim:i", kConstant}, PerFrame<BuildConstant>},
    {"ConstantComponent", {kUpdatable, kConstant}, PerFrame<BuildConstant>},
    {kCompositeType, {kUpdatable, "MaxRowsProcess:i NumComponents:i"}, nullptr},

    // Components that look at several frames.
    {"TdnnComponent",
     {kUpdatable, "TimeOffsets:I LinearParams:M BiasParams:V OrthonormalConstraint:f UseNaturalGradient:b",
      "NumSamplesHistory:f [Alpha:f] [AlphaInOut:ff] RankInOut:ii"},
     BuildTdnn},
    {"TimeHeightConvolutionComponent",
     {kUpdatable,
      "Model ConvolutionModel NumFiltersIn:i NumFiltersOut:i HeightIn:i HeightOut:i HeightSubsampleOut:i "
      "Offsets:P RequiredTimeOffsets:I /ConvolutionModel",
      "LinearParams:M BiasParams:V MaxMemoryMb:f UseNaturalGradient:b NumMinibatchesHistory:f AlphaInOut:ff "
      "RankInOut:ii"},
     BuildTimeHeightConvolution},
    {"RestrictedAttentionComponent",
     {"NumHeads:i KeyDim:i ValueDim:i NumLeftInputs:i NumRightInputs:i TimeStride:i",
      "NumLeftInputsRequired:i NumRightInputsRequired:i OutputContext:b KeyScale:f",
      "StatsCount:d EntropyStats:D PosteriorStats:E"},
     BuildRestrictedAttention},
    {"StatisticsExtractionComponent",
     {"InputDim:i InputPeriod:i OutputPeriod:i IncludeVarinance:b"},  // so spelt in the files
     BuildStatisticsExtraction},
    {"StatisticsPoolingComponent",
     {"InputDim:i InputPeriod:i LeftContext:i RightContext:i",
      "NumLogCountFeatures:i OutputStddevs:b VarianceFloor:f"},
     BuildStatisticsPooling},
    {"DistributeComponent", {kDims}, BuildDistribute},
};

}  // namespace

// The result refers into the constant table, so it stays valid for the whole run of the program.
const ComponentType& FindComponentType(std::string_view name) {
    return FindType(kTypes, name);
}

}  // namespace kaldi::nnet3
