/*
 * Runs the encoder network on one chunk for all channels and carries its caches from run to run.
 * Infer converts the features to 16-bit halves, appends the caches as further inputs, checks the
 * outputs, cuts the real one into frames per channel and takes the cache outputs as inputs for
 * later runs. mRunningCaches moves on with normal chunks only, while mLatestCaches follows each
 * successful run, so a segment's tail can be encoded without disturbing the stream. Init must
 * succeed first, since it fixes the sizes and positions that the other methods index with.
 */
#include "semantic/AsrEncode.h"

#include <cstring>

#include "semantic/SemanticNpuParams.h"
#include "support/HalfTensor.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::NnetTensor;
using Utils::NnetTensorList;

constexpr char kLogTag[] = "SemanticAsr";
constexpr size_t kHalfBytes = sizeof(uint16_t);
constexpr size_t kFramesPerChunk = 2;  // encoder frames of each channel and run

}  // namespace

Asr::Encode::~Encode() {
    Uninit();
}

bool Asr::Encode::Init(const std::string& folder, unsigned channelCount) {
    Uninit();
    mModelConfig = {};
    if (!SemanticNpuParams::LoadConfig(folder, "Encoder", mModelConfig)) {
        LOGE("encode init load config error");
        return false;
    }
    mInference = MakeUniqueNoThrow<Inference>(mModelConfig);
    if (!mInference) {
        LOGE("encoder info create error");
        return false;
    }
    mChannelCount = channelCount;
    const auto cacheCount = static_cast<unsigned>(mModelConfig.cacheSizes.size());
    const auto outputCount = static_cast<unsigned>(mModelConfig.outputSizes.size());
    // With one real output and three caches, caches in the tail start at 1 and the real output is
    // 0; otherwise the caches start at 0 and the real output is 3.
    mCachePosition = mModelConfig.cacheInTail ? outputCount : 0;
    mRealPosition = mModelConfig.cacheInTail ? 0 : cacheCount;
    if (!CheckCacheShapes()) {
        return false;
    }
    if (!InitCache(mRunningCaches) || !InitCache(mLatestCaches)) {
        LOGE("encode cache allocation failed");
        return false;
    }
    mClean = true;
    return mInference->Init();
}

// A clear writes d1 x d2 values per channel in front, or d2 values per channel in each of d0 groups. The
// reach is worked out without overflow, since a shape is three 32-bit numbers from the configuration.
bool Asr::Encode::CheckCacheShapes() const {
    for (size_t k = 0; k < mModelConfig.cacheSizes.size(); ++k) {
        const std::vector<unsigned>& shape = mModelConfig.cacheMap[k];
        if (shape.size() != kCacheDims) {
            continue;  // reported, and left alone, at each clear
        }
        const uint64_t d0 = shape[0];
        const uint64_t d1 = shape[1];
        const uint64_t d2 = shape[2];
        const uint64_t size = mModelConfig.cacheSizes[k];
        const uint64_t row = d1 * d2;  // two 32-bit factors fit
        bool fits = true;
        if (mModelConfig.cacheType[k] == CACHE_CHANNEL_FRONT) {
            // Division stands in for row x channels, a product that could exceed 64 bits.
            fits = mChannelCount == 0 || row <= size / mChannelCount;
        } else if (mModelConfig.cacheType[k] == CACHE_CHANNEL_MIDDLE && d0 != 0) {
            // (d0 - 1) x d1 x d2 + channels x d2 <= size
            const uint64_t channels = uint64_t{mChannelCount} * d2;
            // For 2 channels, shape 4 x 2 x 8 and 64 values, channels and row are both 16, and d0
            // - 1 = 3 equals (64 - 16) / 16: the last clear ends exactly at the buffer's end.
            fits = channels <= size && (row == 0 || d0 - 1 <= (size - channels) / row);
        }
        if (!fits) {
            LOGE("encode cache map does not fit, cacheId:%{public}zu", k);
            return false;
        }
    }
    return true;
}

bool Asr::Encode::InitCache(NnetTensorList& caches) {
    caches.clear();
    for (const unsigned size : mModelConfig.cacheSizes) {
        std::shared_ptr<uint16_t> buffer = MakeSharedArrayNoThrow<uint16_t>(static_cast<int>(size));
        // A cache of size 0 may go without a buffer; it keeps its place in the list so that
        // indices still match the configuration.
        if (!buffer && size != 0) {
            return false;
        }
        if (buffer) {
            std::memset(buffer.get(), 0, size * kHalfBytes);
        }
        // The void pointer shares ownership with the typed one, and the tensor's size is in bytes
        // while the configuration counts values.
        caches.emplace_back(std::shared_ptr<void>(buffer, buffer.get()),
                            static_cast<unsigned>(size * kHalfBytes));
    }
    return true;
}

bool Asr::Encode::Infer(const std::vector<std::vector<float>>& chunk,
                        std::vector<std::vector<std::vector<uint16_t>>>& out, Chunk kind) {
    const unsigned inputValues = mModelConfig.inputSizes.empty() ? 0 : mModelConfig.inputSizes[0];
    if (chunk.empty() || uint64_t{chunk.size()} * chunk.front().size() != inputValues) {
        LOGE("invalid Encode input size");
        return false;
    }
    mInput.clear();
    Utils::TransVecArrayToDimensions(chunk, mInput);
    if (mInput.size() != inputValues) {
        LOGE("invalid Encode input size");
        return false;
    }
    std::shared_ptr<uint16_t> halves = MakeSharedArrayNoThrow<uint16_t>(static_cast<int>(inputValues));
    if (!halves) {
        LOGE("encode input allocation failed");
        return false;
    }
    Utils::TransTensorFloatToHALFARM(inputValues, mInput.data(), halves.get());
    NnetTensorList inputs{{std::shared_ptr<void>(halves, halves.get()), inputValues * kHalfBytes}};
    // Only the second final chunk goes on from the first one's caches; the other kinds continue
    // the stream.
    const NnetTensorList& caches = kind == Chunk::NEXT_FINAL ? mLatestCaches : mRunningCaches;
    inputs.insert(inputs.end(), caches.begin(), caches.end());

    NnetTensorList outputs;
    if (!mInference || mInference->Compute(inputs, outputs) != Utils::kNnetOk) {
        LOGE("encode compute error");
        return false;
    }
    if (outputs.size() != mModelConfig.inputSizes.size() + mModelConfig.cacheSizes.size() ||
        outputs.size() < mCachePosition + mModelConfig.cacheSizes.size() || outputs.size() <= mRealPosition) {
        LOGE("encode compute out empty");
        return false;
    }
    // Checked before anything is kept, since these buffers become inputs of later runs and are
    // zeroed in place. A failure up to here leaves both cache lists as they were.
    for (size_t k = 0; k < mModelConfig.cacheSizes.size(); ++k) {
        const NnetTensor& cache = outputs[mCachePosition + k];
        if (!cache.first || uint64_t{cache.second} != uint64_t{mModelConfig.cacheSizes[k]} * kHalfBytes) {
            LOGE("invalid encode cache out, cacheId:%{public}zu", k);
            return false;
        }
    }
    if (!TransformEncodeResult(outputs, out)) {
        LOGE("get encode result fail");
        return false;
    }
    UpdateEncodeCache(outputs, kind == Chunk::NORMAL);
    // Tells the next Reset that there is something to zero.
    mClean = false;
    return true;
}

// Each channel owns E consecutive values of the real output: its first frame, then its second.
bool Asr::Encode::TransformEncodeResult(const NnetTensorList& outputs,
                                        std::vector<std::vector<std::vector<uint16_t>>>& out) const {
    const NnetTensor& real = outputs[mRealPosition];
    if (!real.first || mChannelCount == 0 ||
        uint64_t{real.second} != uint64_t{mModelConfig.outputSizes[0]} * kHalfBytes) {
        LOGE("invalid encode compute out");
        return false;
    }
    // With 2 channels and 4096 bytes, each channel has 1024 values and each of its two frames 512.
    const size_t perChannel = real.second / (kHalfBytes * mChannelCount);
    const size_t frameValues = perChannel / kFramesPerChunk;
    const auto* values = static_cast<const uint16_t*>(real.first.get());
    out.assign(mChannelCount, {});
    for (size_t channel = 0; channel < mChannelCount; ++channel) {
        const uint16_t* first = values + channel * perChannel;
        for (size_t frame = 0; frame < kFramesPerChunk; ++frame) {
            out[channel].emplace_back(first + frame * frameValues, first + (frame + 1) * frameValues);
        }
    }
    return true;
}

// The output buffers become the caches as they are; after a normal chunk both lists share them.
void Asr::Encode::UpdateEncodeCache(const NnetTensorList& outputs, bool normal) {
    const auto first = outputs.begin() + mCachePosition;
    mLatestCaches.assign(first, first + static_cast<std::ptrdiff_t>(mModelConfig.cacheSizes.size()));
    // After a final chunk the running caches stay behind, so channels still speaking go on as if
    // the tail had not been encoded.
    if (normal) {
        mRunningCaches = mLatestCaches;
    }
}

// A range that does not fit the tensor is ignored as a whole. Subtracting first from values, once
// it is known to fit, avoids an overflow of first + count.
void Asr::Encode::ZeroValues(const NnetTensor& cache, size_t first, size_t count) {
    const size_t values = cache.second / kHalfBytes;
    if (cache.first && first <= values && count <= values - first) {
        std::memset(static_cast<uint16_t*>(cache.first.get()) + first, 0, count * kHalfBytes);
    }
}

// For shape 3 x 2 x 4 and channel 1, the front layout zeroes values 8 to 15, the middle layout 4
// to 7, 12 to 15 and 20 to 23. Other channels keep their context.
void Asr::Encode::ClearSingleChannelCache(unsigned channel) {
    for (size_t k = 0; k < mRunningCaches.size(); ++k) {
        const std::vector<unsigned>& shape = mModelConfig.cacheMap[k];
        if (shape.size() != kCacheDims) {
            LOGE("invalid encode cache map, cacheId:%{public}u, cacheMapSize:%{public}lu",
                 static_cast<unsigned>(k), static_cast<unsigned long>(shape.size()));
            continue;
        }
        const size_t d0 = shape[0];
        const size_t d1 = shape[1];
        const size_t d2 = shape[2];
        switch (mModelConfig.cacheType[k]) {
            case CACHE_CHANNEL_FRONT:
                ZeroValues(mRunningCaches[k], channel * d1 * d2, d1 * d2);
                break;
            case CACHE_CHANNEL_MIDDLE:
                for (size_t group = 0; group < d0; ++group) {
                    ZeroValues(mRunningCaches[k], group * d1 * d2 + channel * d2, d2);
                }
                break;
            default:
                LOGE("invalid encode cache type:%{public}u", mModelConfig.cacheType[k]);
                break;
        }
    }
}

void Asr::Encode::Reset() {
    // Asr resets again on idle calls, so the flag spares the repeated zeroing until another run
    // succeeds.
    if (mClean) {
        return;
    }
    for (const NnetTensorList* caches : {&mRunningCaches, &mLatestCaches}) {
        for (const NnetTensor& cache : *caches) {
            ZeroValues(cache, 0, cache.second / kHalfBytes);
        }
    }
    mClean = true;
}

void Asr::Encode::Uninit() {
    // Forces Reset to zero the buffers even if they count as clean, before the lists let go of
    // them.
    mClean = false;
    Reset();
    if (mInference) {
        mInference->Uninit();
        mInference.reset();
    }
    mRunningCaches.clear();
    mLatestCaches.clear();
    mChannelCount = 0;
    mCachePosition = 0;
    mRealPosition = 0;
}

}  // namespace AudioEngine::Speech::Asr
