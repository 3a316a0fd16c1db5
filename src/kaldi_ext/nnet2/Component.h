#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "kaldi_ext/nnet/Record.h"
#include "kaldi_ext/nnet/Transform.h"

namespace kaldi::nnet2 {

// The frames around a frame that a component joins into one row.
struct Splice {
    std::vector<int32_t> context{0};  // frame offsets, ascending
    int inputDim = 0;
    int constDim = 0;  // this many last values of a frame are taken once, not once per offset

    int OutputDim() const { return (inputDim - constDim) * static_cast<int>(context.size()) + constDim; }
};

// One layer of an nnet2 network as it is stored. The types are rows of a table in Component.cpp. Every
// failure is a Kaldi error.
class Component {
public:
    // Reads a record of any type.
    static std::unique_ptr<Component> ReadNew(std::istream& is, bool binary, bool half);

    // An empty component of a type such as "AffineComponent".
    explicit Component(std::string_view type);

    // Reads old forms of a record too; writes the current one.
    void Read(std::istream& is, bool binary, bool half);
    void Write(std::ostream& os, bool binary, bool half) const;

    std::string_view Type() const { return mRecord.Type(); }

    // The output is BuildTransform() of the frame, or of the frames that BuildSplice() joins.
    bool IsSplicing() const { return mRecord.Has("Context"); }
    Splice BuildSplice() const;
    nnet::Transform BuildTransform() const;

private:
    nnet::Record mRecord;
};

}  // namespace kaldi::nnet2
