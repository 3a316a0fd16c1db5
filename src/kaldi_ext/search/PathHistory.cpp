#include "kaldi_ext/search/PathHistory.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <utility>

#include "kaldi_ext/io/Error.h"

namespace kaldi {

PathHistory::PathHistory(const SearchGraph& graph, float latticeBeam)
    : mGraph(graph), mLatticeBeam(latticeBeam), mFrames(kRecentFrames) {
    Require(graph.NumArcs() < Branch::kArcBits, "The decoding graph has too many arcs: ", graph.NumArcs());
}

SearchFrame& PathHistory::Restart() {
    mNewestFrame = 0;
    mArchivedThrough = -1;
    mPrunedBefore = 0;
    mForgottenThrough = -1;
    mBranches.clear();
    mLinks.clear();
    mBranchOfToken.clear();
    mLastBranches.clear();
    mLastArcs.clear();
    mSameArcs = 0;
    mBranchesAfterSettling = 0;
    mSettled.assign(1, LatticeArc{});
    return mFrames.front();
}

SearchFrame& PathHistory::AddFrame() {
    if (mNewestFrame - std::max(mArchivedThrough, 0) + 1 == kRecentFrames) {
        Archive();
    }
    return mFrames[++mNewestFrame % kRecentFrames];
}

void PathHistory::ForgetThrough(int32_t frame) {
    const auto first = mSettled.begin() + 1;
    auto kept = first;
    for (int32_t reached = std::max(mForgottenThrough, 0); kept != mSettled.end(); ++kept) {
        if (kept->ilabel != 0 && ++reached > frame) {
            break;
        }
    }
    mSettled.erase(first, kept);
    mForgottenThrough = frame;
    // The last path may run through branches that are forgotten now, though they are not dropped yet.
    mLastBranches.clear();
    mLastArcs.clear();
    mSameArcs = 0;
}

void PathHistory::GetPath(uint32_t token, float finalCost, Lattice* path, PathFollower* follower) const {
    mTail.clear();
    Place place{mNewestFrame, token};
    while (!IsRoot(place)) {
        const Place predecessor = Predecessor(place);
        mTail.push_back(ArcOf(StepInto(place, predecessor.frame < mPrunedBefore)));
        place = predecessor;
    }
    std::reverse(mTail.begin(), mTail.end());
    const size_t kept = TraceBranches(RootBranch(place), place.frame);
    size_t same = std::min(mSameArcs, mSettled.size() + kept);
    mSameArcs = mSettled.size() + mLastArcs.size();
    ++mPathNumber;
    if (follower != nullptr) {
        same = follower->seen + 1 == mPathNumber ? same : 0;
        *follower = {mPathNumber, same};
    }
    path->SetPath(follower != nullptr ? same : 0, {&mSettled, &mLastArcs, &mTail}, {finalCost, 0.0f});
}

// Makes mLastBranches and mLastArcs the branches up to `branch`, which leads into `frame`. The branches that
// a path runs through ascend, so a branch of the last path is found by bisection. Returns how many of the
// last path's it kept.
size_t PathHistory::TraceBranches(int32_t branch, int32_t frame) const {
    mNewBranches.clear();
    size_t kept = 0;
    for (; branch != kSettled && frame > mForgottenThrough; branch = ParentOf(branch)) {
        const auto found = std::lower_bound(mLastBranches.begin(), mLastBranches.end(), branch);
        if (found != mLastBranches.end() && *found == branch) {
            kept = static_cast<size_t>(found - mLastBranches.begin()) + 1;
            break;
        }
        mNewBranches.push_back(branch);
        frame -= mBranches[branch].FramesAfterParent();
    }
    mLastBranches.resize(kept);
    mLastArcs.resize(kept);
    for (auto newer = mNewBranches.rbegin(); newer != mNewBranches.rend(); ++newer) {
        mLastBranches.push_back(*newer);
        mLastArcs.push_back(ArcOf(mBranches[*newer].StepOf()));
    }
    return kept;
}

// Whether the recent frames tell no more of the way to this token.
bool PathHistory::IsRoot(Place place) const {
    return place.frame <= std::max(mArchivedThrough, mForgottenThrough) ||
           Frame(place.frame).predecessors[place.token] == SearchFrame::kNoToken;
}

int32_t PathHistory::RootBranch(Place place) const {
    return place.frame == mArchivedThrough ? mBranchOfToken[place.token] : kSettled;
}

PathHistory::Place PathHistory::Predecessor(Place place) const {
    const uint32_t predecessor = Frame(place.frame).predecessors[place.token];
    const bool sameFrame = (predecessor & SearchFrame::kSameFrame) != 0;
    return {sameFrame ? place.frame : place.frame - 1, predecessor & ~SearchFrame::kSameFrame};
}

int32_t PathHistory::ParentOf(int32_t branch) const {
    if (!mBranches[branch].IsLinked()) {
        return branch - 1;
    }
    return std::lower_bound(mLinks.begin(), mLinks.end(), branch,
                            [](const Link& link, int32_t index) { return link.branch < index; })
        ->parent;
}

// The branch for place `index`, whose link, if it needs one, goes to the end of `links`. A branch right after
// its parent needs none, unless it is the first and has no parent.
PathHistory::Branch PathHistory::MakeBranch(int32_t index, Step step, int32_t parent,
                                            int32_t framesAfterParent, int32_t frame,
                                            std::vector<Link>& links) {
    const bool linked = parent == kSettled || parent != index - 1;
    if (linked) {
        links.push_back({index, parent, frame});
    }
    const uint32_t arc = step.arc == Step::kNoArc ? Branch::kArcBits : step.arc;
    return {arc | (framesAfterParent != 0 ? Branch::kIntoNextFrame : 0u) | (linked ? Branch::kLinked : 0u),
            step.score};
}

PathHistory::Step PathHistory::StepInto(Place place, bool pruned) const {
    const Place source = Predecessor(place);
    const SearchFrame& from = Frame(source.frame);
    const SearchFrame& into = Frame(place.frame);
    const uint32_t state = into.states[place.token];
    const float limit =
        pruned ? into.costs[place.token] + mLatticeBeam : std::numeric_limits<float>::infinity();

    Step last{Step::kNoArc, 0.0f};
    into.ForEachAdmitted(mGraph, from.states[source.token], from.costs[source.token],
                         source.frame != place.frame, [&](uint32_t arc, float score, float cost) {
                             if (mGraph.Arcs()[arc].next == state && cost <= limit) {
                                 last = {arc, score};
                             }
                         });
    return last;
}

LatticeArc PathHistory::ArcOf(Step step) const {
    return step.arc == Step::kNoArc ? LatticeArc{} : SearchFrame::LinkArc(mGraph, step.arc, step.score);
}

// Turns the older recent frames into branches. The youngest stay, because paths merge as they go back: of a
// frame that lies some way behind, few tokens are still anyone's ancestor.
void PathHistory::Archive() {
    const int32_t through = mNewestFrame - kFramesLeftRecent;
    FindAncestors(through);

    // Where each frame's tokens begin in mNumbers, which holds the branch made for each, if any.
    constexpr int32_t kNotArchived = kSettled - 1;
    std::array<size_t, kRecentFrames> starts{};
    size_t numTokens = 0;
    for (int32_t frame = mArchivedThrough + 1; frame <= through; ++frame) {
        starts[frame % kRecentFrames] = numTokens;
        numTokens += Frame(frame).NumTokens();
    }
    mNumbers.assign(numTokens, kNotArchived);
    const auto branchOf = [&](Place place) -> int32_t& {
        return mNumbers[starts[place.frame % kRecentFrames] + place.token];
    };

    for (const uint32_t token : mAncestors) {
        Place place{through, token};
        for (; !IsRoot(place) && branchOf(place) == kNotArchived; place = Predecessor(place)) {
            mChain.push_back(place);
        }
        // A parent branch leads into the frame of the place where the chain joins it.
        int32_t parent = IsRoot(place) ? RootBranch(place) : branchOf(place);
        int32_t parentFrame = place.frame;
        for (; !mChain.empty(); mChain.pop_back()) {
            const Place child = mChain.back();
            const auto index = static_cast<int32_t>(mBranches.size());
            mBranches.push_back(MakeBranch(index, StepInto(child, true), parent, child.frame - parentFrame,
                                           child.frame, mLinks));
            parent = branchOf(child) = index;
            parentFrame = child.frame;
        }
    }

    mBranchOfToken.assign(Frame(through).NumTokens(), kSettled);
    for (const uint32_t token : mAncestors) {
        mBranchOfToken[token] = std::max(branchOf({through, token}), kSettled);
    }
    mArchivedThrough = through;

    // Only after growing by half, so that two long paths which never merge are not gone through again and
    // again, and the dead branches never hold more than a third of the memory.
    if (2 * mBranches.size() >= 3 * mBranchesAfterSettling) {
        Settle();
    }
}

// Lists in mAncestors the tokens of `frame` at which the paths to the newest tokens leave it.
void PathHistory::FindAncestors(int32_t frame) {
    mAncestors.resize(Newest().NumTokens());
    std::iota(mAncestors.begin(), mAncestors.end(), 0u);
    for (int32_t later = mNewestFrame; later > frame; --later) {
        const std::vector<uint32_t>& predecessors = Frame(later).predecessors;
        mMarks.assign(Frame(later - 1).NumTokens(), 0);
        size_t count = 0;
        for (const uint32_t token : mAncestors) {
            uint32_t predecessor = predecessors[token];
            while ((predecessor & SearchFrame::kSameFrame) != 0) {
                predecessor = predecessors[predecessor & ~SearchFrame::kSameFrame];
            }
            mAncestors[count] = predecessor;
            count += 1 - mMarks[predecessor];
            mMarks[predecessor] = 1;
        }
        mAncestors.resize(count);
    }
}

// Drops the branches that lead to no living token or are forgotten, and settles those that lead to all.
void PathHistory::Settle() {
    mNumbers.assign(mBranches.size(), 0);  // at first the number of tokens behind each, then its new place
    for (const uint32_t token : mAncestors) {
        if (mBranchOfToken[token] != kSettled) {
            ++mNumbers[mBranchOfToken[token]];
        }
    }
    auto link = mLinks.rbegin();
    for (auto index = static_cast<int32_t>(mBranches.size()); index-- > 0;) {
        const int32_t parent = mBranches[index].IsLinked() ? (link++)->parent : index - 1;
        if (parent != kSettled) {
            mNumbers[parent] += mNumbers[index];
        }
    }

    // A kept branch keeps its parent, or has none when that settles; so it stays as many frames after it.
    const auto moved = [this](int32_t branch) {
        return branch == kSettled ? kSettled : std::max(mNumbers[branch], kSettled);
    };
    const size_t oldSettled = mSettled.size();
    mLinksAfterSettling.clear();
    auto nextLink = mLinks.begin();
    int32_t frame = 0;
    int32_t numKept = 0;
    for (int32_t index = 0; index < static_cast<int32_t>(mBranches.size()); ++index) {
        const Branch branch = mBranches[index];
        int32_t parent = index - 1;
        if (branch.IsLinked()) {
            parent = nextLink->parent;
            frame = (nextLink++)->frame;
        } else {
            frame += branch.FramesAfterParent();
        }
        const auto numTokens = static_cast<size_t>(std::exchange(mNumbers[index], kSettled));
        if (numTokens == 0 || frame <= mForgottenThrough) {
            continue;
        }
        if (numTokens == mAncestors.size()) {
            mSettled.push_back(ArcOf(branch.StepOf()));
            mNumbers[index] = kMovedToSettled;
            continue;
        }
        mBranches[numKept] = MakeBranch(numKept, branch.StepOf(), moved(parent), branch.FramesAfterParent(),
                                        frame, mLinksAfterSettling);
        mNumbers[index] = numKept++;
    }
    mBranches.resize(numKept);
    mLinks.swap(mLinksAfterSettling);
    mBranchesAfterSettling = mBranches.size();
    std::transform(mBranchOfToken.begin(), mBranchOfToken.end(), mBranchOfToken.begin(), moved);
    MoveLastPath(oldSettled);
}

// Follows the last path through settling, with mNumbers still telling where each branch went. Its first
// branches may have settled; then come those that stay, and the last may have died, with all after them. Its
// arcs stay where they were up to the first that died: the settled list, which holds what all living tokens
// share, goes on past the path's settled branches only where the path died.
void PathHistory::MoveLastPath(size_t oldSettled) {
    const auto isGone = [this](int32_t branch) { return mNumbers[branch] < 0; };
    const auto numSettled = static_cast<size_t>(
        std::find_if(mLastBranches.begin(), mLastBranches.end(),
                     [this](int32_t branch) { return mNumbers[branch] != kMovedToSettled; }) -
        mLastBranches.begin());
    const auto settled = std::find_if_not(mLastBranches.begin(), mLastBranches.end(), isGone);
    const auto dead = std::find_if(settled, mLastBranches.end(), isGone);
    const auto first = settled - mLastBranches.begin();
    const auto last = dead - mLastBranches.begin();
    mSameArcs = std::min(mSameArcs, oldSettled + numSettled + static_cast<size_t>(last - first));
    std::transform(settled, dead, mLastBranches.begin(), [this](int32_t branch) { return mNumbers[branch]; });
    mLastBranches.resize(static_cast<size_t>(last - first));
    mLastArcs.erase(mLastArcs.begin() + last, mLastArcs.end());
    mLastArcs.erase(mLastArcs.begin(), mLastArcs.begin() + first);
}

}  // namespace kaldi
