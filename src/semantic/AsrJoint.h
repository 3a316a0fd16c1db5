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

// The transducer's joint network, the "Joint" model: each channel's encoder frame, once for each of its two
// beam slots, and the prediction output of every slot in; one vector of label scores for each slot out
// ("OutputSizes" lists one size per slot). Failures are logged. One thread at a time.
class Asr::Joint {
public:
    ~Joint();

    bool Init(const std::string& folder);

    // `frames`: one half-precision encoder frame for each channel. `scores` gets one vector per slot.
    bool Infer(const std::vector<std::vector<uint16_t>>& frames, const Utils::NnetTensorList& prediction,
               std::vector<std::vector<float>>& scores);

    void Uninit();

private:
    bool TransformJointInput(const std::vector<std::vector<uint16_t>>& frames,
                             const Utils::NnetTensorList& prediction, Utils::NnetTensorList& inputs) const;
    bool TransformJointResult(const Utils::NnetTensorList& outputs,
                              std::vector<std::vector<float>>& scores) const;

    ModelConfig mModelConfig;
    std::unique_ptr<Inference> mInference;
};

}  // namespace AudioEngine::Speech::Asr
