#include "kaldi_ext/search/PathHistory.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <utility>

namespace kaldi {

PathHistory::PathHistory(const SearchGraph& graph, float latticeBeam)
    : mGraph(graph), mLatticeBeam(latticeBeam), mFrames(kRecentFrames) {}

SearchFrame& PathHistory::Restart() {
    mNewestFrame = 0;
    mArchivedThrough = -1;
    mPrunedBefore = 0;
    mForgottenThrough = -1;
    mBranches.clear();
    mBranchOfToken.clear();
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
}

void PathHistory::GetPath(uint32_t token, float finalCost, Lattice* path) const {
    mTail.clear();
    Place place{mNewestFrame, token};
    while (!IsRoot(place)) {
        const Place predecessor = Predecessor(place);
        mTail.push_back(ArcOf(StepInto(place, predecessor.frame < mPrunedBefore)));
        place = predecessor;
    }
    for (int32_t branch = RootBranch(place);
         branch != kSettled && mBranches[branch].frame > mForgottenThrough;
         branch = mBranches[branch].parent) {
        mTail.push_back(ArcOf(mBranches[branch].step));
    }
    std::reverse(mTail.begin(), mTail.end());
    path->SetPath(mSettled, mTail, {finalCost, 0.0f});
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
        int32_t parent = IsRoot(place) ? RootBranch(place) : branchOf(place);
        for (; !mChain.empty(); mChain.pop_back()) {
            mBranches.push_back({StepInto(mChain.back(), true), mChain.back().frame, parent});
            parent = branchOf(mChain.back()) = static_cast<int32_t>(mBranches.size()) - 1;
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
    for (size_t index = mBranches.size(); index-- > 0;) {
        if (mBranches[index].parent != kSettled) {
            mNumbers[mBranches[index].parent] += mNumbers[index];
        }
    }

    const auto moved = [this](int32_t branch) { return branch == kSettled ? kSettled : mNumbers[branch]; };
    int32_t numKept = 0;
    for (size_t index = 0; index < mBranches.size(); ++index) {
        const Branch branch = mBranches[index];
        const auto numTokens = static_cast<size_t>(std::exchange(mNumbers[index], kSettled));
        if (numTokens == 0 || branch.frame <= mForgottenThrough) {
            continue;
        }
        if (numTokens == mAncestors.size()) {
            mSettled.push_back(ArcOf(branch.step));
        } else {
            mBranches[numKept] = {branch.step, branch.frame, moved(branch.parent)};
            mNumbers[index] = numKept++;
        }
    }
    mBranches.resize(numKept);
    mBranchesAfterSettling = mBranches.size();
    std::transform(mBranchOfToken.begin(), mBranchOfToken.end(), mBranchOfToken.begin(), moved);
}

}  // namespace kaldi
