// Private to this folder, as Asr.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compute/Inference.h"
#include "compute/ModelConfig.h"
#include "compute/NnetTensorList.h"
#include "semantic/Asr.h"

namespace AudioEngine::Speech::Asr {

// The transducer's prediction network. Its output for a hypothesis depends only on the label sequence, so
// each result is cached under the sequence with the network state it leaves, and a step runs the network
// only for new sequences, from the last label and the cached state of the sequence without it. Two builds
// serve few and many new sequences: "PredictSmallBatch" and "PredictLargeBatch". Beam slot 2 x channel + j
// holds the channel's j-th hypothesis. Failures are logged. One thread at a time.
class Asr::Predict {
public:
    ~Predict();

    // Fails for builds that cannot take what a step may give them: fewer than two slots for each channel,
    // a batch dimension or a label input shorter than the sequences a run may carry.
    bool Init(const std::string& folder, unsigned channelCount);

    // Appends one tensor of S x D half values, slot after slot: each slot's prediction output, zeros for an
    // empty slot.
    bool Infer(const Beams& beams, Utils::NnetTensorList& output);

    // Forgets every sequence but those of the beams, which a later step extends.
    void KeepOnly(const Beams& beams);
    size_t CachedSequences() const { return mCache.size(); }

    void Reset();
    void Uninit();

private:
    enum PredictModelType : uint32_t { SMALL_BATCH = 0, LARGE_BATCH = 1, MODEL_TYPES = 2 };
    struct NoCachedHypsInfo {
        const Hyp* hyp;
        uint32_t slot;
    };
    struct InferResult {
        Utils::NnetTensor output;              // D half values
        std::vector<Utils::NnetTensor> state;  // d0 x d2 half values for each state tensor
    };
    struct Shape {
        size_t d0 = 0, d1 = 0, d2 = 0;
    };

    bool InitPredictInference(const std::string& folder, const char* name, PredictModelType type);
    bool CheckBounds(unsigned channelCount) const;
    bool FillPredictInput(PredictModelType type, Utils::NnetTensorList& inputs) const;
    bool ConvertToModelCache(PredictModelType type, Utils::NnetTensorList& inputs) const;
    bool TransformPredResult(const Utils::NnetTensorList& outputs,
                             std::vector<Utils::NnetTensor>& slotOutputs);
    bool CacheInferResult(PredictModelType type, const Utils::NnetTensorList& outputs,
                          const std::vector<Utils::NnetTensor>& slotOutputs);
    bool CombineEachChannelOut(const std::vector<Utils::NnetTensor>& slotOutputs,
                               Utils::NnetTensorList& output) const;
    Shape StateShape(PredictModelType type) const;

    uint32_t mModelType = SMALL_BATCH;
    ModelConfig mModelConfigs[MODEL_TYPES];
    std::unique_ptr<Inference> mInferences[MODEL_TYPES];
    std::vector<NoCachedHypsInfo> mNoCachedHyps;
    std::map<std::vector<uint32_t>, InferResult> mCache;
    uint32_t mOutputSize = 0;  // D
    uint32_t mSlotCount = 0;   // S
};

}  // namespace AudioEngine::Speech::Asr
