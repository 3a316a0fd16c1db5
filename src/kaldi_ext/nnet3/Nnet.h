#pragma once

#include <iosfwd>

#include "kaldi_ext/io/Vector.h"
#include "kaldi_ext/nnet3/NodeGraph.h"

namespace kaldi::nnet3 {

// An nnet3 network, as far as it takes to compute the node "output" from the node "input". It always
// computes in test mode, whatever the file says. Once read, any number of threads may share it.
class Nnet {
public:
    // Reads a network, or the network of a whole acoustic model. Throws for a malformed file, a wrong
    // `half`, or nodes that do not fit each other; the network is then left as it was.
    void Read(std::istream& is, bool binary, bool half);

    int InputDim() const { return mGraph.inputDim; }
    int OutputDim() const { return mGraph.nodes.empty() ? 0 : mGraph.nodes[mGraph.output].Dim(); }

    // 0 for a network that takes no i-vectors.
    int IvectorDim() const { return mGraph.ivectorDim; }

    // How many frames before and after it an output frame cannot do without.
    int LeftContext() const { return mContext.left; }
    int RightContext() const { return mContext.right; }

    // The network does the same at frames that lie this far apart.
    int Modulus() const { return mGraph.modulus; }

    const NodeGraph& Graph() const { return mGraph; }

private:
    NodeGraph mGraph;
    FrameContext mContext;
};

// Reads what follows the network in an acoustic model, and returns the priors.
Vector<float> ReadPriors(std::istream& is, bool binary, bool half);

}  // namespace kaldi::nnet3
