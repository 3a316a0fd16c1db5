#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "conformer/StreamConformerDecoderOpts.h"
#include "conformer/StreamConformerInfer.h"

namespace AudioEngine::Speech::Asr {

class ConformerDecoderResource;

// Creates and resets the encoder caches, cache masks and offsets of the decoder's pipelines. The
// resource's initial cache values decide how they start: with them, every cached position counts as
// history from the first chunk on. Decode thread, or the owner's thread while none runs.
class StreamConformerCaches {
public:
    StreamConformerCaches(std::shared_ptr<ConformerDecoderResource> resource,
                          const StreamConformerDecoderOpts& opts)
        : mResource(std::move(resource)), mOpts(opts) {}

    // N x 1 x (K x F): ones with initial caches, zeros without.
    void GenerateCacheMask(ConformerCacheMasks& masks) const;
    // N offsets: 25 with initial caches, 0 without.
    void GenerateCacheOffset(std::vector<int>& offsets) const;
    // One buffer per byte size, zeros or the initial values in each channel slice. False when the
    // initial caches do not fit the sizes, or memory is short.
    bool CreateInferCacheBuffer(ConformerCacheList& caches, const std::vector<uint32_t>& sizes) const;
    // Writes the start values in place; never resizes a buffer.
    void ClearCacheBuffer(ConformerCacheList& caches) const;
    // Exchanges the two lists when they hold as many caches.
    static void CopyCacheBuffer(ConformerCacheList& a, ConformerCacheList& b);

private:
    bool HasInitialCaches() const;
    std::shared_ptr<unsigned char> GenerateCacheBuffer(uint32_t size, const std::vector<float>& values) const;
    void FillSlices(unsigned char* buffer, const std::vector<float>& values) const;

    std::shared_ptr<ConformerDecoderResource> mResource;
    StreamConformerDecoderOpts mOpts;
};

}  // namespace AudioEngine::Speech::Asr
