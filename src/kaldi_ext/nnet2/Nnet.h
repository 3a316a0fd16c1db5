#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "kaldi_ext/nnet/Frames.h"
#include "kaldi_ext/nnet/Transform.h"
#include "kaldi_ext/nnet2/Component.h"

namespace kaldi::nnet2 {

// The frames that one step of a network works on, counted from the first output frame of a block.
struct ChunkInfo {
    std::vector<int> offsets;  // ascending
    bool evenContext = false;  // the splice that reads these frames rounds its offsets down to even ones
};

// An nnet2 network: components in a row. Once read, any number of threads may share it.
class Nnet {
public:
    // What a network is read for. One that is only computed drops each component as it was stored as soon
    // as the network is built from it, and so holds its weights once, not twice, also while it is read.
    enum class Use { kComputeAndWrite, kComputeOnly };

    // Throws for a malformed file, a wrong `half`, or layers that do not fit each other; the network is
    // then left as it was.
    void Read(std::istream& is, bool binary, bool half, Use use = Use::kComputeAndWrite);
    // Throws for a network read to be computed only.
    void Write(std::ostream& os, bool binary, bool half) const;

    // 0 for a network read to be computed only.
    int NumComponents() const { return static_cast<int>(mComponents.size()); }
    int InputDim() const { return mStages.empty() ? 0 : mStages.front().splice.inputDim; }
    int OutputDim() const { return mStages.empty() ? 0 : mStages.back().transform.OutputDim(); }
    int LeftContext() const { return mLeftContext; }
    int RightContext() const { return mRightContext; }

    // Plans a block of `outputRows` rows: the first entry names the input frames that it needs, the last
    // its output frames. With `skipFrames`, row k is frame 2k, and all layers behind the first splice run
    // at half the frame rate.
    void ComputeChunkInfo(int outputRows, bool skipFrames, std::vector<ChunkInfo>* chunkInfo) const;

    // Replaces the input `frames` of a planned block by the logarithms of its outputs, floored at ln 1e-20.
    void ComputeLogOutput(const std::vector<ChunkInfo>& chunkInfo, nnet::Frames& frames,
                          nnet::Frames& scratch) const;

private:
    // A splice and all frame-by-frame components up to the next one.
    struct Stage {
        Splice splice;
        nnet::Transform transform;
    };

    void AddToStages(const Component& component, const nnet::Transform& transform);
    void FindContext();

    std::vector<std::unique_ptr<Component>> mComponents;
    Use mUse = Use::kComputeAndWrite;
    bool mStartsWithSplice = false;
    std::vector<Stage> mStages;
    int mLeftContext = 0;
    int mRightContext = 0;
};

}  // namespace kaldi::nnet2
