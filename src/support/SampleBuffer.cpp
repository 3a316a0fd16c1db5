/*
 * Makes a pool of audio buffers as one shared array, in which each buffer owns a byte array of its
 * own. The pool may come out smaller than asked for, so a caller has to go on with the updated
 * `count`.
 */
#include "support/SampleBuffer.h"

#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "SampleBuffer";
constexpr unsigned kMinPoolSize = 2;

}  // namespace

std::shared_ptr<SampleBuffer> AllocateSampleBufs(unsigned size, unsigned& count) {
    if (size == 0 || count == 0) {
        LOGE("invalid params");
        return nullptr;
    }
    auto buffers = MakeSharedArrayNoThrow<SampleBuffer>(static_cast<int>(count));
    if (!buffers) {
        LOGE("make shared sample buffer array failed");
        return nullptr;
    }
    // Whole words, so that a 16-bit or 32-bit view never reads past the array.
    const auto allocatedBytes = static_cast<int>((size + 3) & ~3U);
    unsigned made = 0;
    for (; made < count; ++made) {
        SampleBuffer& buffer = buffers.get()[made];
        buffer.mData = MakeSharedArrayNoThrow<unsigned char>(allocatedBytes);
        if (!buffer.mData) {
            LOGW("make shared sample buffer[%{public}d] failed", made);
            break;
        }
        // The capacity is the size asked for, not the rounded one: for 5 bytes, 8 are allocated
        // and 5 are reported.
        buffer.mCapacity = size;
    }
    // If the sixth of eight buffers fails, `count` becomes 5; the array still has eight elements,
    // the last three without data.
    count = made >= kMinPoolSize ? made : 0;
    return count > 0 ? buffers : nullptr;
}

void ReleaseSampleBufs(const std::shared_ptr<SampleBuffer>& buffers, unsigned count) {
    if (count == 0 || !buffers) {
        LOGE("invalid params");
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        buffers.get()[i].mData.reset();
    }
}

}  // namespace AudioEngine::Speech::Utils
