/*
 * Folds the stored components into stages, a splice followed by a frame-by-frame transform, and
 * runs blocks of frames through them. A block takes two passes: ComputeChunkInfo goes backward
 * from the outputs to the frames that the stages need, then ComputeLogOutput goes forward over the
 * same plan. Both passes round through SpliceOffset, so the frames looked up are the ones that
 * were planned.
 */
#include "kaldi_ext/nnet2/Nnet.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>

#include "kaldi_ext/io/StreamIo.h"
#include "kaldi_ext/nnet/Layers.h"
#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet2 {
namespace {

using namespace nnet;

// Clearing the lowest bit rounds down for negative offsets too: -3 becomes -4, and 3 becomes 2.
int SpliceOffset(const ChunkInfo& input, int stored) {
    return input.evenContext ? stored & ~1 : stored;
}

void SpliceFrames(const Splice& splice, const ChunkInfo& inInfo, const ChunkInfo& outInfo, const Frames& in,
                  Frames& out) {
    const auto inputRow = [&](int frame, int stored) {
        const std::vector<int>& held = inInfo.offsets;
        // The search needs the sorted offsets of ComputeChunkInfo, which put this very frame into
        // the list, so the match is exact.
        const auto found = std::lower_bound(held.begin(), held.end(), frame + SpliceOffset(inInfo, stored));
        return in.Row(static_cast<int>(found - held.begin()));
    };
    const int splicedDim = splice.inputDim - splice.constDim;
    out.Reshape(static_cast<int>(outInfo.offsets.size()), splice.OutputDim());
    // The pointer runs on from one row into the next, so the rows of the output must be
    // contiguous.
    float* next = out.Row(0);
    for (const int frame : outInfo.offsets) {
        for (const int offset : splice.context) {
            next = std::copy_n(inputRow(frame, offset), splicedDim, next);
        }
        // The constant part is copied once, from the first context frame: 40 spliced and 3
        // constant values over 3 frames give 123.
        next = std::copy_n(inputRow(frame, splice.context.front()) + splicedDim, splice.constDim, next);
    }
}

// A final softmax and the logarithm after it cancel, which saves a logarithm per output.
Transform LogOf(const Component& last) {
    const Transform transform = last.BuildTransform();
    if (last.Type() == "SoftmaxComponent") {
        // FlooredLog is not run on this path, so LogSoftmax gets the floor itself.
        return LogSoftmax(transform.OutputDim(), kLogProbabilityFloor);
    }
    return transform.Then(ValueByValue(transform.OutputDim(), [](float x) { return FlooredLog(x); }));
}

}  // namespace

void Nnet::Read(std::istream& is, bool binary, bool half, Use use) {
    if (half) {
        ExpectToken(is, binary, "<Half>");
    }
    ExpectToken(is, binary, "<Nnet>");
    ExpectToken(is, binary, "<NumComponents>");
    int32_t count = 0;
    ReadBasicType(is, binary, &count);
    Require(count >= 0, "Negative number of components");
    ExpectToken(is, binary, "<Components>");
    Nnet nnet;
    nnet.mUse = use;
    for (int32_t index = 0; index < count; ++index) {
        std::unique_ptr<Component> component = Component::ReadNew(is, binary, half);
        const bool isLast = index + 1 == count;
        // The transform must hold its own weights, since with kComputeOnly the component is gone
        // after this round.
        nnet.AddToStages(*component, isLast ? LogOf(*component) : component->BuildTransform());
        if (index == 0) {
            nnet.mStartsWithSplice = component->IsSplicing();
        }
        if (use == Use::kComputeAndWrite) {
            nnet.mComponents.push_back(std::move(component));
        }
    }
    ExpectToken(is, binary, "</Components>");
    ExpectToken(is, binary, "</Nnet>");
    nnet.FindContext();
    *this = std::move(nnet);
}

void Nnet::Write(std::ostream& os, bool binary, bool half) const {
    Require(mUse == Use::kComputeAndWrite, "This network was read to be computed only; it cannot be written");
    if (half) {
        WriteToken(os, binary, "<Half>");
    }
    WriteToken(os, binary, "<Nnet>");
    WriteToken(os, binary, "<NumComponents>");
    WriteBasicType(os, binary, NumComponents());
    WriteToken(os, binary, "<Components>");
    for (const auto& component : mComponents) {
        component->Write(os, binary, half);
        if (!binary) {
            os << '\n';
        }
    }
    WriteToken(os, binary, "</Components>");
    WriteToken(os, binary, "</Nnet>");
}

void Nnet::FindContext() {
    for (const Stage& stage : mStages) {
        // Contexts add up: splices of -2 to 2 and of -3 to 4 give 5 on the left and 6 on the
        // right. The sums start from 0, so this runs once on a new network.
        mLeftContext = CheckedOffset(mLeftContext - stage.splice.context.front());
        mRightContext = CheckedOffset(mRightContext + stage.splice.context.back());
    }
}

void Nnet::AddToStages(const Component& component, const Transform& transform) {
    if (component.IsSplicing()) {
        Splice splice = component.BuildSplice();
        Require(mStages.empty() || splice.inputDim == OutputDim(),
                "A splice does not fit the layer before it");
        mStages.push_back({std::move(splice), transform});
    } else if (mStages.empty()) {
        // A network that starts without a splice gets one with the single offset 0, so that the
        // first stage has the same form as the others.
        mStages.push_back({Splice{{0}, transform.InputDim()}, transform});
    } else {
        mStages.back().transform = mStages.back().transform.Then(transform);
    }
}

void Nnet::ComputeChunkInfo(int outputRows, bool skipFrames, std::vector<ChunkInfo>* chunkInfo) const {
    chunkInfo->resize(mStages.size() + 1);
    std::vector<int>& outputs = chunkInfo->back().offsets;
    outputs.clear();
    for (int row = 0; row < outputRows; ++row) {
        outputs.push_back(skipFrames ? 2 * row : row);
    }
    // The first splice reads the network's input at the full rate and keeps its odd offsets. A
    // stage 0 that was made up for lack of a splice does not count, so the first real one is then
    // stage 1.
    const size_t firstSplice = mStartsWithSplice ? 0 : 1;
    for (size_t stage = mStages.size(); stage-- > 0;) {
        ChunkInfo& input = (*chunkInfo)[stage];
        input.evenContext = skipFrames && stage > firstSplice;
        std::vector<int>& offsets = input.offsets;
        offsets.clear();
        for (const int frame : (*chunkInfo)[stage + 1].offsets) {
            for (const int offset : mStages[stage].splice.context) {
                offsets.push_back(frame + SpliceOffset(input, offset));
            }
        }
        // std::unique drops adjacent duplicates, so the sort comes first. Outputs 0 and 1 with the
        // offsets -1, 0 and 1 give six entries, of which -1, 0, 1 and 2 remain.
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    }
}

void Nnet::ComputeLogOutput(const std::vector<ChunkInfo>& chunkInfo, Frames& frames, Frames& scratch) const {
    for (size_t stage = 0; stage < mStages.size(); ++stage) {
        SpliceFrames(mStages[stage].splice, chunkInfo[stage], chunkInfo[stage + 1], frames, scratch);
        // After the swap, frames holds the spliced input. Apply has to leave its result there too,
        // since the next stage reads it from there.
        std::swap(frames, scratch);
        mStages[stage].transform.Apply(frames, scratch);
    }
}

}  // namespace kaldi::nnet2
