/*
 * Builds a graph of bytes from keys in ascending order and stores equal tails once. The newest key
 * stays as linked nodes on mNodeStack. When a later key branches off, FlushNode turns the finished
 * part, from its end upwards, into cells, or reuses an equal list already stored. With "ab" and
 * "cb" of the same value, the second "b" and its end reuse the first ones' cells, so 4 cells
 * follow the root instead of 6. Finish comes last and only once.
 */
#include "graph/dict/SamBuilder.h"

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "SamBuilder";
constexpr size_t kInitialTableSize = 1024;
constexpr uint8_t kRootLabel = 0xFF;

// The end of a key reads as the byte 0.
uint8_t LabelAt(std::string_view key, size_t position) {
    // The cast ranks bytes from 0x80 up above ASCII even where char is signed, which is also how
    // std::string orders them.
    return position < key.size() ? static_cast<uint8_t>(key[position]) : 0;
}

uint32_t Hash(uint8_t label, uint32_t cell) {
    uint32_t x = (static_cast<uint32_t>(label) << 24) ^ cell;
    x = ~x + (x << 15);
    x ^= x >> 12;
    x *= 5;
    x ^= x >> 4;
    x *= 2057;
    return x ^ (x >> 16);
}

}  // namespace

// For the end of a key, mChild holds the value; otherwise it must already be the index of the
// first child's cell, which it becomes when the children are flushed.
uint32_t SamBuilder::SamNode::GetCell() const {
    const uint32_t brotherBit = mHasBrother ? kHasBrotherBit : 0;
    if (mLabel == 0) {
        return (mChild << kValueShift) | brotherBit;
    }
    return (mChild << kChildShift) | (mIsState ? kIsStateBit : 0) | brotherBit;
}

// Node 0 and cell 0 belong to the root, which is nobody's child or brother. That frees 0 to mean
// "none" in links and "empty" in mCellForm.
SamBuilder::SamBuilder() : mNodes(1), mCellForm(kInitialTableSize), mNodeStack{0} {
    mNodes[0].mLabel = kRootLabel;
    AddCells(1);
}

// A refused key leaves the graph as it was, since the checks come before the first change. A key
// given twice matches down to its end and returns OK, and the first value stays.
SamBuilder::Result SamBuilder::Insert(std::string_view key, int value) {
    if (value < 0) {
        LOGE("insert fail, negative value");
        return NEGATIVE_VALUE;
    }
    if (key.empty()) {
        LOGE("insert fail, length is zero");
        return EMPTY_KEY;
    }
    if (key.find('\0') != std::string_view::npos) {
        LOGE("insert fail, character is null");
        return NUL_IN_KEY;
    }

    // Follow the previous key to where this one branches off.
    uint32_t id = 0;
    for (size_t position = 0; position <= key.size(); ++position) {
        const uint32_t child = mNodes[id].mChild;
        const uint8_t label = LabelAt(key, position);
        if (child != 0) {
            if (label < mNodes[child].mLabel) {
                LOGE("insert fail, key is not in order");
                return OUT_OF_ORDER;
            }
            if (label == mNodes[child].mLabel) {
                id = child;
                continue;
            }
            mNodes[child].mHasBrother = true;
            FlushNode(child);
        }
        InsertNodes(id, key.substr(position), value);
        break;
    }
    return OK;
}

void SamBuilder::Finish() {
    // Takes the root off the stack as well, so no Insert may follow. The root's cell is filled
    // afterwards because its child is known only then.
    FlushNode(0);
    mCells[0] = mNodes[0].GetCell();
    mLabels[0] = kRootLabel;
    mCellForm = std::vector<uint32_t>();
    mCrossings.Build();
}

void SamBuilder::InsertNodes(uint32_t parent, std::string_view suffix, int value) {
    for (size_t position = 0; position <= suffix.size(); ++position) {
        const uint32_t id = AddNode();
        SamNode& node = mNodes[id];
        node.mLabel = LabelAt(suffix, position);
        node.mBrother = mNodes[parent].mChild;
        node.mIsState = node.mBrother == 0;
        mNodes[parent].mChild = id;
        mNodeStack.push_back(id);
        parent = id;
    }
    // The last node is the end of the key, with label 0, and holds the value in place of a child.
    mNodes[parent].mChild = value;
}

uint32_t SamBuilder::AddNode() {
    if (mRecycleBin.empty()) {
        mNodes.emplace_back();
        return mNodes.size() - 1;
    }
    const uint32_t id = mRecycleBin.back();
    mRecycleBin.pop_back();
    // Old links must go: InsertNodes takes the mChild of a new node as the brother of the next
    // one.
    mNodes[id] = SamNode();
    return id;
}

void SamBuilder::AddCells(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        mCrossings.Append();
        mCells.push_back(0);
        mLabels.push_back(0);
    }
}

void SamBuilder::FlushNode(uint32_t id) {
    while (mNodeStack.back() != id) {
        const uint32_t list = mNodeStack.back();
        mNodeStack.pop_back();
        // Has to run before the reference below is taken, as growing replaces the table. The first
        // growth comes at 768 lists in 1024 slots.
        if (mStateNum >= mCellForm.size() - mCellForm.size() / 4) {
            ExpandCellForm();
        }

        uint32_t& firstCell = mCellForm[FindValidNode(list)];
        if (firstCell != 0) {
            mCrossings.SetBit(firstCell);
        } else {
            firstCell = StoreList(list);
            ++mStateNum;
        }

        for (uint32_t node = list; node != 0; node = mNodes[node].mBrother) {
            mRecycleBin.push_back(node);
        }
        mNodes[mNodeStack.back()].mChild = firstCell;
    }
    mNodeStack.pop_back();
}

uint32_t SamBuilder::StoreList(uint32_t nodeId) {
    size_t count = 0;
    for (uint32_t node = nodeId; node != 0; node = mNodes[node].mBrother) {
        ++count;
    }
    AddCells(count);

    // Nodes are linked from the largest label down.
    uint32_t cell = mCells.size();
    for (uint32_t node = nodeId; node != 0; node = mNodes[node].mBrother) {
        // With 10 cells stored before, the labels c, b, a go to cells 12, 11 and 10, and 10 is
        // returned.
        --cell;
        mCells[cell] = mNodes[node].GetCell();
        mLabels[cell] = mNodes[node].mLabel;
    }
    return cell;
}

// The table is never more than three quarters full, so the probing ends.
size_t SamBuilder::FindValidNode(uint32_t nodeId) const {
    size_t entry = HashNode(nodeId) % mCellForm.size();
    while (mCellForm[entry] != 0 && !AreIdSame(nodeId, mCellForm[entry])) {
        entry = (entry + 1) % mCellForm.size();
    }
    return entry;
}

bool SamBuilder::AreIdSame(uint32_t nodeId, uint32_t cellId) const {
    // Moves to the last cell of the stored list, because the nodes start at the largest label.
    // Comparing one level is enough: equal lists of children already share their cells and so have
    // the same index.
    for (uint32_t node = mNodes[nodeId].mBrother; node != 0; node = mNodes[node].mBrother) {
        cellId = GetBrother(cellId);
        if (cellId == 0) {
            return false;
        }
    }
    // The has-brother bit is part of a cell, so a longer stored list differs in the first cell compared.
    for (uint32_t node = nodeId; node != 0; node = mNodes[node].mBrother, --cellId) {
        if (mNodes[node].GetCell() != mCells[cellId] || mNodes[node].mLabel != mLabels[cellId]) {
            return false;
        }
    }
    return true;
}

void SamBuilder::ExpandCellForm() {
    mCellForm.assign(2 * mCellForm.size(), 0);
    for (uint32_t id = 1; id < mCells.size(); ++id) {
        // GetCell leaves the is-state bit out of the end of a key, which needs a test of its own.
        // Its label 0 is the smallest, so it starts its list.
        const bool startsList = IsLeaf(id) || (mCells[id] & kIsStateBit) != 0;
        if (startsList) {
            size_t entry = HashCell(id) % mCellForm.size();
            while (mCellForm[entry] != 0) {
                entry = (entry + 1) % mCellForm.size();
            }
            mCellForm[entry] = id;
        }
    }
}

uint32_t SamBuilder::HashNode(uint32_t nodeId) const {
    uint32_t hash = 0;
    for (; nodeId != 0; nodeId = mNodes[nodeId].mBrother) {
        // XOR ignores order, which matters because nodes run from the largest label down and cells
        // from the smallest up. HashCell must give the same value for the same list.
        hash ^= Hash(mNodes[nodeId].mLabel, mNodes[nodeId].GetCell());
    }
    return hash;
}

uint32_t SamBuilder::HashCell(uint32_t cellId) const {
    uint32_t hash = 0;
    for (; cellId != 0; cellId = GetBrother(cellId)) {
        hash ^= Hash(mLabels[cellId], mCells[cellId]);
    }
    return hash;
}

}  // namespace AudioEngine::Speech::Utils
