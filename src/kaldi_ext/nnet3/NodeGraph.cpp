/*
 * Analyses the graph before it runs. PrepareForStreaming() first merges chains of nodes, then
 * ranks the nodes that the output depends on, and then passes histories from readers down to their
 * sources in order of rank. ComputeContext() instead follows single output frames back to the
 * input frames they need. Both walk the descriptor trees, the former over whole nodes regardless
 * of time and the latter at exact indices.
 */
#include "kaldi_ext/nnet3/NodeGraph.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <map>
#include <numeric>
#include <tuple>
#include <utility>

#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet3 {
namespace {

using Kind = Descriptor::Kind;
using NodeSet = std::bitset<kMaxNodes>;

// Calls `visit(node, frames)` for each node that a descriptor reads, with how far back it may do so.
template <typename Visit>
void ForEachSource(const Descriptor& descriptor, const Visit& visit, int framesBack = 0) {
    // The clamp to zero comes only at the node itself, so that shifts in opposite directions can
    // cancel on the way down. An offset of -3 adds 3 frames; a ROUND by 10 may reach 9 frames
    // back, and with an offset of +3 inside it 9 - 3 = 6 remain.
    if (descriptor.ReadsNode()) {
        visit(descriptor.node, std::max(framesBack, 0));
    } else if (descriptor.kind == Kind::OFFSET_T) {
        framesBack -= descriptor.argument;
    } else if (descriptor.kind == Kind::ROUND) {
        framesBack += descriptor.argument - 1;
    }
    for (const Descriptor& part : descriptor.parts) {
        ForEachSource(part, visit, framesBack);
    }
}

// The nodes that `node` reads, directly or not.
NodeSet Dependencies(const std::vector<Node>& nodes, int node) {
    // The start node is in the result only if some path leads back to it, which is how RankNodes()
    // recognises a recurrence. The set has kMaxNodes bits, so node numbers must lie below that.
    NodeSet found;
    std::vector<int> open{node};
    while (!open.empty()) {
        const int reader = open.back();
        open.pop_back();
        ForEachSource(nodes[reader].input, [&](int source, int) {
            if (!found[source]) {
                found.set(source);
                open.push_back(source);
            }
        });
    }
    return found;
}

std::vector<int> NeededNodes(const NodeGraph& graph) {
    // Dependencies() leaves out the output unless it is recurrent, so it is added here.
    const NodeSet needed = Dependencies(graph.nodes, graph.output).set(graph.output);
    std::vector<int> numbers;
    for (int node = 0; node < static_cast<int>(graph.nodes.size()); ++node) {
        if (needed[node]) {
            numbers.push_back(node);
        }
    }
    return numbers;
}

void JoinChains(NodeGraph& graph) {
    const std::vector<int> needed = NeededNodes(graph);
    std::vector<int> readers(graph.nodes.size());
    for (const int number : needed) {
        // Counts reads, not readers: a node that reads the same source twice counts as two, and
        // the source is then not joined.
        ForEachSource(graph.nodes[number].input, [&](int source, int) { ++readers[source]; });
    }
    for (const int number : needed) {
        Node& node = graph.nodes[number];
        // A source can be absorbed only if it is read whole, at the same index, and by nothing
        // else. The loop goes on with the input it inherits, so a chain of any length collapses
        // into its last node. The read counts stay right, since one reader merely takes the place
        // of another.
        while (node.input.kind == Kind::NODE && node.input.node != number && readers[node.input.node] == 1 &&
               node.input.dim == graph.nodes[node.input.node].Dim()) {
            // The emptied node keeps its place in the vector, so the numbers in the other
            // descriptors remain valid.
            Node source = std::exchange(graph.nodes[node.input.node], {});
            node.input = std::move(source.input);
            node.transform = source.transform.Then(node.transform);
        }
    }
}

// A node depends on more nodes than any node that it reads, unless that one depends on it in turn.
void RankNodes(std::vector<Node>& nodes, const std::vector<int>& needed) {
    std::vector<NodeSet> dependencies(nodes.size());
    NodeSet recurrent;
    for (const int number : needed) {
        dependencies[number] = Dependencies(nodes, number);
        nodes[number].recurrent = dependencies[number][number];
        recurrent[number] = nodes[number].recurrent;
        // Counts the node together with its dependencies. If b reads a, and c reads both, the
        // ranks are 1, 2 and 3. Members of one recurrence have the same set and so the same rank;
        // unrelated nodes may share a rank too.
        nodes[number].rank = static_cast<int>(NodeSet(dependencies[number]).set(number).count());
    }
    // Needs a loop of its own, because the set of recurrent nodes is complete only after the
    // first.
    for (const int number : needed) {
        nodes[number].readsRecurrence = (dependencies[number] & recurrent).any();
    }
}

// A recurrence finds its older values already computed, so a request goes around it at most once: no
// further back than all of its steps together.
void ExtendHistoryOfRecurrence(std::vector<Node>& nodes, const std::vector<int>& members) {
    int entry = 0;
    int round = 0;
    for (const int number : members) {
        int step = 0;
        // Reads from outside the recurrence are included, which can only make the history longer.
        // With an entry of 10 and two members that read 3 and 0 frames back, both get 13.
        ForEachSource(nodes[number].input, [&](int, int frames) { step = std::max(step, frames); });
        entry = std::max(entry, nodes[number].history);
        round += step;
    }
    for (const int number : members) {
        nodes[number].history = entry + round;
    }
}

void SetHistories(std::vector<Node>& nodes, const std::vector<int>& needed) {
    // Highest rank first, so that a node's history is final before it is handed on to what it
    // reads.
    std::map<int, std::vector<int>, std::greater<>> readersFirst;
    for (const int number : needed) {
        readersFirst[nodes[number].rank].push_back(number);
    }
    for (const auto& [rank, peers] : readersFirst) {
        // Unrelated recurrences of equal rank are treated as one, which at worst keeps values
        // longer than necessary.
        std::vector<int> recurrence;
        std::copy_if(peers.begin(), peers.end(), std::back_inserter(recurrence),
                     [&](int number) { return nodes[number].recurrent; });
        ExtendHistoryOfRecurrence(nodes, recurrence);
        for (const int number : peers) {
            const Node& reader = nodes[number];
            ForEachSource(reader.input, [&](int source, int frames) {
                // Members of the same recurrence have equal ranks and are left out; their
                // histories were settled together above.
                if (nodes[source].rank < reader.rank) {
                    nodes[source].history = std::max(nodes[source].history, reader.history + frames);
                }
            });
        }
    }
}

// Finds the first and the last input frame that a value cannot do without.
class RequiredFrames {
public:
    // By default the empty span: it leaves the minimum and maximum in OfAllParts() unchanged, and
    // ComputeContext() turns it into a context of 0.
    struct Span {
        int first = INT_MAX;
        int last = INT_MIN;
    };

    explicit RequiredFrames(const std::vector<Node>& nodes) : mNodes(nodes) {}

    Span OfNode(int node, Index index, int depth) {
        const std::tuple key{node, index.t, index.x};
        if (const auto known = mKnown.find(key); known != mKnown.end()) {
            return known->second;
        }
        Require(mKnown.size() < kMaxRows, "The network is too complex");
        // The right side is evaluated first, so a value is entered only when it is finished. One
        // that requires itself is thus never found here half done, but runs into the depth limit
        // in Of().
        return mKnown[key] = Of(mNodes[node].input, index, depth);
    }

private:
    Span Of(const Descriptor& descriptor, Index index, int depth) {
        Require(++depth < kMaxDependencyDepth, "A node of the network requires itself");
        const Index inner = descriptor.InnerIndex(index);
        switch (descriptor.kind) {
            case Kind::NODE:
            case Kind::BLOCK:
                return OfNode(descriptor.node, inner, depth);
            case Kind::FEATURES:
                return {index.t, index.t};
            // An optional part can be absent, and a REPLACE_T is likewise not counted towards the
            // context.
            case Kind::IF_DEFINED:
            case Kind::REPLACE_T:
                return {};
            case Kind::FAILOVER:
                return Of(descriptor.parts.back(), inner, depth);
            case Kind::SWITCH:
                return Of(descriptor.Chosen(index), inner, depth);
            case Kind::POOL:
                return OfAnyPart(descriptor, inner, depth);
            default:
                return OfAllParts(descriptor, inner, depth);
        }
    }

    Span OfAllParts(const Descriptor& descriptor, Index index, int depth) {
        Span span;
        for (const Descriptor& part : descriptor.parts) {
            const Span needed = Of(part, index, depth);
            span = {std::min(span.first, needed.first), std::max(span.last, needed.last)};
        }
        return span;
    }

    Span OfAnyPart(const Descriptor& descriptor, Index index, int depth) {
        // One part is enough, so the bounds shrink towards the nearest part. Parts that need
        // frames -6 and -3 give first = -3 and last = -6, which at frame 0 means 3 frames of left
        // context and none of right. If one part needs no input, neither does the pool.
        Span span{INT_MIN, INT_MAX};
        for (const Descriptor& part : descriptor.parts) {
            const Span needed = Of(part, index, depth);
            span = {std::max(span.first, needed.first), std::min(span.last, needed.last)};
        }
        return span;
    }

    const std::vector<Node>& mNodes;
    std::map<std::tuple<int, int, int>, Span> mKnown;
};

}  // namespace

void PrepareForStreaming(NodeGraph& graph) {
    JoinChains(graph);
    // Worked out anew, because the absorbed nodes are no longer read by anything.
    const std::vector<int> needed = NeededNodes(graph);
    RankNodes(graph.nodes, needed);
    SetHistories(graph.nodes, needed);
}

FrameContext ComputeContext(const NodeGraph& graph) {
    RequiredFrames required(graph.nodes);
    FrameContext context;
    // The network repeats itself after `modulus` frames, so the largest need within one such
    // stretch holds for all frames.
    for (int t = 0; t < graph.modulus; ++t) {
        const RequiredFrames::Span span = required.OfNode(graph.output, {t}, 0);
        context.left = std::max(context.left, nnet::CheckedOffset(t - std::min(span.first, t)));
        context.right = std::max(context.right, nnet::CheckedOffset(std::max(span.last, t) - t));
    }
    return context;
}

}  // namespace kaldi::nnet3
