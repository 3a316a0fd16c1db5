#pragma once

#include <cstdint>
#include <vector>

#include "graph/dict/DArrayCell.h"
#include "graph/dict/SamBuilder.h"

namespace AudioEngine::Speech::Utils {

// Lays a finished automaton out as a double array. Each list of siblings gets an offset o of its own for
// which all cells o ^ label are free; a list that several parents share is placed once.
//
// Free cells are tracked for the last 16 blocks only, and older blocks are sealed as the array grows.
class DArrayTrieBuilder {
public:
    static std::vector<DArrayCell> Build(const SamBuilder& sam);

private:
    static constexpr uint32_t kBlockSize = DArrayCell::kBlockSize;
    static constexpr uint32_t kWindowBlocks = 16;
    static constexpr uint32_t kWindowSize = kWindowBlocks * kBlockSize;

    struct DArrayAssistCell {
        uint32_t mPrev = 0;  // neighbours in the ring of free cells
        uint32_t mNext = 0;
        bool mIsFixed = false;  // the cell is taken
        bool mIsUsed = false;   // the cell's id is some list's offset
    };

    explicit DArrayTrieBuilder(const SamBuilder& sam);

    void BuildFromSam();

    // Points the cell `id` at the place that the shared list already has, if that distance can be stored.
    bool HandleCrossing(uint32_t list, uint32_t id);

    // Gives the list, whose labels it leaves in mLabels, a new place. Returns its offset.
    uint32_t ArrangeCell(uint32_t list, uint32_t id);
    uint32_t FindValidOffset(uint32_t id);
    bool IsValidOffset(uint32_t id, uint32_t offset);

    // Takes a free cell.
    void FixAssist(uint32_t id);
    void ExpandCells();
    void FixBlockById(uint32_t block);
    void FixAllBlocks();

    DArrayAssistCell& Assist(uint32_t id) { return mAssistCells[id % kWindowSize]; }
    uint32_t GetSize() const { return mCells.size(); }

    const SamBuilder& mSam;
    std::vector<DArrayCell> mCells;
    std::vector<DArrayAssistCell> mAssistCells;
    std::vector<uint8_t> mLabels;
    std::vector<uint32_t> mCrossingOffsets;  // 0 until the crossing is placed
    uint32_t mAssistHead = 0;                // the array's size when no cell is free
};

}  // namespace AudioEngine::Speech::Utils
