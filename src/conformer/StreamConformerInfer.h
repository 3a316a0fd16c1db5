#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "compute/Inference.h"
#include "compute/ModelConfig.h"
#include "compute/NnetTensorList.h"
#include "conformer/StreamConformerDecoderOpts.h"

namespace AudioEngine::Speech::Asr {

struct StreamConformerDebug;

// The encoder caches of one pipeline: per cache a buffer of N equal channel slices of float32.
using ConformerCacheList = std::vector<Utils::NnetTensor>;
// N x 1 x (K x F): 1 where a cache position holds real history.
using ConformerCacheMasks = std::vector<std::vector<std::vector<unsigned>>>;

// Runs the streaming conformer encoder over the filter-bank frames of all channels, one chunk of W
// frames at a time, and carries its caches from chunk to chunk. The caches, masks and offsets belong to
// the caller, which may keep several sets. Decode thread only.
class StreamConformerInfer {
public:
    explicit StreamConformerInfer(std::string dataFolder) : mDataFolder(std::move(dataFolder)) {}

    // "InputSizes", "OutputSizes" and "CacheSizes" are bytes.
    bool Init(const ModelConfig& config, const StreamConformerDecoderOpts& opts,
              std::shared_ptr<StreamConformerDebug> debug);
    void Uninit();

    // One new frame per channel; anything else is ignored.
    void InferPreProcess(const std::vector<std::vector<float>>& frames);
    // A window of W frames is queued.
    bool NeedInfer() const;
    // logp gets one list of frames per channel. False leaves the caches as they were; masks and
    // offsets may have advanced.
    bool Infer(ConformerCacheList& caches, ConformerCacheMasks& masks, std::vector<int>& offsets,
               std::vector<std::vector<std::vector<float>>>& logp);
    // Drops the stride of F x S frames; the rest starts the next window.
    void InferPostProcess();
    void Reset();

    size_t QueuedFrames() const { return mQueues.empty() ? 0 : mQueues[0].size(); }

    // Exposed for the decoder's cache set-up and for tests.
    static void MakePadMask(const std::vector<uint32_t>& lengths, uint32_t limit,
                            std::vector<std::vector<unsigned>>& out);

private:
    bool TransformNNInput(const std::vector<uint32_t>& counts, const ConformerCacheList& caches,
                          ConformerCacheMasks& masks, std::vector<int>& offsets,
                          Utils::NnetTensorList& inputs);
    bool GenerateMask(const std::vector<uint32_t>& counts, ConformerCacheMasks& masks,
                      Utils::NnetTensorList& inputs);
    void CalcMask(const std::vector<uint32_t>& counts, ConformerCacheMasks& masks,
                  ConformerCacheMasks& out) const;
    bool GenerateIndex(std::vector<int>& offsets, Utils::NnetTensorList& inputs) const;
    bool TransformNNResult(const std::vector<uint32_t>& counts, const Utils::NnetTensorList& outputs,
                           std::vector<std::vector<std::vector<float>>>& logp) const;
    void UpdateCacheBuffer(const Utils::NnetTensorList& outputs, ConformerCacheList& caches) const;

    std::string mDataFolder;
    ModelConfig mConfig;
    StreamConformerDecoderOpts mOpts;
    std::unique_ptr<Inference> mInference;
    std::vector<std::deque<std::vector<float>>> mQueues;
    std::shared_ptr<StreamConformerDebug> mDebug;
    uint32_t mLogpOutput = 0;
    uint32_t mPlainOutputs = 0;
    std::vector<float> mChunk;  // reused for each window
};

}  // namespace AudioEngine::Speech::Asr
