#pragma once

#include <cstdint>
#include <memory>

namespace AudioEngine::Speech::Utils {

// The unit in which PCM audio travels: a byte array of fixed capacity and its fill level.
struct SampleBuffer {
    uint32_t RemainSize() const { return mCapacity - mLength; }

    std::shared_ptr<unsigned char> mData;
    uint32_t mCapacity = 0;
    uint32_t mLength = 0;
};

// Makes an array of up to `count` empty buffers of `size` bytes, and sets `count` to how many it
// got. Fewer than two are a failure, which returns an empty pointer.
std::shared_ptr<SampleBuffer> AllocateSampleBufs(unsigned size, unsigned& count);

// Drops the bytes of the first `count` buffers.
void ReleaseSampleBufs(const std::shared_ptr<SampleBuffer>& buffers, unsigned count);

}  // namespace AudioEngine::Speech::Utils
