#pragma once

#include <iosfwd>

#include "kaldi_ext/io/Vector.h"
#include "kaldi_ext/nnet2/Nnet.h"

namespace kaldi::nnet2 {

// An nnet2 acoustic model: the network and the prior of each pdf. Once read, any number of threads may
// share it.
class AmNnet {
public:
    // `half` states whether the file is in the half-precision form. Throws if it is not, or is malformed.
    void Read(std::istream& is, bool binary, bool half, Nnet::Use use = Nnet::Use::kComputeAndWrite);
    void Write(std::ostream& os, bool binary, bool half) const;

    const Nnet& GetNnet() const { return mNnet; }
    const Vector<float>& Priors() const { return mPriors; }
    int NumPdfs() const { return mNnet.OutputDim(); }

private:
    Nnet mNnet;
    Vector<float> mPriors;
};

}  // namespace kaldi::nnet2
