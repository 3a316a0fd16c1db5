/*
 * Prepares the state that the encoder carries from chunk to chunk: one byte buffer per cache, plus
 * a mask and an offset per channel. The resource's initial values decide every start state. If
 * there are none, all of it is zero; otherwise each buffer holds the same values once per channel,
 * one slice after the other. Buffers are created once against the configured sizes and later
 * rewritten in place, so a reset allocates no buffer. A null resource makes the generating,
 * creating and clearing methods log and leave their argument as it was.
 */
#include "conformer/StreamConformerCaches.h"

#include <cstring>

#include "conformer/ConformerDecoderResource.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "StreamConformerDecoder";

constexpr int kInitialCacheOffset = 25;
constexpr uint32_t kFloatBytes = 4;

}  // namespace

bool StreamConformerCaches::HasInitialCaches() const {
    return mResource != nullptr && !mResource->mInitialCaches.empty();
}

void StreamConformerCaches::GenerateCacheMask(ConformerCacheMasks& masks) const {
    if (mResource == nullptr) {
        LOGE("generate cache mask failed, decoder resource is null");
        return;
    }
    // Two channels with 4 cached chunks of 16 frames give two masks of one row with 64 entries.
    // The cast makes the product a size_t, so it cannot wrap in 32 bits.
    const unsigned fill = HasInitialCaches() ? 1 : 0;
    masks.assign(mOpts.channelCount,
                 {std::vector<unsigned>(static_cast<size_t>(mOpts.cachedChunks) * mOpts.chunkFrames, fill)});
}

void StreamConformerCaches::GenerateCacheOffset(std::vector<int>& offsets) const {
    if (mResource == nullptr) {
        LOGE("generate cache offset failed, decoder resource is null");
        return;
    }
    offsets.assign(mOpts.channelCount, HasInitialCaches() ? kInitialCacheOffset : 0);
}

bool StreamConformerCaches::CreateInferCacheBuffer(ConformerCacheList& caches,
                                                   const std::vector<uint32_t>& sizes) const {
    if (mResource == nullptr) {
        LOGE("create cache buffer failed, decoder resource is null");
        return false;
    }
    // Emptied first, so after a failure the list holds just the buffers made before it. The caller
    // must not run the encoder on such a list.
    caches.clear();
    if (!HasInitialCaches()) {
        for (uint32_t size : sizes) {
            auto buffer = MakeSharedArrayNoThrow<unsigned char>(static_cast<int>(size));
            if (buffer == nullptr) {
                return false;
            }
            std::memset(buffer.get(), 0, size);
            caches.emplace_back(buffer, size);
        }
        return true;
    }
    const auto& initial = mResource->mInitialCaches;
    // Value vectors and sizes are paired by index, so the configuration must list the caches in
    // the resource's order.
    if (initial.size() != sizes.size()) {
        LOGE("cache size not equal initial cache buffer size");
        return false;
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
        auto buffer = GenerateCacheBuffer(sizes[i], initial[i]);
        if (buffer == nullptr) {
            return false;
        }
        caches.emplace_back(buffer, sizes[i]);
    }
    return true;
}

std::shared_ptr<unsigned char> StreamConformerCaches::GenerateCacheBuffer(
    uint32_t size, const std::vector<float>& values) const {
    // The size covers all channels while the values cover one: 100 floats for 2 channels need
    // exactly 100 * 4 * 2 = 800 bytes.
    if (size != values.size() * kFloatBytes * mOpts.channelCount) {
        LOGE("generate cache buffer failed, size is invalid");
        return nullptr;
    }
    auto buffer = MakeSharedArrayNoThrow<unsigned char>(static_cast<int>(size));
    if (buffer == nullptr) {
        LOGE("generate cache buffer failed, cache buffer is null");
        return nullptr;
    }
    FillSlices(buffer.get(), values);
    return buffer;
}

// Channel c starts at byte c * slice. Nothing is checked here, so the caller must have made sure
// that the buffer holds channelCount slices.
void StreamConformerCaches::FillSlices(unsigned char* buffer, const std::vector<float>& values) const {
    const size_t slice = values.size() * kFloatBytes;
    for (uint32_t channel = 0; channel < mOpts.channelCount; ++channel) {
        std::memcpy(buffer + channel * slice, values.data(), slice);
    }
}

void StreamConformerCaches::ClearCacheBuffer(ConformerCacheList& caches) const {
    if (mResource == nullptr) {
        LOGE("clear cache buffer failed, decoder resource is null");
        return;
    }
    if (!HasInitialCaches()) {
        for (auto& [buffer, size] : caches) {
            // A missing buffer is skipped, and the remaining caches are still reset.
            if (buffer == nullptr) {
                LOGE("clear cache buffer, cache buf is nullptr");
                continue;
            }
            std::memset(buffer.get(), 0, size);
        }
        return;
    }
    const auto& initial = mResource->mInitialCaches;
    if (caches.size() != initial.size()) {
        LOGE("clear cache buffer with initial failed, cache size is invalid");
        return;
    }
    for (size_t i = 0; i < caches.size(); ++i) {
        auto& [buffer, size] = caches[i];
        if (buffer == nullptr) {
            LOGE("clear cache buffer, cache buf is nullptr");
            continue;
        }
        if (size != initial[i].size() * kFloatBytes * mOpts.channelCount) {
            LOGE("clear cache buffer with initial failed, buffer size is invalid");
            // Copying the slices could run past the end of a buffer of another size, so it is
            // zeroed over its own length instead.
            std::memset(buffer.get(), 0, size);
            continue;
        }
        FillSlices(static_cast<unsigned char*>(buffer.get()), initial[i]);
    }
}

void StreamConformerCaches::CopyCacheBuffer(ConformerCacheList& a, ConformerCacheList& b) {
    if (a.size() != b.size()) {
        LOGE("copy cache buffer, cache size is invalid, %{public}lu, %{public}lu",
             static_cast<unsigned long>(a.size()), static_cast<unsigned long>(b.size()));
        return;
    }
    // Only the lists' contents change hands; no cache bytes are copied.
    a.swap(b);
}

}  // namespace AudioEngine::Speech::Asr
