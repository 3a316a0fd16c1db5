#pragma once

#include <memory>

#include "compute/INnetComputer.h"
#include "compute/ModelConfig.h"

namespace AudioEngine::Speech::Asr {

// Runs the model that a ModelConfig describes, on the kind of computer that it names and with the usual
// time-outs. Holds the computer from Init until Uninit or destruction. One thread at a time.
class Inference {
public:
    explicit Inference(const ModelConfig& config);
    virtual ~Inference();
    Inference(const Inference&) = delete;
    Inference& operator=(const Inference&) = delete;

    // Takes a computer. An NPU loads the model only at the first Compute.
    bool Init();

    // kNnetOk replaces `outputs`, whose first tensor is then not empty; kNnetFailed leaves them alone.
    int Compute(const Utils::NnetTensorList& inputs, Utils::NnetTensorList& outputs);

    void Uninit();

private:
    void SetComputerConfig(const ModelConfig& config);

    Utils::NnetComputeType mComputeType;
    Utils::ComputerConfig mComputerConfig;
    std::shared_ptr<Utils::INnetComputer> mNnetComputer;
};

}  // namespace AudioEngine::Speech::Asr
