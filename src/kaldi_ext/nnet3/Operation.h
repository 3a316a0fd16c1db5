#pragma once

#include <functional>
#include <utility>

#include "kaldi_ext/nnet/Record.h"
#include "kaldi_ext/nnet/Transform.h"
#include "kaldi_ext/nnet3/Descriptor.h"

namespace kaldi::nnet3 {

// What a component computes. Most are a `transform` of their input frame. One that looks at several frames
// passes each through `beforeWindow`, and its `window` describes which of them `transform` gets.
struct Operation {
    using Window = std::function<Descriptor(const Descriptor& frame)>;

    // 0 for a constant.
    int InputDim() const { return window ? beforeWindow.InputDim() : transform.InputDim(); }

    nnet::Transform transform;
    nnet::Transform beforeWindow{};
    Window window{};
};

// The components that look at several frames. Each throws for a record whose sizes do not fit.
Operation BuildTdnn(const nnet::Record& record);
Operation BuildTimeHeightConvolution(const nnet::Record& record);
Operation BuildRestrictedAttention(const nnet::Record& record);
Operation BuildStatisticsExtraction(const nnet::Record& record);
Operation BuildStatisticsPooling(const nnet::Record& record);
Operation BuildDistribute(const nnet::Record& record);

}  // namespace kaldi::nnet3
