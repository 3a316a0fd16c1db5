/*
 * Reads the network first, then the priors from the same stream.
 */
#include "kaldi_ext/nnet3/AmNnetSimple.h"

namespace kaldi::nnet3 {

void AmNnetSimple::Read(std::istream& is, bool binary, bool half) {
    mNnet.Read(is, binary, half);
    mPriors = ReadPriors(is, binary, half);
}

}  // namespace kaldi::nnet3
