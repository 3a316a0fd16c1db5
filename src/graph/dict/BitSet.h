#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace AudioEngine::Speech::Utils {

// A growing vector of bits that, once built, counts the ones up to any position in constant time.
class BitSet {
public:
    bool operator[](size_t index) const { return mBits[index / kWordBits][index % kWordBits]; }
    void SetBit(size_t index) { mBits[index / kWordBits].set(index % kWordBits); }

    // Adds a zero bit.
    void Append() {
        if (mSize++ % kWordBits == 0) {
            mBits.emplace_back();
        }
    }

    // Call once after the last change, and before GetLevel and GetOnesNum.
    void Build() {
        for (const Word& word : mBits) {
            mLevels.push_back(mOnesNum);
            mOnesNum += word.count();
        }
    }

    // The number of ones at the positions 0 to `index`, inclusive.
    uint32_t GetLevel(size_t index) const {
        const Word upToIndex = mBits[index / kWordBits] << (kWordBits - 1 - index % kWordBits);
        return mLevels[index / kWordBits] + upToIndex.count();
    }

    uint32_t GetOnesNum() const { return mOnesNum; }

private:
    static constexpr size_t kWordBits = 64;
    using Word = std::bitset<kWordBits>;

    std::vector<Word> mBits;
    std::vector<uint32_t> mLevels;  // the ones before each word
    uint32_t mOnesNum = 0;
    size_t mSize = 0;
};

}  // namespace AudioEngine::Speech::Utils
