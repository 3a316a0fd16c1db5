#pragma once

#include "compute/ComputerConfig.h"
#include "compute/NnetTensorList.h"

namespace AudioEngine::Speech::Utils {

// Results of the computers and of the NPU back ends.
constexpr int kNnetOk = 0;
constexpr int kNnetFailed = 1;
constexpr int kNnetNullInput = 2;
constexpr int kNnetTimeout = 4;       // also while the NPU is still busy with a request that timed out
constexpr int kNnetServiceReset = 6;  // the NPU library has been reloaded; the caller may try again

constexpr int kNnetRunTimeoutMs = 400;
constexpr int kNnetLoadTimeoutMs = 1000;

// Runs one neural network: Init once, Compute any number of times, UnInit. The holder calls UnInit before
// it drops the computer, even after a failed Init, since that is what returns a pooled computer.
// Calls may come from any thread and are serialised. Failures are logged and returned; nothing throws.
class INnetComputer {
public:
    virtual ~INnetComputer() = default;

    virtual int Init(const ComputerConfig& config) = 0;

    // Optional: the first Compute loads the model otherwise.
    virtual int LoadModel(int /*loadTimeoutMs*/) { return kNnetOk; }

    // Takes the inputs in the model's order and appends its outputs. The inputs are not kept.
    virtual int Compute(const NnetTensorList& inputs, NnetTensorList& outputs, int runTimeoutMs,
                        int loadTimeoutMs) = 0;

    virtual void UnloadModel() {}

    virtual void UnInit() = 0;
};

}  // namespace AudioEngine::Speech::Utils
