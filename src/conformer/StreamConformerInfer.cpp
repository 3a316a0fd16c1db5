/*
 * Queues feature frames per channel and turns a window of them into one model run for all
 * channels. Frames enter through InferPreProcess(), and NeedInfer() tells when Infer() can pack
 * them with the caller's masks, offsets and caches, run the model and slice its output by channel
 * and frame. Infer() leaves the queues as they are, so several sets of caches can be run on the
 * same window; InferPostProcess() has to follow the last of these runs to move the window on.
 */
#include "conformer/StreamConformerInfer.h"

#include <algorithm>
#include <cstring>

#include "conformer/ConformerUtils.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "StreamConformerInfer";

constexpr uint32_t kFloatBytes = 4;
constexpr unsigned kSubsampleStart = 2;
constexpr unsigned kSubsampleStep = 2;
constexpr uint32_t kMinFramesForOutput = 3;

}  // namespace

bool StreamConformerInfer::Init(const ModelConfig& config, const StreamConformerDecoderOpts& opts,
                                std::shared_ptr<StreamConformerDebug> debug) {
    mConfig = config;
    mInference = MakeUniqueNoThrow<Inference>(config);
    if (mInference == nullptr) {
        LOGE("create inference error");
        return false;
    }
    mDebug = std::move(debug);
    mOpts = opts;
    mLogpOutput = 0;
    mPlainOutputs = static_cast<uint32_t>(config.outputSizes.size());
    mQueues.assign(opts.channelCount, {});
    return mInference->Init();
}

void StreamConformerInfer::Uninit() {
    Reset();
    if (mInference != nullptr) {
        mInference->Uninit();
        mInference.reset();
    }
    mQueues.clear();
}

// Takes one frame per channel or nothing at all: the queues grow in step, which is why NeedInfer()
// can look at the first one alone.
void StreamConformerInfer::InferPreProcess(const std::vector<std::vector<float>>& frames) {
    if (frames.empty() || frames[0].empty() || frames.size() != mQueues.size()) {
        return;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        mQueues[i].push_back(frames[i]);
    }
}

bool StreamConformerInfer::NeedInfer() const {
    return !mQueues.empty() && mQueues[0].size() >= mOpts.ChunkInputFrames();
}

// Drops F x S frames, the step between windows. With F = 5, S = 4 and R = 7, 20 of 23 frames go
// and three stay to start the next window; the min keeps the erase inside a shorter queue.
void StreamConformerInfer::InferPostProcess() {
    const size_t stride = static_cast<size_t>(mOpts.chunkFrames) * mOpts.subsampling;
    for (auto& queue : mQueues) {
        queue.erase(queue.begin(),
                    queue.begin() + static_cast<std::ptrdiff_t>(std::min(stride, queue.size())));
    }
}

void StreamConformerInfer::Reset() {
    for (auto& queue : mQueues) {
        queue.clear();
    }
}

// Masks and offsets move on while the inputs are built; the caches are replaced only after the
// model has run and its output has passed the checks.
bool StreamConformerInfer::Infer(ConformerCacheList& caches, ConformerCacheMasks& masks,
                                 std::vector<int>& offsets,
                                 std::vector<std::vector<std::vector<float>>>& logp) {
    std::vector<uint32_t> counts;
    for (const auto& queue : mQueues) {
        counts.push_back(static_cast<uint32_t>(queue.size()));
    }
    Utils::NnetTensorList inputs;
    if (!TransformNNInput(counts, caches, masks, offsets, inputs)) {
        return false;
    }
    Utils::NnetTensorList outputs;
    if (mInference == nullptr || mInference->Compute(inputs, outputs) != Utils::kNnetOk) {
        LOGE("nn infer error");
        return false;
    }
    if (!TransformNNResult(counts, outputs, logp)) {
        return false;
    }
    UpdateCacheBuffer(outputs, caches);
    return true;
}

// The chunk, each channel zero-padded to W frames so that every channel keeps its own window; then
// the masks, the position index and the caches.
bool StreamConformerInfer::TransformNNInput(const std::vector<uint32_t>& counts,
                                            const ConformerCacheList& caches, ConformerCacheMasks& masks,
                                            std::vector<int>& offsets, Utils::NnetTensorList& inputs) {
    if (mQueues.empty() || mQueues[0].size() * mQueues.size() == 0) {
        LOGE("infer chunk is empty");
        return false;
    }
    const size_t window = mOpts.ChunkInputFrames();
    const size_t frameSize = mQueues[0].front().size();
    mChunk.clear();
    for (const auto& queue : mQueues) {
        const size_t frames = std::min(queue.size(), window);
        for (size_t f = 0; f < frames; ++f) {
            mChunk.insert(mChunk.end(), queue[f].begin(), queue[f].end());
        }
        // Ten queued frames and a window of 23 give 13 frames of zeros; without them the next
        // channel's data would start too early.
        mChunk.resize(mChunk.size() + (window - frames) * frameSize, 0.0F);
    }
    // The configured size is in bytes; a model with a larger input gets zeros after the last
    // channel.
    if (!mConfig.inputSizes.empty() && mChunk.size() < mConfig.inputSizes[0] / kFloatBytes) {
        mChunk.resize(mConfig.inputSizes[0] / kFloatBytes, 0.0F);
    }
    if (!Utils::ConvertVecToVoid(mChunk, inputs)) {
        LOGE("convert chunk buffer failed");
        return false;
    }
    if (mOpts.useMask && !GenerateMask(counts, masks, inputs)) {
        return false;
    }
    if (!GenerateIndex(offsets, inputs)) {
        return false;
    }
    inputs.insert(inputs.end(), caches.begin(), caches.end());
    return true;
}

// Adds one row per length, with 1 on padding: lengths 3 and 5 with limit 5 give 0 0 0 1 1 and 0 0
// 0 0 0. Limit 0 means the longest length, and if that is 0 too, nothing is added.
void StreamConformerInfer::MakePadMask(const std::vector<uint32_t>& lengths, uint32_t limit,
                                       std::vector<std::vector<unsigned>>& out) {
    if (lengths.empty()) {
        return;
    }
    if (limit == 0) {
        limit = *std::max_element(lengths.begin(), lengths.end());
        if (limit == 0) {
            return;
        }
    }
    for (uint32_t length : lengths) {
        std::vector<unsigned> row(limit);
        for (uint32_t j = 0; j < limit; ++j) {
            row[j] = j >= length ? 1 : 0;
        }
        out.push_back(std::move(row));
    }
}

// The cached positions, then the chunk's valid output positions; the caches keep the newest K x F.
void StreamConformerInfer::CalcMask(const std::vector<uint32_t>& counts, ConformerCacheMasks& masks,
                                    ConformerCacheMasks& out) const {
    std::vector<std::vector<unsigned>> valid;
    MakePadMask(counts, mOpts.ChunkInputFrames(), valid);
    VecReverse(valid);
    ConformerCacheMasks chunk;
    VecUnsqueeze(valid, 1, chunk);
    ConformerCacheMasks half;
    // Two rounds of halving from index 2 bring 23 positions to 11 and then 5, the count
    // TransformNNResult() works out for a full window.
    VecDownload(chunk, kSubsampleStart, kSubsampleStep, half);
    ConformerCacheMasks quarter;
    VecDownload(half, kSubsampleStart, kSubsampleStep, quarter);
    VecCat(masks, quarter, out);
    // This run gets the whole of `out`; only what is carried to the next run is cut, to 25
    // positions with K = 5 and F = 5.
    ConformerCacheMasks kept;
    VecCutEnd(out, mOpts.cachedChunks * mOpts.chunkFrames, kept);
    masks = std::move(kept);
}

bool StreamConformerInfer::GenerateMask(const std::vector<uint32_t>& counts, ConformerCacheMasks& masks,
                                        Utils::NnetTensorList& inputs) {
    ConformerCacheMasks mask;
    CalcMask(counts, masks, mask);
    std::vector<unsigned> flat;
    VecConvertToDims(mask, flat);
    std::vector<float> attend;
    VecConvert(flat, attend);
    std::vector<float> inverse(attend.size());
    std::transform(attend.begin(), attend.end(), inverse.begin(), [](float value) { return 1.0F - value; });
    return Utils::ConvertVecToVoid(attend, inputs) && Utils::ConvertVecToVoid(inverse, inputs);
}

// index[i][k] = max(offset[i] - K x F + k, 0) over K x F + W positions; the offset then moves by W.
bool StreamConformerInfer::GenerateIndex(std::vector<int>& offsets, Utils::NnetTensorList& inputs) const {
    const int cacheLength = static_cast<int>(mOpts.cachedChunks * mOpts.chunkFrames);
    const int length = cacheLength + static_cast<int>(mOpts.ChunkInputFrames());
    std::vector<int32_t> index;
    index.reserve(offsets.size() * static_cast<size_t>(length));
    for (int& offset : offsets) {
        // With offset 0, K x F = 25 and W = 23, k from 0 to 25 gives 0, then the index climbs to
        // 22 at k = 47. Without the max, places before the start of the stream would be negative.
        for (int k = 0; k < length; ++k) {
            index.push_back(std::max(offset - cacheLength + k, 0));
        }
        offset += static_cast<int>(mOpts.ChunkInputFrames());
    }
    return Utils::ConvertVecToVoid(index, inputs);
}

bool StreamConformerInfer::TransformNNResult(const std::vector<uint32_t>& counts,
                                             const Utils::NnetTensorList& outputs,
                                             std::vector<std::vector<std::vector<float>>>& logp) const {
    // This check also lets UpdateCacheBuffer() index the caches without one of its own; the empty
    // test covers a configuration that names no outputs.
    if (outputs.size() < mConfig.outputSizes.size() + mConfig.cacheSizes.size() || outputs.empty()) {
        LOGE("compute out size is invalid, %{public}lu", static_cast<unsigned long>(outputs.size()));
        return false;
    }
    const Utils::NnetTensor& output = outputs[mLogpOutput];
    const unsigned expected = mConfig.outputSizes.empty() ? output.second : mConfig.outputSizes[0];
    if (output.second != expected || output.first == nullptr) {
        LOGE("invalid logp output, %{public}u, %{public}u", output.second, expected);
        return false;
    }
    logp.clear();
    const size_t channels = counts.size();
    // Tensor sizes are in bytes: 4000 for two channels is 500 floats per channel and, with F = 5,
    // 100 per frame.
    const size_t perChannel = output.second / (channels * kFloatBytes);
    const size_t perFrame = perChannel / mOpts.chunkFrames;
    const auto* values = static_cast<const float*>(output.first.get());
    for (size_t i = 0; i < channels; ++i) {
        const uint32_t count = counts[i];
        // Halves twice, as CalcMask() does: 23 frames give 5 outputs, 10 give 1, and 3 to 6 give
        // none. Below 3 the unsigned subtraction would wrap to a huge count.
        uint32_t frames = count < kMinFramesForOutput ? 0 : ((count - 1) / 2 - 1) / 2;
        frames = std::min(frames, mOpts.chunkFrames);
        std::vector<std::vector<float>> channelFrames;
        for (uint32_t m = 0; m < frames; ++m) {
            const float* first = values + i * perChannel + m * perFrame;
            channelFrames.emplace_back(first, first + perFrame);
        }
        // A channel without outputs still gets an empty entry, so that index i stays its channel.
        logp.push_back(std::move(channelFrames));
    }
    return true;
}

void StreamConformerInfer::UpdateCacheBuffer(const Utils::NnetTensorList& outputs,
                                             ConformerCacheList& caches) const {
    caches.clear();
    // The caches follow the plain outputs in the list, and their order here becomes the order of
    // the next run's cache inputs.
    for (size_t k = 0; k < mConfig.cacheSizes.size(); ++k) {
        caches.push_back(outputs[mPlainOutputs + k]);
    }
}

}  // namespace AudioEngine::Speech::Asr
