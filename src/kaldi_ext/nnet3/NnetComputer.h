#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "kaldi_ext/nnet/Frames.h"
#include "kaldi_ext/nnet3/NodeGraph.h"

namespace kaldi::nnet3 {

// Runs a network over an endless input, a chunk at a time, with the result of one evaluation of the whole.
// It keeps each node's recent values, so that none is computed twice. One thread at a time.
//
// A chunk is first planned, by following the output's dependencies back to values that are already there,
// and then computed, all rows of a node in one product.
class NnetComputer {
public:
    // The graph must outlive the computer. Its first output will be frame 0.
    NnetComputer(const NodeGraph& graph, int firstInputFrame);

    // Takes the next input frames, and gives the next `outputCount` output frames. Throws if the input so
    // far does not suffice for them; the computer is then of no further use.
    void Run(const nnet::Frames& input, int outputCount, nnet::Frames& output);

private:
    enum class State { UNKNOWN, NOT_COMPUTABLE, COMPUTABLE, PLANNING, PLANNED };

    struct Slot {
        State state = State::UNKNOWN;
        int level = 0;  // of a planned value: one more than the highest that it waits for; 0 once computed
    };

    // The values of one node at consecutive times.
    struct Track {
        // Makes room for that time if there is none, which moves the other slots and rows.
        Slot& SlotAt(int t);
        float* RowAt(int t) { return values.data() + static_cast<size_t>(t - firstTime) * dim; }
        void DropBefore(int t);

        int x;
        bool pinned;
        size_t dim;
        int firstTime = 0;
        std::vector<Slot> slots{};
        std::vector<float> values{};
    };

    // One value to compute. Those of a batch do not depend on each other.
    struct Step {
        int rank;
        int level;
        int node;
        Index index;
    };

    Track& TrackOf(int node, Index index);

    bool IsComputable(int node, Index index, int depth);
    bool IsComputable(const Descriptor& descriptor, Index index, int depth);
    // Whether the value reads a node that belongs to, or reads, a recurrence.
    bool ReachesRecurrence(const Descriptor& descriptor) const;

    // Calls `visit(part, index, column, scale)` for the nodes, features and constants whose sum is the value
    // of a computable descriptor.
    template <typename Visit>
    void ForEachTerm(const Descriptor& descriptor, Index index, int column, float scale, int depth,
                     const Visit& visit);

    // Adds the steps that a computable value still needs, and returns its level.
    int Plan(int node, Index index, int depth);
    void ComputeBatch(const Step* begin, const Step* end);
    void GatherInput(const Step& step, float* row);
    void ForgetOldValues();

    const NodeGraph& mGraph;
    std::vector<std::deque<Track>> mTracks;  // by node
    Track mFeatures;
    int mFeatureHistory = 0;
    int mInputEnd;
    int mNextOutput = 0;
    int mLookups = 0;  // of values not seen before, in this chunk

    std::vector<Step> mSteps;
    nnet::Frames mBatch;
    nnet::Frames mScratch;
};

}  // namespace kaldi::nnet3
