#pragma once

#include <cstdint>

namespace AudioEngine::Speech::Utils {

// One 32-bit unit of a double-array trie, as it stands in memory and in the trie file.
//
//   value unit:  bit 31 set     | bits 0-30 the value
//   node unit:   bit 31 clear   | bits 10-30 offset field | bit 9 scale | bit 8 has-leaf | bits 0-7 label
//
// The children of the node at `id` lie at id ^ offset ^ byte, and its value at id ^ offset.
class DArrayCell {
public:
    // The array grows by whole blocks, and all children of a node lie in one block.
    static constexpr uint32_t kBlockSize = 256;

    // A large offset loses its low byte to the scale, so it can be stored only when that byte is zero.
    static constexpr bool CanStoreOffset(uint32_t offset) {
        return offset < kDirectOffsetLimit || (offset & kLabelMask) == 0;
    }

    bool IsValue() const { return (mBits & kValueBit) != 0; }
    bool HasLeaf() const { return (mBits & kHasLeafBit) != 0; }
    bool HasLabel(uint8_t label) const { return (mBits & (kValueBit | kLabelMask)) == label; }
    int GetValue() const { return static_cast<int>(mBits & ~kValueBit); }
    uint32_t GetOffset() const { return (mBits >> kOffsetShift) << ((mBits & kScaleBit) != 0 ? kScale : 0); }

    void SetValue(uint32_t value) { mBits = value | kValueBit; }
    void SetHasLeaf() { mBits |= kHasLeafBit; }
    void SetLabel(uint8_t label) { mBits = (mBits & ~kLabelMask) | label; }
    void SetOffset(uint32_t offset) {
        mBits &= kHasLeafBit | kLabelMask;
        mBits |= offset < kDirectOffsetLimit ? offset << kOffsetShift
                                             : ((offset >> kScale) << kOffsetShift) | kScaleBit;
    }

private:
    static constexpr uint32_t kLabelMask = 0xFF;
    static constexpr uint32_t kHasLeafBit = 1U << 8;
    static constexpr uint32_t kScaleBit = 1U << 9;
    static constexpr uint32_t kValueBit = 1U << 31;
    static constexpr uint32_t kOffsetShift = 10;
    static constexpr uint32_t kScale = 8;
    static constexpr uint32_t kDirectOffsetLimit = 1U << 21;

    uint32_t mBits = 0;
};

static_assert(sizeof(DArrayCell) == sizeof(uint32_t), "cells are read and written as they lie in memory");

}  // namespace AudioEngine::Speech::Utils
