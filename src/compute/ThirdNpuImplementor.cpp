/*
 * Drives a vendor's NPU library that is opened at run time and called through a table of function
 * pointers. LoadLibrary fills the table; LoadNpu then creates a manager, loads the model file and
 * creates one buffer per input and output tensor. A run copies data into the input buffers, runs
 * the model and copies the output buffers out. The manager pointer and the two tensor lists are
 * the shared state, and UnloadNpu has to come before UnloadLibrary because it still needs the
 * table.
 */
#include "compute/ThirdNpuImplementor.h"

#include <algorithm>
#include <cstring>

#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "ThirdNpuImplementor";

// `count` when there is none.
int FirstNull(ThirdNpu::TensorDescriptor** descriptors, int count) {
    // For {a, null, c} this is 1; for three good descriptors it is 3, which the caller reads as
    // none missing.
    return static_cast<int>(std::find(descriptors, descriptors + count, nullptr) - descriptors);
}

// The counts and arrays are checked first because FirstNull reads that many entries from them.
bool CheckModelTensorInfo(const ThirdNpu::ModelTensorInfo& info) {
    if (info.inputCount < 1 || info.outputCount < 1) {
        LOGE("input cnt(%{public}d) or output cnt(%{public}d) is invalid", info.inputCount, info.outputCount);
        return false;
    }
    if (info.inputDescs == nullptr || info.outputDescs == nullptr) {
        LOGE("input_descs or output_descs is nullptr");
        return false;
    }
    if (const int index = FirstNull(info.inputDescs, info.inputCount); index < info.inputCount) {
        LOGE("input_descs(%{public}d) is nullptr", index);
        return false;
    }
    if (const int index = FirstNull(info.outputDescs, info.outputCount); index < info.outputCount) {
        LOGE("output_descs(%{public}d) is nullptr", index);
        return false;
    }
    return true;
}

}  // namespace

int ThirdNpuImplementor::LoadLibrary() {
    if (mLibrary.IsOpen()) {
        return kNnetOk;
    }
    const std::string path = FileUtil::GetRealPath(mConfig.npuLibraryPath);
    if (path.empty()) {
        LOGE("Npu lib path invalid");
        return kNnetFailed;
    }
    if (std::string error; !mLibrary.Open(path, error)) {
        LOGE("third Npu lib open failed: %{public}s", error.c_str());
        return kNnetFailed;
    }
    // A library that lacks an entry point is closed again, so an open one means a complete table.
    if (!LoadLibFunction()) {
        UnloadLibrary();
        return kNnetFailed;
    }
    LOGI("third Npu library load success");
    return kNnetOk;
}

bool ThirdNpuImplementor::LoadLibFunction() {
    mLibrary.Resolve("CreateModelManager", mApi.createManager);
    mLibrary.Resolve("LoadModelFromModelDescriptions", mApi.loadFromDescriptions);
    mLibrary.Resolve("GetModelTensorInfo", mApi.getTensorInfo);
    mLibrary.Resolve("CreateTensorBuffer", mApi.createTensor);
    mLibrary.Resolve("GetRawBuffer", mApi.tensorData);
    mLibrary.Resolve("GetBufferSize", mApi.tensorSize);
    mLibrary.Resolve("RunModel", mApi.runModel);
    mLibrary.Resolve("ReleaseModelTensorInfo", mApi.releaseTensorInfo);
    mLibrary.Resolve("DestroyTensorBuffer", mApi.destroyTensor);
    mLibrary.Resolve("UnloadModel", mApi.unloadModel);
    mLibrary.Resolve("DestroyModelManager", mApi.destroyManager);
    // Looking up everything before judging lets one attempt log each missing name.
    for (const std::string& error : mLibrary.MissingEntryPoints()) {
        LOGE("Npu load function failed: %{public}s", error.c_str());
    }
    return mLibrary.MissingEntryPoints().empty();
}

void ThirdNpuImplementor::UnloadLibrary() {
    mLibrary.Close();
    // The pointers lead into the closed library and must not outlive it.
    mApi = {};
}

int ThirdNpuImplementor::LoadNpu() {
    if (FileUtil::IsDir(mConfig.modelPath.c_str()) != PATH_FILE) {
        LOGE("Npu nnet model file is not existed");
        return kNnetFailed;
    }
    if (mModelManager != nullptr) {  // a load that finished after its caller had timed out
        LOGI("npu modelmanager has created");
        return kNnetOk;
    }
    // The steps build on each other and stop at the first failure, where UnloadNpu frees whatever
    // exists so far. A manager that is still set after this method therefore has its model and its
    // tensors.
    if (!CreateModelMgr() || !LoadModel() || !CreateBuffer()) {
        UnloadNpu();
        return kNnetFailed;
    }
    return kNnetOk;
}

bool ThirdNpuImplementor::CreateModelMgr() {
    mModelManager = mApi.createManager();
    if (mModelManager == nullptr) {
        LOGE("npu modelmanager create fail");
    }
    return mModelManager != nullptr;
}

bool ThirdNpuImplementor::LoadModel() {
    // The model is loaded under modelId, the name that the tensor query and RunNpu pass again.
    const ThirdNpu::ModelDescription description{mConfig.modelId.c_str(), mConfig.modelPath.c_str()};
    const int ret = mApi.loadFromDescriptions(mModelManager, &description, 1);
    if (ret != 0) {
        LOGE("npu load model failed, ret: %{public}d", ret);
    }
    return ret == 0;
}

bool ThirdNpuImplementor::CreateBuffer() {
    // The descriptors are reached through info, which is given back on every way out, after the
    // tensors have been made from them.
    const std::unique_ptr<ThirdNpu::ModelTensorInfo, decltype(mApi.releaseTensorInfo)> info(
        mApi.getTensorInfo(mModelManager, mConfig.modelId.c_str()), mApi.releaseTensorInfo);
    if (!info) {
        LOGE("npu get model tensor info failed");
        return false;
    }
    if (!CheckModelTensorInfo(*info)) {
        LOGE("model tensor info is invalid");
        return false;
    }
    if (!CreateTensors(info->inputDescs, info->inputCount, mInputTensors)) {
        // The list holds the tensors made before the failure, so its size is the index of the
        // failed one: 2 when the third fails.
        LOGE("create input tensor %{public}d failed", static_cast<int>(mInputTensors.size()));
        return false;
    }
    if (!CreateTensors(info->outputDescs, info->outputCount, mOutputTensors)) {
        LOGE("create output tensor %{public}d failed", static_cast<int>(mOutputTensors.size()));
        return false;
    }
    LOGI("Create buffer sucessfully");
    return true;
}

bool ThirdNpuImplementor::CreateTensors(ThirdNpu::TensorDescriptor** descriptors, int count,
                                        Tensors& tensors) const {
    // On failure the tensors made so far stay in the list, where UnloadNpu finds them.
    for (int i = 0; i < count; ++i) {
        ThirdNpu::TensorBuffer* tensor = mApi.createTensor(descriptors[i]);
        if (tensor == nullptr) {
            return false;
        }
        tensors.push_back(tensor);
    }
    return true;
}

int ThirdNpuImplementor::AcceptInput(const NnetTensorList& inputs) {
    // Empty until LoadNpu has succeeded and again after UnloadNpu.
    if (mInputTensors.empty()) {
        return kNnetFailed;
    }
    if (inputs.size() != mInputTensors.size()) {
        LOGW("input size error, intputParas zis:%{public}d, inputNum:%{public}d",
             static_cast<int>(inputs.size()), static_cast<int>(mInputTensors.size()));
        return kNnetFailed;
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const auto& [source, bytes] = inputs[i];
        if (!source) {
            LOGE("Input buffer[0] is null");
            return kNnetNullInput;
        }
        void* target = mApi.tensorData(mInputTensors[i]);
        if (target == nullptr) {
            LOGE("get input buffer failed");
            return kNnetFailed;
        }
        const int size = mApi.tensorSize(mInputTensors[i]);
        // Compared as 64-bit values, since a size of -1 converted to unsigned would equal
        // 4294967295 bytes.
        if (int64_t{size} != bytes) {
            LOGE("check input tensor buffer failed, tensor size: %{public}d, paramSize: %{public}d", size,
                 static_cast<int>(bytes));
            return kNnetFailed;
        }
        std::memcpy(target, source.get(), bytes);
    }
    return kNnetOk;
}

int ThirdNpuImplementor::RunNpu() {
    // Hands on the library's code as it is, because NpuNnetComputer picks the service resets out
    // of it.
    return mApi.runModel(mModelManager, mInputTensors.data(), static_cast<int>(mInputTensors.size()),
                         mOutputTensors.data(), static_cast<int>(mOutputTensors.size()), kNpuRunArgument,
                         mConfig.modelId.c_str());
}

int ThirdNpuImplementor::GetOutput(NnetTensorList& outputs) {
    if (mOutputTensors.empty()) {
        LOGE("output tensor buffer is nullptr");
        return kNnetFailed;
    }
    // Appends copies, so they stay valid after UnloadNpu. Entries already in outputs are kept, and
    // a failure at the second tensor leaves the first appended.
    for (ThirdNpu::TensorBuffer* tensor : mOutputTensors) {
        const void* data = mApi.tensorData(tensor);
        if (data == nullptr) {
            LOGE("get output buffer failed");
            return kNnetFailed;
        }
        const int size = mApi.tensorSize(tensor);
        // A negative size would become a huge one in the cast to size_t below.
        if (size < 1) {
            LOGE("check output tensor buffer failed, tensor size: %{public}d", size);
            return kNnetFailed;
        }
        if (!AppendTensor(data, static_cast<size_t>(size), outputs)) {
            LOGE("out data allocation failed");
            return kNnetFailed;
        }
    }
    return kNnetOk;
}

void ThirdNpuImplementor::UnloadNpu() {
    if (mModelManager == nullptr) {
        LOGW("Npu model is not created");
        return;
    }
    // Tensors go first, then the model, then the manager that loaded it. Clearing the pointer
    // makes a second call return early and lets LoadNpu build anew.
    ReleaseTensorBuffer();
    mApi.unloadModel(mModelManager);
    mApi.destroyManager(mModelManager);
    mModelManager = nullptr;
}

void ThirdNpuImplementor::ReleaseTensorBuffer() {
    for (Tensors* tensors : {&mInputTensors, &mOutputTensors}) {
        std::for_each(tensors->begin(), tensors->end(), mApi.destroyTensor);
        // Emptied lists make AcceptInput and GetOutput refuse until the next load.
        tensors->clear();
    }
}

}  // namespace AudioEngine::Speech::Utils
