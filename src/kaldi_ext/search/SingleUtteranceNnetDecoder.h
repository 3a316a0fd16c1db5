#pragma once

#include <cstdint>

#include "kaldi_ext/search/Lattice.h"
#include "kaldi_ext/search/Nbest.h"

namespace kaldi {

struct OnlineEndpointConfig;

// A network and the search over its scores, fed by a feature pipeline. There may be a second search, over
// another graph; without one, each second output is left as it is. One thread at a time; failures throw.
class SingleUtteranceNnetDecoder {
public:
    virtual ~SingleUtteranceNnetDecoder() = default;

    // For a network that can run ahead of the search, on another thread.
    virtual void NnetComputing() {}
    virtual int32_t NumFramesReady() const { return -1; }
    virtual int32_t NumFramesNnetComputed() const { return -1; }
    virtual void AdvanceDecodingByNnetComputed() {}

    // Decodes all that the pipeline has ready.
    virtual void AdvanceDecoding() = 0;

    // Starts a new search at the current frame. Features and network run on.
    virtual void ResetDecoding() = 0;

    // Where supported, forgets all but the last frames while the search goes on.
    virtual void ResetDecoding(int32_t /*keep*/) {}

    // Where supported, tells how many frames the resets have dropped.
    virtual void GetBaseFrame(int32_t& /*base*/) const {}

    virtual void FinalizeDecoding() = 0;

    // Since the base frame.
    virtual void NumFramesDecoded(int32_t& frames, int32_t& frames2) const = 0;

    // With `endOfUtterance`, these two use the graph's final costs.
    virtual void GetLattice(bool endOfUtterance, CompactLattice* lattice, CompactLattice* lattice2) const = 0;
    // A follower of the first search that asks for every best path lets `best` keep what it has of the last.
    virtual void GetBestPath(bool endOfUtterance, Lattice* best, Lattice* best2,
                             PathFollower* follower = nullptr) const = 0;

    virtual bool EndpointDetected(const OnlineEndpointConfig& config) = 0;
};

}  // namespace kaldi
