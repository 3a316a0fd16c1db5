/*
 * Maps the name of each nnet2 component type to the fields its record stores and to a function
 * that turns those fields into a Transform, all in the table kTypes. ReadNew takes the type name
 * from the stream, the constructor finds its row and sets up the record, and Read fills the record
 * and upgrades old forms. The builders run later, on request, and see nothing but the record, so
 * they rely on the upgraded fields being there. A new type needs a row with its layout and
 * builder.
 */
#include "kaldi_ext/nnet2/Component.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/nnet/Layers.h"
#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet2 {
namespace {

using namespace nnet;

// Serves both splicing types: one stores its width as Dim, the other as InputDim, and just the
// latter has a constant part.
Splice SpliceOf(const Record& record) {
    Splice splice{record.Get<std::vector<int32_t>>("Context"),
                  record.Width(record.Has("Dim") ? "Dim" : "InputDim"), record.GetOr("ConstComponentDim", 0)};
    const std::vector<int32_t>& context = splice.context;
    // Finding a neighbour pair where the first is greater or equal also rejects duplicates, so -1
    // 0 0 fails.
    Require(!context.empty() &&
                std::adjacent_find(context.begin(), context.end(), std::greater_equal<>()) == context.end(),
            "Splice offsets must ascend");
    // Offset 0 itself may be missing: -3 3 passes, 1 2 does not.
    Require(CheckedOffset(context.front()) <= 0 && CheckedOffset(context.back()) >= 0,
            "Splice offsets must surround the frame");
    // At least one value per frame must remain to be spliced. With 40 values, 10 of them constant,
    // and 3 offsets, the output is 30 · 3 + 10 = 100 wide.
    Require(splice.constDim >= 0 && splice.constDim < splice.inputDim, "Invalid constant part of a splice");
    CheckedWidth(splice.OutputDim());
    return splice;
}

// The frames are joined beforehand, as BuildSplice describes, so what remains is the identity on
// the joined row.
Transform BuildSpliced(const Record& record) {
    return Transform(SpliceOf(record).OutputDim());
}

Transform BuildSpliceMax(const Record& record) {
    const Splice splice = SpliceOf(record);
    const int frames = static_cast<int>(splice.context.size());
    // Brings the values of one dimension from all frames side by side, so that each maximum runs
    // over time. Three frames of two values, a0 a1 b0 b1 c0 c1, become a0 b0 c0 a1 b1 c1.
    return Transpose(frames, splice.inputDim).Then(Maximum(frames).Repeated(splice.inputDim));
}

Transform BuildSoftHinge(const Record& record) {
    // Beyond 10 the exact result exceeds x by less than 0.00005, and taking x itself keeps exp
    // from overflowing to infinity for large inputs.
    constexpr float kLinearAbove = 10.0F;
    return ValueByValue(record.Width("Dim"),
                        [](float x) { return x > kLinearAbove ? x : std::log1p(std::exp(x)); });
}

Transform BuildNormalize(const Record& record) {
    return Normalize(record.Width("Dim"), 1.0F, false);
}

Transform BuildLogSoftmax(const Record& record) {
    return LogSoftmax(record.Width("Dim"), kLogProbabilityFloor);
}

Transform BuildPnorm(const Record& record) {
    return Pnorm(record.Width("InputDim"), record.Width("OutputDim"), record.Get<float>("P"));
}

// Splits the input into OutputDim consecutive groups: 12 inputs and 3 outputs give the maxima of 4
// values each.
Transform BuildMaxout(const Record& record) {
    const int outputDim = record.Width("OutputDim");
    return Maximum(ExactQuotient(record.Width("InputDim"), outputDim)).Repeated(outputDim);
}

Transform BuildPower(const Record& record) {
    Require(record.Width("InputDim") == record.Width("OutputDim"), "A power must keep the dimension");
    return ValueByValue(record.Width("InputDim"), [power = record.Get<float>("Power")](float x) {
        // Zero to a negative power would be infinite, so it maps to 0. The sign is dropped first:
        // -2 with power 3 gives 8.
        return x == 0.0F && power < 0.0F ? 0.0F : std::pow(std::abs(x), power);
    });
}

Transform BuildScale(const Record& record) {
    return Scale(record.Width("Dim"), record.Get<float>("Scale"));
}

Transform BuildFixedLinear(const Record& record) {
    return Transform::Affine(record.Get<Matrix<float>>("CuMatrix"), {});
}

// The stored list says where each input goes.
Transform BuildPermute(const Record& record) {
    const auto& targets = record.Get<std::vector<int32_t>>("Reorder");
    // Gather wants the source of each output, the inverse of what is stored: targets 2 0 1 become
    // sources 1 2 0.
    return Gather(static_cast<int>(targets.size()), InvertPermutation(targets));
}

// The first `kept` rows of the orthonormal DCT-II.
Matrix<float> DctMatrix(int kept, int size) {
    CheckedWidth(int64_t{kept} * size);
    Matrix<float> dct(kept, size);
    for (int k = 0; k < kept; ++k) {
        // The smaller factor for row 0 gives all rows unit length. For size 4, row 0 is four times
        // 0.5.
        const double scale = std::sqrt((k == 0 ? 1.0 : 2.0) / size);
        for (int n = 0; n < size; ++n) {
            dct(k, n) = static_cast<float>(scale * std::cos(M_PI / size * (n + 0.5) * k));
        }
    }
    return dct;
}

Transform BuildDct(const Record& record) {
    const int size = record.Width("DctDim");
    const int kept = record.Width("DctKeepDim");
    const int runs = ExactQuotient(record.Width("Dim"), size);
    const bool interleaved = record.Get<bool>("Reorder");
    // The interleaved form is transposed back at full size afterwards, so it can't drop
    // coefficients.
    Require(interleaved ? kept == size : kept <= size, "Invalid DctKeepDim");
    const Transform dct = Transform::Affine(DctMatrix(kept, size), {}).Repeated(runs);
    // When interleaved, the values of one run lie `runs` apart. With Dim 6 and DctDim 3 there are
    // 2 runs, the first at positions 0, 2 and 4; the transpose makes each contiguous for the DCT,
    // and the second one restores the order.
    return interleaved ? Transpose(size, runs).Then(dct).Then(Transpose(runs, size)) : dct;
}

// A filter looks at the same patch of every segment at once, so its input is PatchDim values times
// the number of segments. PatchStride is the width of a segment, and PatchStep the shift from one
// patch to the next.
Transform BuildConvolutional1d(const Record& record) {
    const Transform filters = BuildFilters(record);
    const int patchDim = record.Width("PatchDim");
    const int step = record.Width("PatchStep");
    const int segmentDim = record.Width("PatchStride");
    const int segments = ExactQuotient(filters.InputDim(), patchDim);
    const int patches = CountWindows(segmentDim, patchDim, step);
    const bool interleaved = record.Get<bool>("AppendedConv");
    // With 3 segments of 40 values, element 2 of segment 1 is at 2 · 3 + 1 = 7 when interleaved
    // and at 40 + 2 = 42 otherwise.
    const int64_t elementStride = interleaved ? segments : 1;
    const int64_t segmentStride = interleaved ? 1 : segmentDim;
    // The grid runs over patches, then segments, then the elements of a patch, which lays out each
    // filter input as one consecutive block for Repeated.
    return GatherGrid(CheckedWidth(int64_t{segments} * segmentDim),
                      {{patches, step * elementStride}, {segments, segmentStride}, {patchDim, elementStride}})
        .Then(filters.Repeated(patches));
}

Transform BuildMaxpooling(const Record& record) {
    const int size = record.Width("PoolSize");
    const int stride = record.Width("PoolStride");
    const int pools = ExactQuotient(ExactQuotient(record.Width("InputDim"), stride), size);
    // Each pool takes maxima over values one stride apart. InputDim 12, stride 2 and size 3 give 2
    // pools, the first with maxima over positions 0 2 4 and 1 3 5. OutputDim must then be 4, or
    // Then throws on the mismatch.
    return Transpose(size, stride).Repeated(pools).Then(Maximum(size).Repeated(record.Width("OutputDim")));
}

struct ComponentType {
    std::string_view name;
    Layout layout;
    Transform (*build)(const Record&);
};

// All three are optional because a file has either the two old widths or the list. If it has none
// of them, SpliceOf throws when it asks for Context.
constexpr std::string_view kContext = "[LeftContext:i] [RightContext:i] [Context:I]";
constexpr std::string_view kAffine = "LearningRate:f LinearParams:M BiasParams:V";
constexpr std::string_view kBlockAffine = "LearningRate:f NumBlocks:i LinearParams:M BiasParams:V";
constexpr std::string_view kNonlinear = "Dim:i ValueSum:S DerivSum:S Count:d";
constexpr std::string_view kDims = "InputDim:i OutputDim:i";

// The texts are literals and live as long as the program, as Record requires of its type name and
// layout. Fields must stand in file order, while the order of the rows is free.
constexpr ComponentType kTypes[] = {
    {"SpliceComponent", {"InputDim:i", kContext, "ConstComponentDim:i"}, BuildSpliced},
    {"SpliceMaxComponent", {"Dim:i", kContext}, BuildSpliceMax},
    {"AffineComponent", {kAffine, "[AvgInput:V] [AvgInputCount:f] [IsGradient:b]"}, BuildAffine},
    {"AffineComponentPreconditioned", {kAffine, "Alpha:f [MaxChange:f]"}, BuildAffine},
    {"AffineComponentPreconditionedOnline",
     {kAffine, "[Rank:i] [RankIn:i] [RankOut:i] [UpdatePeriod:i]",
      "NumSamplesHistory:f Alpha:f MaxChangePerSample:f"},
     BuildAffine},
    {"BlockAffineComponent", {kBlockAffine}, BuildBlockAffine},
    {"BlockAffineComponentPreconditioned", {kBlockAffine, "Alpha:f IsGradient:b"}, BuildBlockAffine},
    {"FixedAffineComponent", {"LinearParams:M BiasParams:V"}, BuildAffine},
    {"FixedLinearComponent", {"CuMatrix:M"}, BuildFixedLinear},
    {"FixedScaleComponent", {"Scales:V"}, BuildFixedScale},
    {"FixedBiasComponent", {"Bias:V"}, BuildFixedBias},
    {"RectifiedLinearComponent", {kNonlinear}, BuildRectifiedLinear},
    {"SigmoidComponent", {kNonlinear}, BuildSigmoid},
    {"TanhComponent", {kNonlinear}, BuildTanh},
    {"SoftHingeComponent", {kNonlinear}, BuildSoftHinge},
    {"NormalizeComponent", {kNonlinear}, BuildNormalize},
    {"SoftmaxComponent", {kNonlinear}, BuildSoftmax},
    {"LogSoftmaxComponent", {kNonlinear}, BuildLogSoftmax},
    {"PnormComponent", {kDims, "P:f"}, BuildPnorm},
    {"MaxoutComponent", {kDims}, BuildMaxout},
    {"MaxpoolingComponent", {kDims, "PoolSize:i PoolStride:i"}, BuildMaxpooling},
    {"PowerComponent", {kDims, "Power:f"}, BuildPower},
    {"SumGroupComponent", {"Sizes:I"}, BuildSumGroup},
    {"ScaleComponent", {"Dim:i Scale:f"}, BuildScale},
    {"PermuteComponent", {"Reorder:I"}, BuildPermute},
    {"DctComponent", {"Dim:i DctDim:i Reorder:b [DctKeepDim:i]"}, BuildDct},
    {"Convolutional1dComponent",
     {"LearningRate:f PatchDim:i PatchStep:i PatchStride:i [AppendedConv:b]",
      "FilterParams:M BiasParams:V [IsGradient:b]"},
     BuildConvolutional1d},
    // These two are random in training; recognition passes the frame on.
    {"DropoutComponent", {"Dim:i DropoutScale:f DropoutProportion:f"}, BuildIdentity},
    {"AdditiveNoiseComponent", {"Dim:i Stddev:f"}, BuildIdentity},
};

// Needs no test of the type, because SetIfAbsent and Remove ignore names that the layout lacks.
void UpgradeOldForms(Record& record) {
    if (record.Has("LeftContext")) {
        const int left = CheckedOffset(record.Get<int32_t>("LeftContext"));
        const int right = CheckedOffset(record.Get<int32_t>("RightContext"));
        std::vector<int32_t> context(CheckedWidth(left + right + 1));
        // A left context of 2 and a right context of 1 give the four offsets -2 -1 0 1.
        std::iota(context.begin(), context.end(), -left);
        record.SetIfAbsent("Context", context);
    }
    if (record.Has("Rank")) {
        record.SetIfAbsent("RankIn", record.Get<int32_t>("Rank"));
        record.SetIfAbsent("RankOut", record.Get<int32_t>("Rank"));
    }
    // Without the field, all coefficients are kept. Types without DctDim get the fallback 0, which
    // is then dropped.
    record.SetIfAbsent("DctKeepDim", record.GetOr("DctDim", 0));
    record.SetIfAbsent("IsGradient", false);
    // BuildConvolutional1d reads this field unconditionally and would throw if it were absent.
    record.SetIfAbsent("AppendedConv", false);
    record.SetIfAbsent("MaxChange", 0.0F);
    record.SetIfAbsent("UpdatePeriod", 1);
    // Comes last, as the steps above still read some of these. Once removed, they are no longer
    // written.
    for (const char* obsolete : {"LeftContext", "RightContext", "Rank", "AvgInput", "AvgInputCount"}) {
        record.Remove(obsolete);
    }
}

}  // namespace

std::unique_ptr<Component> Component::ReadNew(std::istream& is, bool binary, bool half) {
    // This consumes the opening token; ReadFields copes with its absence.
    auto component = std::make_unique<Component>(ReadTypeName(is, binary));
    component->Read(is, binary, half);
    return component;
}

Component::Component(std::string_view type)
    : mRecord(FindType(kTypes, type).name, FindType(kTypes, type).layout) {}

void Component::Read(std::istream& is, bool binary, bool half) {
    // The inner call runs first, and its leftover token, if there is one, is what the outer call
    // checks.
    mRecord.ReadClosingToken(is, binary, mRecord.ReadFields(is, binary, half));
    UpgradeOldForms(mRecord);
}

void Component::Write(std::ostream& os, bool binary, bool half) const {
    mRecord.WriteFields(os, binary, half);
    mRecord.WriteClosingToken(os, binary);
}

// Meant for components where IsSplicing() holds; for others the lookup of Context throws.
Splice Component::BuildSplice() const {
    return SpliceOf(mRecord);
}

Transform Component::BuildTransform() const {
    return FindType(kTypes, Type()).build(mRecord);
}

}  // namespace kaldi::nnet2
