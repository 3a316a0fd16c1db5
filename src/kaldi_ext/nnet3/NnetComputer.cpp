/*
 * Evaluates the graph chunk by chunk. Run() appends the input to the feature track, checks that
 * each wanted output is computable, plans the missing values behind it, and computes them in
 * sorted batches. The slots of the tracks carry the state between these phases: the answers of
 * IsComputable() are stored there and decide, in planning and again in gathering, which optional
 * parts count. They must therefore stay unchanged until the chunk is computed, which is why
 * ForgetOldValues() comes last.
 */
#include "kaldi_ext/nnet3/NnetComputer.h"

#include <algorithm>
#include <tuple>

#include "kaldi_ext/io/Error.h"

namespace kaldi::nnet3 {
namespace {

using Kind = Descriptor::Kind;

constexpr size_t kMaxTrackValues = 1 << 24;
constexpr size_t kMaxTracksPerNode = 1024;

int Deeper(int depth) {
    Require(depth < kMaxDependencyDepth, "A recurrence of the network has no beginning");
    return depth + 1;
}

}  // namespace

// Grows the track at whichever end the time lies beyond. With slots for times 5 to 7, time 3 gives
// before = 2 and size = 5, so two slots go in front and firstTime becomes 3; time 9 gives before =
// 0 and size = 5, so two are added behind. A reference or row pointer from an earlier call does
// not survive such growth.
NnetComputer::Slot& NnetComputer::Track::SlotAt(int t) {
    if (slots.empty()) {
        firstTime = t;
    }
    const size_t before = std::max(firstTime - t, 0);
    const size_t size = std::max<size_t>(before + slots.size(), std::max(t - firstTime + 1, 0));
    if (size > slots.size()) {
        Require(size * dim <= kMaxTrackValues, "The network needs too much context");
        slots.insert(slots.begin(), before, Slot());
        values.insert(values.begin(), before * dim, 0.0F);
        slots.resize(size);
        values.resize(size * dim);
        firstTime = std::min(firstTime, t);
    }
    return slots[t - firstTime];
}

void NnetComputer::Track::DropBefore(int t) {
    // The clamp covers both ends: nothing goes if the track starts at or after that time, and all
    // of it goes if it ends before.
    const int count = std::clamp(t - firstTime, 0, static_cast<int>(slots.size()));
    slots.erase(slots.begin(), slots.begin() + count);
    values.erase(values.begin(), values.begin() + count * static_cast<std::ptrdiff_t>(dim));
    firstTime += count;
}

NnetComputer::NnetComputer(const NodeGraph& graph, int firstInputFrame)
    : mGraph(graph),
      mTracks(graph.nodes.size()),
      mFeatures{0, false, static_cast<size_t>(graph.inputDim), firstInputFrame},
      mInputEnd(firstInputFrame) {
    // The features are kept as long as the node that takes them directly as its input may still be
    // read.
    for (const Node& node : graph.nodes) {
        if (node.input.kind == Kind::FEATURES) {
            mFeatureHistory = node.history;
        }
    }
}

void NnetComputer::Run(const nnet::Frames& input, int outputCount, nnet::Frames& output) {
    for (int row = 0; row < input.Rows(); ++row, ++mInputEnd) {
        mFeatures.SlotAt(mInputEnd);
        std::copy_n(input.Row(row), mFeatures.dim, mFeatures.RowAt(mInputEnd));
    }

    mSteps.clear();
    mLookups = 0;
    for (int t = mNextOutput; t < mNextOutput + outputCount; ++t) {
        // Plan() takes for granted that what it follows is computable, so this check has to come
        // first.
        Require(IsComputable(mGraph.output, {t}, 0), "The output of the network is not computable");
        Plan(mGraph.output, {t}, 0);
    }
    // Steps compare equal exactly when they belong in one batch, so the same order serves to sort
    // them and to find where a batch ends. Rank comes first because a node outside a recurrence
    // has a higher rank than all it reads; level orders the steps within a recurrence.
    const auto batchOrder = [](const Step& a, const Step& b) {
        return std::tie(a.rank, a.level, a.node) < std::tie(b.rank, b.level, b.node);
    };
    std::sort(mSteps.begin(), mSteps.end(), batchOrder);
    const Step* const last = mSteps.data() + mSteps.size();
    for (const Step* begin = mSteps.data(); begin != last;) {
        const Step* end = std::upper_bound(begin, last, *begin, batchOrder);
        ComputeBatch(begin, end);
        begin = end;
    }

    output.Reshape(outputCount, mGraph.nodes[mGraph.output].Dim());
    // The rows of a track lie one after another in time, so the whole chunk is one copy.
    std::copy_n(TrackOf(mGraph.output, {}).RowAt(mNextOutput), output.Size(), output.Row(0));
    mNextOutput += outputCount;
    ForgetOldValues();
}

// A node has a separate track for each pair of x and pinned. Adding one at the end of a deque
// leaves references to the others valid, which the recursive callers rely on.
NnetComputer::Track& NnetComputer::TrackOf(int node, Index index) {
    std::deque<Track>& tracks = mTracks[node];
    for (Track& track : tracks) {
        if (track.x == index.x && track.pinned == index.pinned) {
            return track;
        }
    }
    Require(tracks.size() < kMaxTracksPerNode, "The network is too complex");
    return tracks.emplace_back(Track{index.x, index.pinned, static_cast<size_t>(mGraph.nodes[node].Dim())});
}

// The answer is kept in the slot for the rest of the chunk. The slot is looked up again after the
// recursion, which may have grown this very track. Until then its state stays UNKNOWN, so a value
// that leads back to itself recurses until a limit throws.
bool NnetComputer::IsComputable(int node, Index index, int depth) {
    Track& track = TrackOf(node, index);
    if (track.SlotAt(index.t).state == State::UNKNOWN) {
        Require(++mLookups <= kMaxRows, "The network is too complex");
        const bool computable = IsComputable(mGraph.nodes[node].input, index, depth);
        track.SlotAt(index.t).state = computable ? State::COMPUTABLE : State::NOT_COMPUTABLE;
    }
    return track.SlotAt(index.t).state != State::NOT_COMPUTABLE;
}

bool NnetComputer::IsComputable(const Descriptor& descriptor, Index index, int depth) {
    const Index inner = descriptor.InnerIndex(index);
    const auto isComputable = [&](const Descriptor& part) {
        return IsComputable(part, inner, Deeper(depth));
    };
    const std::vector<Descriptor>& parts = descriptor.parts;
    switch (descriptor.kind) {
        case Kind::NODE:
        case Kind::BLOCK:
            return IsComputable(descriptor.node, inner, Deeper(depth));
        case Kind::FEATURES:
            return index.x == 0 && index.t >= mFeatures.firstTime && index.t < mInputEnd;
        case Kind::MISSING:
            return false;
        case Kind::IF_DEFINED:
            // An absent part adds nothing to the zeroed input row, so the value exists either way.
            return true;
        case Kind::SWITCH:
            return isComputable(descriptor.Chosen(index));
        case Kind::EVERY:
            return index.t % descriptor.argument == 0 && isComputable(parts.front());
        // From the back, since the first part of a failover may be a recurrence.
        case Kind::POOL:
        case Kind::FAILOVER:
            return std::any_of(parts.rbegin(), parts.rend(), isComputable);
        // Parts that read only the input go first: before the input begins they end a recurrence that
        // would otherwise be followed back for ever.
        default:
            return std::all_of(parts.begin(), parts.end(),
                               [&](const Descriptor& part) {
                                   return ReachesRecurrence(part) || isComputable(part);
                               }) &&
                   std::all_of(parts.begin(), parts.end(), [&](const Descriptor& part) {
                       return !ReachesRecurrence(part) || isComputable(part);
                   });
    }
}

bool NnetComputer::ReachesRecurrence(const Descriptor& descriptor) const {
    if (descriptor.ReadsNode()) {
        const Node& node = mGraph.nodes[descriptor.node];
        return node.recurrent || node.readsRecurrence;
    }
    return std::any_of(descriptor.parts.begin(), descriptor.parts.end(),
                       [this](const Descriptor& part) { return ReachesRecurrence(part); });
}

template <typename Visit>
void NnetComputer::ForEachTerm(const Descriptor& descriptor, Index index, int column, float scale, int depth,
                               const Visit& visit) {
    // Walks down to the descriptors without parts, carrying the column and the product of the
    // scales on the way. Parts of an APPEND start where the previous one ended: after a part of
    // width 40, the next is visited at column 40. Other parts share a column, and since the
    // visitor adds, they are summed.
    const Kind kind = descriptor.kind;
    if (descriptor.parts.empty()) {
        visit(descriptor, index, column, scale, depth);
        return;
    }
    if (kind == Kind::SWITCH) {
        ForEachTerm(descriptor.Chosen(index), index, column, scale, Deeper(depth), visit);
        return;
    }
    const Index inner = descriptor.InnerIndex(index);
    const bool partsAreOptional = kind == Kind::IF_DEFINED || kind == Kind::FAILOVER || kind == Kind::POOL;
    const float innerScale = kind == Kind::SCALE ? scale * descriptor.value : scale;
    for (const Descriptor& part : descriptor.parts) {
        if (partsAreOptional && !IsComputable(part, inner, depth)) {
            continue;
        }
        ForEachTerm(part, inner, column, innerScale, Deeper(depth), visit);
        // Only the first computable part counts; a POOL goes on and takes them all.
        if (kind == Kind::FAILOVER) {
            break;
        }
        column += kind == Kind::APPEND ? part.dim : 0;
    }
}

int NnetComputer::Plan(int node, Index index, int depth) {
    Track& track = TrackOf(node, index);
    // A copy, because the recursion below may move the slots.
    const Slot slot = track.SlotAt(index.t);
    if (slot.state == State::PLANNED) {
        return slot.level;
    }
    // Meeting a value that is still being planned means that it was reached from itself at the
    // same index.
    Require(slot.state != State::PLANNING, "A node of the network requires itself");
    track.SlotAt(index.t).state = State::PLANNING;

    const Node& planned = mGraph.nodes[node];
    int level = 1;
    ForEachTerm(planned.input, index, 0, 1.0F, depth,
                [&](const Descriptor& term, Index at, int, float, int inner) {
                    if (term.ReadsNode()) {
                        // A value from an earlier chunk has level 0 and does not hold this one
                        // back. If a node reads only itself, 3 frames back, frames 0 to 2 of the
                        // first new chunk get level 1 and frame 3 gets level 2.
                        level = std::max(level, 1 + Plan(term.node, term.InnerIndex(at), Deeper(inner)));
                    }
                });
    track.SlotAt(index.t) = {State::PLANNED, level};
    // Outside a recurrence the ranks are order enough, and all rows of a node make one batch.
    mSteps.push_back({planned.rank, planned.recurrent ? level : 0, node, index});
    return level;
}

void NnetComputer::ComputeBatch(const Step* begin, const Step* end) {
    const Node& node = mGraph.nodes[begin->node];
    const int rows = static_cast<int>(end - begin);
    mBatch.Reshape(rows, node.input.dim);
    // GatherInput() only adds, and skips absent parts, so the rows must start from zero.
    std::fill_n(mBatch.Row(0), mBatch.Size(), 0.0F);
    for (int row = 0; row < rows; ++row) {
        GatherInput(begin[row], mBatch.Row(row));
    }
    node.transform.Apply(mBatch, mScratch);
    for (int row = 0; row < rows; ++row) {
        const Index index = begin[row].index;
        Track& track = TrackOf(begin->node, index);
        // The state stays PLANNED, which from here on means that the value is there to be read.
        track.SlotAt(index.t).level = 0;
        std::copy_n(mBatch.Row(row), track.dim, track.RowAt(index.t));
    }
}

void NnetComputer::GatherInput(const Step& step, float* row) {
    const auto add = [&](const Descriptor& term, Index index, int column, float scale, int) {
        float* sum = row + column;
        if (term.ReadsNode() || term.kind == Kind::FEATURES) {
            const Index inner = term.InnerIndex(index);
            Track& track = term.ReadsNode() ? TrackOf(term.node, inner) : mFeatures;
            std::transform(sum, sum + term.dim, track.RowAt(inner.t) + term.FirstColumn(index), sum,
                           [scale](float total, float value) { return total + scale * value; });
        } else {
            std::for_each(sum, sum + term.dim, [&](float& total) { total += scale * term.value; });
        }
    };
    ForEachTerm(mGraph.nodes[step.node].input, step.index, 0, 1.0F, 0, add);
}

void NnetComputer::ForgetOldValues() {
    // mNextOutput has already moved on. With the next output at 30 and a history of 12, frames
    // from 18 on are kept.
    mFeatures.DropBefore(mNextOutput - mFeatureHistory);
    for (size_t node = 0; node < mTracks.size(); ++node) {
        for (Track& track : mTracks[node]) {
            // Pinned tracks are not tied to the passing of time, so their rows stay for good.
            if (!track.pinned) {
                track.DropBefore(mNextOutput - mGraph.nodes[node].history);
            }
            // More input may make a value computable, and dropped input the reverse.
            for (Slot& slot : track.slots) {
                slot.state = slot.state == State::PLANNED ? State::PLANNED : State::UNKNOWN;
            }
        }
    }
}

}  // namespace kaldi::nnet3
