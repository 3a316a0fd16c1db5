#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "graph/dict/BitSet.h"

namespace AudioEngine::Speech::Utils {

// Turns sorted keys into a minimal acyclic automaton, in which equal sub-trees are stored once.
//
// Only the path of the latest key is held as nodes. A list of siblings that no later key can change is
// looked up among the finished lists, and becomes a run of cells (smallest label first) if it is new.
// A key ends in a leaf with the label 0, which holds its value. Cell 0 is the root.
//
// Insert all keys, Finish, then query. One thread at a time.
class SamBuilder {
public:
    enum Result { OK = 0, NEGATIVE_VALUE = 2, EMPTY_KEY = 3, NUL_IN_KEY = 4, OUT_OF_ORDER = 5 };

    SamBuilder();

    // A repeated key is accepted and keeps its first value.
    Result Insert(std::string_view key, int value);
    void Finish();

    size_t GetSize() const { return mCells.size(); }
    uint8_t GetLabel(uint32_t id) const { return mLabels[id]; }
    bool IsLeaf(uint32_t id) const { return mLabels[id] == 0; }
    uint32_t GetValue(uint32_t leafId) const { return mCells[leafId] >> kValueShift; }

    // Both give 0 when there is none.
    uint32_t GetChild(uint32_t id) const { return mCells[id] >> kChildShift; }
    uint32_t GetBrother(uint32_t id) const { return (mCells[id] & kHasBrotherBit) != 0 ? id + 1 : 0; }

    // A crossing is a list that several parents share. Crossings are numbered from 0.
    bool IsCrossing(uint32_t id) const { return mCrossings[id]; }
    uint32_t GetCrossingId(uint32_t id) const { return mCrossings.GetLevel(id) - 1; }
    uint32_t GetCrossingNum() const { return mCrossings.GetOnesNum(); }

private:
    static constexpr uint32_t kHasBrotherBit = 1;
    static constexpr uint32_t kIsStateBit = 2;
    static constexpr uint32_t kValueShift = 1;
    static constexpr uint32_t kChildShift = 2;

    struct SamNode {
        uint32_t GetCell() const;

        uint32_t mChild = 0;  // the newest child node, or its list's first cell once flushed; a leaf's value
        uint32_t mBrother = 0;  // the sibling with the next smaller label
        uint8_t mLabel = 0;
        bool mIsState = false;     // first of its list
        bool mHasBrother = false;  // a sibling with a larger label follows
    };

    void InsertNodes(uint32_t parent, std::string_view suffix, int value);
    uint32_t AddNode();
    void AddCells(size_t count);

    // Finishes all lists below the node, and takes the node off the path.
    void FlushNode(uint32_t id);
    uint32_t StoreList(uint32_t nodeId);

    // The entry of mCellForm that holds the node's list, or the empty one where it belongs.
    size_t FindValidNode(uint32_t nodeId) const;
    bool AreIdSame(uint32_t nodeId, uint32_t cellId) const;
    void ExpandCellForm();
    uint32_t HashNode(uint32_t nodeId) const;
    uint32_t HashCell(uint32_t cellId) const;

    std::vector<SamNode> mNodes;
    std::vector<uint32_t> mCells;
    std::vector<uint8_t> mLabels;
    BitSet mCrossings;
    std::vector<uint32_t> mCellForm;  // open-addressing table of the lists' first cells; 0 is empty
    std::vector<uint32_t> mNodeStack;
    std::vector<uint32_t> mRecycleBin;
    size_t mStateNum = 1;
};

}  // namespace AudioEngine::Speech::Utils
