// Private to this folder, as Asr.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compute/Inference.h"
#include "compute/ModelConfig.h"
#include "compute/NnetTensorList.h"
#include "semantic/Asr.h"

namespace AudioEngine::Speech::Asr {

// The transducer's encoder, the "Encoder" model: a chunk of 16 feature frames of every channel in, two
// encoder frames of every channel out, all in half precision, with cache tensors carried from run to run.
// Normal chunks run from and update the running caches; the final chunks at a segment's end start from the
// running caches and continue from their own, leaving the running caches to the next normal chunk.
// Failures are logged and leave the caches as they were. One thread at a time.
class Asr::Encode {
public:
    enum class Chunk { NORMAL, FIRST_FINAL, NEXT_FINAL };

    ~Encode();

    // Fails for a cache whose shape reaches past its size for some channel.
    bool Init(const std::string& folder, unsigned channelCount);

    // `chunk`: one list of values for each channel. `out` gets each channel's two frames.
    bool Infer(const std::vector<std::vector<float>>& chunk,
               std::vector<std::vector<std::vector<uint16_t>>>& out, Chunk kind);

    // Zeroes the channel's part of every running cache.
    void ClearSingleChannelCache(unsigned channel);
    void Reset();
    void Uninit();

private:
    enum CacheType : unsigned { CACHE_CHANNEL_FRONT = 0, CACHE_CHANNEL_MIDDLE = 1 };
    static constexpr size_t kCacheDims = 3;

    bool InitCache(Utils::NnetTensorList& caches);
    bool CheckCacheShapes() const;
    bool TransformEncodeResult(const Utils::NnetTensorList& outputs,
                               std::vector<std::vector<std::vector<uint16_t>>>& out) const;
    void UpdateEncodeCache(const Utils::NnetTensorList& outputs, bool normal);
    static void ZeroValues(const Utils::NnetTensor& cache, size_t first, size_t count);

    ModelConfig mModelConfig;
    std::unique_ptr<Inference> mInference;
    unsigned mChannelCount = 0;
    Utils::NnetTensorList mRunningCaches;
    Utils::NnetTensorList mLatestCaches;
    unsigned mCachePosition = 0;
    unsigned mRealPosition = 0;
    bool mClean = true;         // both lists are zero
    std::vector<float> mInput;  // reused
};

}  // namespace AudioEngine::Speech::Asr
