#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "kaldi_ext/search/Lattice.h"
#include "kaldi_ext/search/SearchFrame.h"
#include "kaldi_ext/search/SearchGraph.h"

namespace kaldi {

// Remembers the best path to every token of the newest frame, in three stages of age. The recent frames are
// kept whole. Of older ones only the arcs that lead to a living token remain, as a tree. What all those paths
// share has settled into one list, which grows by an arc or so for each frame.
//
// Frames are counted from the start of the utterance; frame 0 holds the tokens before any audio.
class PathHistory {
public:
    // The graph must outlive the history.
    PathHistory(const SearchGraph& graph, float latticeBeam);

    // Forgets everything, and returns frame 0 to be filled.
    SearchFrame& Restart();

    // Returns the next frame to be filled. Frames that were returned earlier may move.
    SearchFrame& AddFrame();

    int32_t NumFrames() const { return mNewestFrame; }
    const SearchFrame& Newest() const { return Frame(mNewestFrame); }
    const SearchFrame& BeforeNewest() const { return Frame(mNewestFrame - 1); }

    // Where parallel arcs join two tokens, a path shows the last of them. For the arcs that leave a frame
    // before `frame`, this is from now on the last that lies within the lattice beam.
    void PruneBefore(int32_t frame) { mPrunedBefore = frame; }

    // Paths lose the arcs that lead into this frame or an earlier one.
    void ForgetThrough(int32_t frame);

    // The path to a token of the newest frame. Where it runs through the branches that the last path ran
    // through, it is not traced again; with a follower, whose lattice holds the path it was last given, it is
    // not copied again either. So a path costs only what is new in it.
    void GetPath(uint32_t token, float finalCost, Lattice* path, PathFollower* follower = nullptr) const;

private:
    static constexpr int32_t kRecentFrames = 96;
    static constexpr int32_t kFramesLeftRecent = 32;

    // In place of a parent: the path goes on in the settled list.
    static constexpr int32_t kSettled = -1;
    // Where settling tells where each branch went: into the settled list.
    static constexpr int32_t kMovedToSettled = kSettled - 1;

    struct Place {
        int32_t frame;
        uint32_t token;
    };

    // An arc of the graph and the score that it earned: enough to tell the lattice arc again, in less room.
    struct Step {
        static constexpr uint32_t kNoArc = std::numeric_limits<uint32_t>::max();  // tells the empty arc

        uint32_t arc;
        float score;
    };

    // A step of a long path. Long paths are kept as branches, so their size is what the history's memory
    // grows with. Nearly every branch comes right after its parent, so only the others name theirs, in
    // mLinks; the frame that a branch leads into follows from its parent's.
    struct Branch {
        static constexpr uint32_t kIntoNextFrame = 1u << 31;  // leads into the frame after its parent's
        static constexpr uint32_t kLinked = 1u << 30;         // its parent is in mLinks
        static constexpr uint32_t kArcBits = kLinked - 1;     // the arc; all ones for the empty arc

        uint32_t bits;
        float score;

        Step StepOf() const {
            const uint32_t arc = bits & kArcBits;
            return {arc == kArcBits ? Step::kNoArc : arc, score};
        }
        bool IsLinked() const { return (bits & kLinked) != 0; }
        int32_t FramesAfterParent() const { return (bits & kIntoNextFrame) != 0 ? 1 : 0; }
    };
    static_assert(sizeof(Branch) == 8, "long paths take a branch for each arc");

    // For a branch that does not come right after its parent, or has none: the parent, and the frame that
    // the branch leads into.
    struct Link {
        int32_t branch;
        int32_t parent;
        int32_t frame;
    };

    const SearchFrame& Frame(int32_t frame) const { return mFrames[frame % kRecentFrames]; }
    bool IsRoot(Place place) const;
    int32_t RootBranch(Place place) const;
    Place Predecessor(Place place) const;
    int32_t ParentOf(int32_t branch) const;
    static Branch MakeBranch(int32_t index, Step step, int32_t parent, int32_t framesAfterParent,
                             int32_t frame, std::vector<Link>& links);
    Step StepInto(Place place, bool pruned) const;
    LatticeArc ArcOf(Step step) const;

    size_t TraceBranches(int32_t branch, int32_t frame) const;
    void MoveLastPath(size_t oldSettled);

    void Archive();
    void FindAncestors(int32_t frame);
    void Settle();

    const SearchGraph& mGraph;
    const float mLatticeBeam;

    std::vector<SearchFrame> mFrames;  // a ring
    int32_t mNewestFrame = 0;
    int32_t mArchivedThrough = -1;
    int32_t mPrunedBefore = 0;
    int32_t mForgottenThrough = -1;

    // Parents before their children. In blocks, so that a long path grows without being copied, and the
    // blocks that settling empties are given back.
    std::deque<Branch> mBranches;
    std::vector<Link> mLinks;  // by branch
    std::vector<Link> mLinksAfterSettling;
    std::vector<int32_t> mBranchOfToken;  // for the living tokens of frame mArchivedThrough
    size_t mBranchesAfterSettling = 0;
    std::vector<LatticeArc> mSettled;  // begins with the empty arc

    // Work space.
    std::vector<uint32_t> mAncestors;
    std::vector<uint8_t> mMarks;
    std::vector<int32_t> mNumbers;
    std::vector<Place> mChain;
    mutable std::vector<LatticeArc> mTail;

    // Of the last path, the branches that it ran through from the settled list on, and their arcs.
    mutable std::vector<int32_t> mLastBranches;  // ascending, as parents come before children
    mutable std::vector<LatticeArc> mLastArcs;
    mutable std::vector<int32_t> mNewBranches;  // work space, the newest first
    mutable uint64_t mPathNumber = 0;
    mutable size_t mSameArcs = 0;  // the leading arcs of the last path that are still where they were
};

}  // namespace kaldi
