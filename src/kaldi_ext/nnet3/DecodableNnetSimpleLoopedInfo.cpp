/*
 * Settles the chunk size and scorer that decodables share, and rejects a model that cannot be
 * computed with.
 */
#include "kaldi_ext/nnet3/DecodableNnetSimpleLoopedInfo.h"

#include "kaldi_ext/nnet/Limits.h"
#include "kaldi_ext/nnet3/NnetComputer.h"

namespace kaldi::nnet3 {
namespace {

// Rounds up: 20 with a modulus of 3 gives 22 / 3 * 3 = 21. Every chunk then starts at the same
// phase of the network's periods.
int32_t ChunkSize(int32_t wanted, int modulus) {
    Require(wanted > 0 && wanted <= nnet::kMaxContext, "Invalid frames_per_chunk ", wanted);
    return (wanted + modulus - 1) / modulus * modulus;
}

}  // namespace

// The chunk size is computed from `network`, which must therefore stay declared before it, as
// members are initialised in order of declaration.
DecodableNnetSimpleLoopedInfo::DecodableNnetSimpleLoopedInfo(
    const NnetSimpleLoopedComputationOptions& options, const AmNnetSimple& amNnet)
    : opts(options),
      network(amNnet.GetNnet()),
      scorer(amNnet.Priors(), amNnet.NumPdfs(), options.acoustic_scale),
      frames_per_chunk(ChunkSize(options.frames_per_chunk, network.Modulus())) {
    Require(network.OutputDim() > 0, "The network has not been read");
    Require(network.IvectorDim() == 0, "Ivector feature dimension mismatch: got -1 but network expects ",
            network.IvectorDim());

    // A trial chunk shows now, and not in the middle of a recognition, whether the output can be computed.
    nnet::Frames silence;
    silence.Reshape(network.LeftContext() + frames_per_chunk + network.RightContext(), network.InputDim());
    nnet::Frames output;
    NnetComputer(network.Graph(), -network.LeftContext()).Run(silence, frames_per_chunk, output);
}

}  // namespace kaldi::nnet3
