#pragma once

#include <vector>

#include "kaldi_ext/nnet/Transform.h"
#include "kaldi_ext/nnet3/Descriptor.h"

namespace kaldi::nnet3 {

// Bounds on the work that a model can ask for, like those of nnet/Limits.h.
constexpr int kMaxNodes = 4096;
constexpr int kMaxDependencyDepth = 2000;  // descriptors within descriptors, from node to node
constexpr int kMaxRows = 1 << 20;          // values of nodes looked at for one chunk

// The value of a node at an index is `transform` of its `input` there.
struct Node {
    Descriptor input;
    nnet::Transform transform;

    // Set by PrepareForStreaming().
    int rank = 0;                  // above that of every node it depends on, unless they form a recurrence
    bool recurrent = false;        // depends on itself at another time
    bool readsRecurrence = false;  // depends on a node that is recurrent
    int history = 0;               // no output reads it further back than this many frames

    int Dim() const { return transform.OutputDim(); }
};

// A network in the form in which it is computed.
struct NodeGraph {
    std::vector<Node> nodes;
    int output = 0;
    int inputDim = 0;
    int ivectorDim = 0;
    int modulus = 1;
};

struct FrameContext {
    int left = 0;
    int right = 0;
};

// Joins each node with the one before it where nothing else reads that, and works out the order of the
// nodes and how long their values are needed.
void PrepareForStreaming(NodeGraph& graph);

// The input frames that an output frame requires. Throws if it requires itself.
FrameContext ComputeContext(const NodeGraph& graph);

}  // namespace kaldi::nnet3
