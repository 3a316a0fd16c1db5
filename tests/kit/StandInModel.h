#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "npu/NpuCore.h"

namespace TestKit {

using NpuCore::Tensors;

// For "E2ENpuLibraryPath": the stand-in for the second vendor's NPU library.
std::string ThirdNpuLibraryPath();

// A model file for either NPU stand-in, whose outputs a function of the test computes from its inputs:
//
//     StandInModel model(dir / "sum.om", {2 * sizeof(float)}, {sizeof(float)},
//                        [](const Tensors& in, Tensors& out) {
//                            out[0].Set<float>({in[0].Data<float>()[0] + in[0].Data<float>()[1]});
//                            return 0;
//                        });
//
// Sizes are bytes. The function runs on the library's threads, and may block or return an error code.
// Destruction waits for a call that is running, so declare the model after all that the function uses.
class StandInModel {
public:
    StandInModel(std::string path, std::vector<uint32_t> inputBytes, std::vector<uint32_t> outputBytes,
                 NpuCore::Function function);
    ~StandInModel();

    const std::string& Path() const { return mPath; }

    // Rewrites the file with one setting changed, as in Set(&NpuCore::Model::loadError, -3).
    void Set(int NpuCore::Model::*setting, int value);

    // Rewrites the file so that only the decryption stand-in makes it readable.
    void Encrypt();

    // Keeps the inputs of every run from now on.
    void RecordInputs();
    std::vector<Tensors> Inputs() const;

    // Runs whose function has returned. The wait is false after a minute.
    size_t Runs() const;
    bool WaitForRuns(size_t count) const;

private:
    int Run(const Tensors& inputs, Tensors& outputs);

    const std::string mPath;
    const NpuCore::Function mFunction;
    NpuCore::Model mModel;

    mutable std::mutex mMutex;
    mutable std::condition_variable mRunEnded;
    bool mRecording = false;
    std::vector<Tensors> mInputs;
    size_t mRuns = 0;
};

}  // namespace TestKit
