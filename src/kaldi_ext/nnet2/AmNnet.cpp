/*
 * Stores the network first and the priors directly after it, an order that Read and Write must
 * share.
 */
#include "kaldi_ext/nnet2/AmNnet.h"

namespace kaldi::nnet2 {

void AmNnet::Read(std::istream& is, bool binary, bool half, Nnet::Use use) {
    mNnet.Read(is, binary, half, use);
    mPriors.Read(is, binary, half);
}

void AmNnet::Write(std::ostream& os, bool binary, bool half) const {
    mNnet.Write(os, binary, half);
    mPriors.Write(os, binary, half);
}

}  // namespace kaldi::nnet2
