#pragma once

#include <mutex>

#include "compute/INnetComputer.h"
#include "compute/ModelFile.h"
#include "compute/NNComputer.h"

namespace AudioEngine::Speech::Utils {

// Runs the end-to-end wake-word network on the calling thread; docs/npu.md describes its model file.
//
// NNET_DECODE_WINDOW takes one tensor of 99 frames and gives the two scores; the hidden state carries over
// from call to call. The other modes take 5 frames and the hidden state, and give the scores and the new
// state.
class GruCpuComputer : public INnetComputer {
public:
    GruCpuComputer();
    ~GruCpuComputer() override;

    // A second call keeps the model that is loaded, and starts it afresh in the mode given.
    int Init(const ComputerConfig& config) override;

    // The time-outs are ignored.
    int Compute(const NnetTensorList& inputs, NnetTensorList& outputs, int runTimeoutMs,
                int loadTimeoutMs) override;

    void UnInit() override {}

private:
    bool IsStreaming() const { return mDecodeMode != NNET_DECODE_WINDOW; }
    bool ReadModel(const std::string& path);
    bool LoadNnetModel(const std::string& path);
    int CheckParams(const NnetTensorList& inputs) const;
    void AcceptInput(const NnetTensorList& inputs);
    int GetOutput(NnetTensorList& outputs) const;

    std::mutex mMutex;
    NnetDecodeMode mDecodeMode = NNET_DECODE_WINDOW;
    ModelFile mModel;  // holds data only while mNnComputer is set up on it
    NNComputer mNnComputer;
    E2eModule mModule;
};

}  // namespace AudioEngine::Speech::Utils
