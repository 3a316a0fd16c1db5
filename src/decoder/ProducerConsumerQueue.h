#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {

// A ring of fixed capacity between one producing and one consuming thread. It never blocks, and
// allocates only in Init().
template <typename T>
class ProducerConsumerQueue {
public:
    // False, logged, for a capacity of 0 or above the limit, or when memory is short.
    bool Init(uint32_t capacity) {
        if (capacity == 0 || capacity > kMaxCapacity) {
            LOGE("invalid params");
            return false;
        }
        mItems.reset(new (std::nothrow) T[capacity]);
        mCapacity = mItems ? capacity : 0;
        if (mItems == nullptr) {
            LOGE("new T array failed");
            return false;
        }
        return true;
    }

    // False when the ring is full.
    bool Push(const T& item) {
        const uint64_t index = mWriteIndex.load(std::memory_order_relaxed);
        if (index - mReadIndex.load(std::memory_order_acquire) >= mCapacity) {
            return false;
        }
        mItems[index % mCapacity] = item;
        mWriteIndex.store(index + 1, std::memory_order_release);
        return true;
    }

    // False, with `item` untouched, when the ring is empty.
    bool Pop(T& item) {
        const uint64_t index = mReadIndex.load(std::memory_order_relaxed);
        if (index == mWriteIndex.load(std::memory_order_acquire)) {
            return false;
        }
        item = mItems[index % mCapacity];
        mReadIndex.store(index + 1, std::memory_order_release);
        return true;
    }

    bool Empty() const { return mReadIndex == mWriteIndex; }

    // The largest capacity that Init() takes.
    static constexpr uint32_t kMaxCapacity = 500 * 1024 * 1024;

private:
    static constexpr char kLogTag[] = "BufferQueue";
    static constexpr size_t kCacheLineBytes = 64;

    // The indices run freely. With 64 bits they never wrap, which would skip slots.
    alignas(kCacheLineBytes) std::atomic<uint64_t> mReadIndex{0};
    alignas(kCacheLineBytes) std::atomic<uint64_t> mWriteIndex{0};
    uint32_t mCapacity = 0;
    std::unique_ptr<T[]> mItems;
};

}  // namespace AudioEngine::Speech::Utils
