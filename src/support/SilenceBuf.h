#pragma once

#include <cstdint>
#include <memory>

#include "support/SampleBuffer.h"

namespace AudioEngine::Speech::Utils {

// Keeps the most recent blocks of 16-bit audio, so that a decoder can look back at what it has
// already moved past. One thread at a time.
class SilenceBuf {
public:
    // A ring of no bytes, or of more than 1,280,000, is logged and refuses every block.
    SilenceBuf(unsigned blockNum, unsigned blockSize);

    // Overwrite the oldest block once the ring is full.
    // Return false, and keep nothing, for anything but exactly one block.
    bool PushBuf(const unsigned char* data, unsigned length);
    bool PushBuf(const SampleBuffer* buffer);

    // Copy the blocks, oldest first, as bytes or as unscaled samples, and return how many of those.
    // They write nothing unless `out` has room for a full ring.
    uint32_t WriteSilenceBuf(unsigned char* out, unsigned outSize) const;
    uint32_t WriteChunkBuf(float* out, unsigned outSamples) const;

    // The bytes of a full ring; 0 if it could not be made.
    uint32_t Capacity() const { return mBlockNum * mBlockSize; }

    void Clear() { mCount = 0; }

private:
    unsigned char* Block(uint64_t number) const { return &mStorage[number % mBlockNum * mBlockSize]; }
    uint64_t OldestBlock() const { return mCount > mBlockNum ? mCount - mBlockNum : 0; }

    std::unique_ptr<unsigned char[]> mStorage;
    uint32_t mBlockNum = 0;
    uint32_t mBlockSize = 0;
    uint64_t mCount = 0;  // blocks pushed since the last Clear()
};

}  // namespace AudioEngine::Speech::Utils
