#pragma once

#include <iosfwd>

#include "kaldi_ext/io/Vector.h"
#include "kaldi_ext/nnet3/Nnet.h"

namespace kaldi::nnet3 {

// An nnet3 acoustic model: the network, and the prior of each pdf unless it has none. Once read, any number
// of threads may share it.
class AmNnetSimple {
public:
    // `half` states whether the file is in the half-precision form. Throws if it is not, or is malformed.
    void Read(std::istream& is, bool binary, bool half);

    const Nnet& GetNnet() const { return mNnet; }
    const Vector<float>& Priors() const { return mPriors; }
    int NumPdfs() const { return mNnet.OutputDim(); }
    int LeftContext() const { return mNnet.LeftContext(); }
    int RightContext() const { return mNnet.RightContext(); }

private:
    Nnet mNnet;
    Vector<float> mPriors;
};

}  // namespace kaldi::nnet3
