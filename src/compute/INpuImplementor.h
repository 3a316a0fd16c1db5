#pragma once

#include "compute/INnetComputer.h"

namespace AudioEngine::Speech::Utils {

// The codes with which either NPU library says that its service was restarted.
constexpr int kNpuServiceDied = -19;
constexpr int kNpuServiceRestarted = -20;

// The constant that both libraries take with every run.
constexpr int kNpuRunArgument = 1000;

// Drives one model through one vendor's NPU library. Its one computer serialises the calls, and unloads
// the model and the library before it destroys the back end. The results are kNnetOk and the like.
class INpuImplementor {
public:
    virtual ~INpuImplementor() = default;

    virtual int LoadLibrary() = 0;

    // Loads the model and creates its tensors; a failure leaves nothing behind.
    virtual int LoadNpu() = 0;

    // Copies the inputs into the model's tensors, whose sizes they must match exactly.
    virtual int AcceptInput(const NnetTensorList& inputs) = 0;

    // Returns the library's own code.
    virtual int RunNpu() = 0;

    // Appends copies of the model's output tensors.
    virtual int GetOutput(NnetTensorList& outputs) = 0;

    virtual void UnloadNpu() = 0;
    virtual void UnloadLibrary() = 0;
};

}  // namespace AudioEngine::Speech::Utils
