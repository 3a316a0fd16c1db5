#pragma once

#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "kaldi_ext/nnet/Record.h"
#include "kaldi_ext/nnet3/Operation.h"

namespace kaldi::nnet3 {

// A component of an nnet3 network as it is stored. The types are rows of the table in ComponentTypes.cpp.
// Every failure is a Kaldi error.
class Component {
public:
    // Reads a record of any type.
    static std::unique_ptr<Component> ReadNew(std::istream& is, bool binary, bool half);

    // An empty component of a type such as "AffineComponent".
    explicit Component(std::string_view type);

    // Write gives the fields that were read, be they of an old form of the record or of the current one.
    void Read(std::istream& is, bool binary, bool half);
    void Write(std::ostream& os, bool binary, bool half) const;

    std::string_view Type() const { return mRecord.Type(); }

    // What it computes in test mode.
    Operation BuildOperation() const;

private:
    void ReadContained(std::istream& is, bool binary, bool half);

    nnet::Record mRecord;
    std::vector<Component> mContained;  // of a CompositeComponent
    int mNesting = 0;                   // how many of those it lies in
};

}  // namespace kaldi::nnet3
