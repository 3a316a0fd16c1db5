/*
 * Gives a test a fake NPU model: the constructor writes the model's description to a file and
 * registers Run() under the name in that description, and the destructor withdraws the name. Each
 * call runs the test's function first, then records and counts itself under the mutex, which is
 * what the waiting tests look at.
 */
#include "kit/StandInModel.h"

#include <atomic>
#include <chrono>

#include "crypto/ToyCipher.h"
#include "kit/Files.h"

namespace TestKit {

std::string ThirdNpuLibraryPath() {
    return BuildPath("lib/libE2E.so");
}

StandInModel::StandInModel(std::string path, std::vector<uint32_t> inputBytes,
                           std::vector<uint32_t> outputBytes, NpuCore::Function function)
    : mPath(std::move(path)), mFunction(std::move(function)) {
    // Shared by the whole process, so that two models alive at once get different names, "test1"
    // and "test2".
    static std::atomic<int> count{0};
    mModel.inputs = std::move(inputBytes);
    mModel.outputs = std::move(outputBytes);
    mModel.function = "test" + std::to_string(++count);
    WriteFile(mPath, mModel.ToText());
    NpuCore::Register(mModel.function, [this](const Tensors& in, Tensors& out) { return Run(in, out); });
}

StandInModel::~StandInModel() {
    NpuCore::Unregister(mModel.function);
}

void StandInModel::Set(int NpuCore::Model::*setting, int value) {
    mModel.*setting = value;
    // The text is written plain, so a setting changed after Encrypt() leaves a plain file.
    WriteFile(mPath, mModel.ToText());
}

void StandInModel::Encrypt() {
    WriteFile(mPath, ToyCipher::EncryptModel(mModel.ToText()));
}

void StandInModel::RecordInputs() {
    std::lock_guard lock(mMutex);
    mRecording = true;
}

std::vector<Tensors> StandInModel::Inputs() const {
    std::lock_guard lock(mMutex);
    return mInputs;
}

size_t StandInModel::Runs() const {
    std::lock_guard lock(mMutex);
    return mRuns;
}

bool StandInModel::WaitForRuns(size_t count) const {
    std::unique_lock lock(mMutex);
    return mRunEnded.wait_for(lock, std::chrono::minutes(1), [&] { return mRuns >= count; });
}

int StandInModel::Run(const Tensors& inputs, Tensors& outputs) {
    const int code = mFunction(inputs, outputs);
    // Taken only after the function has returned, because it may block, and Runs() must not block
    // with it.
    std::lock_guard lock(mMutex);
    if (mRecording) {
        mInputs.push_back(inputs);
    }
    ++mRuns;
    mRunEnded.notify_all();
    return code;
}

}  // namespace TestKit
