#pragma once

#include <cstdint>

#include "kaldi_ext/nnet/PdfScorer.h"
#include "kaldi_ext/nnet3/AmNnetSimple.h"

namespace kaldi::nnet3 {

struct NnetSimpleLoopedComputationOptions {
    // Every frame is scored, even by a model that was trained on every third.
    static constexpr int32_t frame_subsampling_factor = 1;

    float acoustic_scale = 0.1F;
    int32_t frames_per_chunk = 20;  // rounded up to a multiple of the network's modulus
};

// What all decodables of one model and one set of options share. Any number of threads may use it.
struct DecodableNnetSimpleLoopedInfo {
    // The model must outlive it. Throws for a model or options that cannot be computed with.
    DecodableNnetSimpleLoopedInfo(const NnetSimpleLoopedComputationOptions& options,
                                  const AmNnetSimple& amNnet);

    const NnetSimpleLoopedComputationOptions opts;
    const Nnet& network;
    const nnet::PdfScorer scorer;
    const int32_t frames_per_chunk;
};

}  // namespace kaldi::nnet3
