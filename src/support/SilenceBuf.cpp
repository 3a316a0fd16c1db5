/*
 * Stores audio blocks of equal size in a ring and copies them out in the order in which they came.
 * Blocks are numbered by a running count that does not wrap at the end of the ring; the slot
 * follows from the number modulo the ring's size. Reading leaves the ring as it is.
 */
#include "support/SilenceBuf.h"

#include <cstring>
#include <new>

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "SilenceBuf";
constexpr uint64_t kMaxRingBytes = 1'280'000;

}  // namespace

SilenceBuf::SilenceBuf(unsigned blockNum, unsigned blockSize) {
    // Widened before the multiplication: 65,536 blocks of 65,536 bytes would wrap to 0 in 32 bits.
    const uint64_t bytes = uint64_t{blockNum} * blockSize;
    if (bytes == 0 || bytes > kMaxRingBytes) {
        LOGE("buf size error, block num is %{public}u, block size is %{public}u", blockNum, blockSize);
        return;
    }
    mStorage.reset(new (std::nothrow) unsigned char[bytes]);
    if (!mStorage) {
        LOGE("silence buf is null");
        return;
    }
    // Set only now, so that a ring without storage keeps a capacity of 0.
    mBlockNum = blockNum;
    mBlockSize = blockSize;
    LOGI("create silence buff, %{public}u, %{public}u", blockSize, blockNum);
}

bool SilenceBuf::PushBuf(const unsigned char* data, unsigned length) {
    // The storage test matters when the ring could not be made: a `length` of 0 would then match
    // the block size, and Block() would divide by zero.
    if (data == nullptr || length != mBlockSize || !mStorage) {
        LOGI("push buffer, invalid params, %{public}u, %{public}u", length, mBlockSize);
        return false;
    }
    std::memcpy(Block(mCount++), data, length);
    return true;
}

bool SilenceBuf::PushBuf(const SampleBuffer* buffer) {
    if (buffer == nullptr) {
        LOGI("buf is null");
        return false;
    }
    if (buffer->mLength != buffer->mCapacity) {
        LOGI("push sample buffer, invalid params, %{public}u, %{public}u", buffer->mLength,
             buffer->mCapacity);
        return false;
    }
    return PushBuf(buffer->mData.get(), buffer->mLength);
}

uint32_t SilenceBuf::WriteSilenceBuf(unsigned char* out, unsigned outSize) const {
    if (out == nullptr || mCount == 0) {
        LOGI("write slience buf, invalid params");
        return 0;
    }
    if (outSize < mBlockNum * mBlockSize) {
        return 0;
    }
    uint32_t written = 0;
    // In a ring of four blocks, after six pushes, this copies numbers 2 to 5, from slots 2, 3, 0
    // and 1.
    for (uint64_t block = OldestBlock(); block < mCount; ++block, written += mBlockSize) {
        std::memcpy(out + written, Block(block), mBlockSize);
    }
    return written;
}

uint32_t SilenceBuf::WriteChunkBuf(float* out, unsigned outSamples) const {
    if (out == nullptr || mCount == 0) {
        LOGI("write chunk buf, invalid params");
        return 0;
    }
    // Room is counted in samples here: ten blocks of 320 bytes need 1,600 floats, even while fewer
    // blocks are stored.
    if (outSamples < mBlockNum * mBlockSize / sizeof(int16_t)) {
        return 0;
    }
    uint32_t written = 0;
    for (uint64_t block = OldestBlock(); block < mCount; ++block) {
        const unsigned char* bytes = Block(block);
        for (size_t i = 0; i < mBlockSize / sizeof(int16_t); ++i) {
            int16_t sample = 0;
            // Copied rather than read through a cast pointer, which would break the aliasing
            // rules.
            std::memcpy(&sample, bytes + i * sizeof(sample), sizeof(sample));
            out[written++] = sample;
        }
    }
    return written;
}

}  // namespace AudioEngine::Speech::Utils
