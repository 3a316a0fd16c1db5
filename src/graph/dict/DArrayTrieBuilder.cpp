#include "graph/dict/DArrayTrieBuilder.h"

#include <algorithm>
#include <utility>

namespace AudioEngine::Speech::Utils {

std::vector<DArrayCell> DArrayTrieBuilder::Build(const SamBuilder& sam) {
    DArrayTrieBuilder builder(sam);
    if (sam.GetChild(0) != 0) {
        builder.BuildFromSam();
    }
    builder.FixAllBlocks();
    return std::move(builder.mCells);
}

DArrayTrieBuilder::DArrayTrieBuilder(const SamBuilder& sam)
    : mSam(sam), mAssistCells(kWindowSize), mCrossingOffsets(sam.GetCrossingNum()) {
    mCells.reserve(sam.GetSize() + kWindowSize);
    FixAssist(0);
    Assist(0).mIsUsed = true;
    mCells[0].SetOffset(1);
}

// Depth first and in label order. The stack is our own because its depth is the length of a key.
void DArrayTrieBuilder::BuildFromSam() {
    struct Node {
        uint32_t samId;
        uint32_t id;
    };
    std::vector<Node> pending{{0, 0}};
    while (!pending.empty()) {
        const Node node = pending.back();
        pending.pop_back();
        const uint32_t list = mSam.GetChild(node.samId);
        if (mSam.IsCrossing(list) && HandleCrossing(list, node.id)) {
            continue;
        }

        const uint32_t offset = ArrangeCell(list, node.id);
        if (mSam.IsCrossing(list)) {
            mCrossingOffsets[mSam.GetCrossingId(list)] = offset;
        }
        for (uint32_t i = mLabels.size(); i-- > 0;) {
            if (mLabels[i] != 0) {
                pending.push_back({list + i, offset ^ mLabels[i]});
            }
        }
    }
}

bool DArrayTrieBuilder::HandleCrossing(uint32_t list, uint32_t id) {
    const uint32_t offset = mCrossingOffsets[mSam.GetCrossingId(list)];
    if (offset == 0 || !DArrayCell::CanStoreOffset(offset ^ id)) {
        return false;
    }
    if (mSam.IsLeaf(list)) {
        mCells[id].SetHasLeaf();
    }
    mCells[id].SetOffset(offset ^ id);
    return true;
}

uint32_t DArrayTrieBuilder::ArrangeCell(uint32_t list, uint32_t id) {
    mLabels.clear();
    for (uint32_t child = list; child != 0; child = mSam.GetBrother(child)) {
        mLabels.push_back(mSam.GetLabel(child));
    }

    const uint32_t offset = FindValidOffset(id);
    mCells[id].SetOffset(id ^ offset);
    for (uint32_t child = list; child != 0; child = mSam.GetBrother(child)) {
        const uint32_t childId = offset ^ mSam.GetLabel(child);
        FixAssist(childId);
        if (mSam.IsLeaf(child)) {
            mCells[id].SetHasLeaf();
            mCells[childId].SetValue(mSam.GetValue(child));
        } else {
            mCells[childId].SetLabel(mSam.GetLabel(child));
        }
    }
    Assist(offset).mIsUsed = true;
    return offset;
}

uint32_t DArrayTrieBuilder::FindValidOffset(uint32_t id) {
    if (mAssistHead < GetSize()) {
        uint32_t free = mAssistHead;
        do {
            const uint32_t offset = free ^ mLabels[0];
            if (IsValidOffset(id, offset)) {
                return offset;
            }
            free = Assist(free).mNext;
        } while (free != mAssistHead);
    }
    // A new block. Sharing the low byte of `id` makes the distance storable however large it is.
    return GetSize() | (id % kBlockSize);
}

bool DArrayTrieBuilder::IsValidOffset(uint32_t id, uint32_t offset) {
    return !Assist(offset).mIsUsed && DArrayCell::CanStoreOffset(id ^ offset) &&
           std::none_of(mLabels.begin() + 1, mLabels.end(),
                        [&](uint8_t label) { return Assist(offset ^ label).mIsFixed; });
}

void DArrayTrieBuilder::FixAssist(uint32_t id) {
    if (id >= GetSize()) {
        ExpandCells();
    }
    DArrayAssistCell& cell = Assist(id);
    if (id == mAssistHead) {
        mAssistHead = cell.mNext == id ? GetSize() : cell.mNext;
    }
    Assist(cell.mPrev).mNext = cell.mNext;
    Assist(cell.mNext).mPrev = cell.mPrev;
    cell.mIsFixed = true;
}

void DArrayTrieBuilder::ExpandCells() {
    const uint32_t first = GetSize();
    const uint32_t last = first + kBlockSize - 1;
    if (first >= kWindowSize) {
        // The new block takes over the assist cells of the one that leaves the window.
        FixBlockById(first / kBlockSize - kWindowBlocks);
    }
    mCells.resize(last + 1);
    for (uint32_t id = first; id <= last; ++id) {
        Assist(id) = {id == first ? last : id - 1, id == last ? first : id + 1, false, false};
    }

    // Splice the block's ring in before the head. With no cell free the head is `first`, and nothing changes.
    const uint32_t tail = Assist(mAssistHead).mPrev;
    Assist(first).mPrev = tail;
    Assist(last).mNext = mAssistHead;
    Assist(tail).mNext = first;
    Assist(mAssistHead).mPrev = last;
}

// Labels each free cell as the child of an offset that no node has, so that no search can match it.
void DArrayTrieBuilder::FixBlockById(uint32_t block) {
    const uint32_t begin = block * kBlockSize;
    const uint32_t end = begin + kBlockSize;
    uint32_t unusedOffset = 0;
    for (uint32_t id = begin; id < end; ++id) {
        if (!Assist(id).mIsUsed) {
            unusedOffset = id;
            break;
        }
    }
    for (uint32_t id = begin; id < end; ++id) {
        if (!Assist(id).mIsFixed) {
            FixAssist(id);
            mCells[id].SetLabel(static_cast<uint8_t>(id ^ unusedOffset));
        }
    }
}

void DArrayTrieBuilder::FixAllBlocks() {
    const uint32_t blocks = GetSize() / kBlockSize;
    for (uint32_t block = blocks - std::min(blocks, kWindowBlocks); block < blocks; ++block) {
        FixBlockById(block);
    }
}

}  // namespace AudioEngine::Speech::Utils
