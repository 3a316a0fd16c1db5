#include "compute/NevoNpuImplementor.h"

#include <cstring>

#include "compute/ModelFile.h"
#include "support/AutoTimer.h"
#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "NevoNpuImplementor";
constexpr char kLibraryPath[] = MURMEL_NPU_CLIENT_LIBRARY;
constexpr int kModelBufferKind = 3;

}  // namespace

int NevoNpuImplementor::LoadLibrary() {
    if (mLibrary.IsOpen()) {
        return kNnetOk;
    }
    if (std::string error; !mLibrary.Open(kLibraryPath, error)) {
        LOGE("Npu lib open failed: %{public}s", error.c_str());
        return kNnetFailed;
    }
    if (!LoadLibFunction()) {
        UnloadLibrary();
        return kNnetFailed;
    }
    LOGI("Npu library load success");
    return kNnetOk;
}

bool NevoNpuImplementor::LoadLibFunction() {
    mLibrary.Resolve("NEVO_ModelManager_create", mApi.createManager);
    mLibrary.Resolve("NEVO_ModelManager_loadFromModelDescriptions", mApi.loadFromDescriptions);
    mLibrary.Resolve("NEVO_ModelBuffer_create_from_buffer", mApi.createModelBuffer);
    mLibrary.Resolve("NEVO_ModelManager_loadFromModelBuffers", mApi.loadFromBuffers);
    mLibrary.Resolve("NEVO_TensorBuffer_getRawBuffer", mApi.tensorData);
    mLibrary.Resolve("NEVO_TensorBuffer_getBufferSize", mApi.tensorSize);
    mLibrary.Resolve("NEVO_ModelManager_runModel", mApi.runModel);
    mLibrary.Resolve("NEVO_TensorBuffer_destroy", mApi.destroyTensor);
    mLibrary.Resolve("NEVO_ModelManager_unloadModel", mApi.unloadModel);
    mLibrary.Resolve("NEVO_ModelManager_destroy", mApi.destroyManager);
    mLibrary.Resolve("NEVO_ModelBuffer_destroy", mApi.destroyModelBuffer);
    mLibrary.Resolve("NEVO_ModelManager_getModelTensorInfo", mApi.getTensorInfo);
    mLibrary.Resolve("NEVO_TensorBuffer_create", mApi.createTensor);
    mLibrary.Resolve("NEVO_ModelManager_releaseModelTensorInfo", mApi.releaseTensorInfo);
    for (const std::string& error : mLibrary.MissingEntryPoints()) {
        LOGE("Npu load function failed: %{public}s", error.c_str());
    }
    return mLibrary.MissingEntryPoints().empty();
}

void NevoNpuImplementor::UnloadLibrary() {
    mLibrary.Close();
    mApi = {};
}

int NevoNpuImplementor::LoadNpu() {
    if (FileUtil::IsDir(mConfig.modelPath.c_str()) != PATH_FILE) {
        LOGE("NEVO Npu nnet model file is not existed");
        UnloadNpu();
        return kNnetFailed;
    }
    if (mModelManager != nullptr) {  // a load that finished after its caller had timed out
        LOGI("npu modelmanager has created");
        return kNnetOk;
    }
    if (!CreateModelMgr() || !(mConfig.initType == 0 ? LoadModel() : LoadModelFromMem()) || !CreateBuffer()) {
        UnloadNpu();
        return kNnetFailed;
    }
    return kNnetOk;
}

bool NevoNpuImplementor::CreateModelMgr() {
    mModelManager = mApi.createManager(nullptr);
    if (mModelManager == nullptr) {
        LOGE("npu modelmanager create fail");
    }
    return mModelManager != nullptr;
}

bool NevoNpuImplementor::LoadModel() {
    const NEVO_ModelDescription description{mConfig.modelId.c_str(), mConfig.modelPath.c_str()};
    const int ret = mApi.loadFromDescriptions(mModelManager, &description, 1);
    if (ret != 0) {
        LOGE("npu load model failed, ret: %{public}d", ret);
    }
    return ret == 0;
}

bool NevoNpuImplementor::LoadModelFromMem() {
    unsigned size = 0;
    const auto data = mConfig.decryptConfig.enable ? DecryptModelToMem(size) : ReadModelToMem(size);
    if (!data) {
        LOGE("Read model from file failed");
        return false;
    }
    NEVO_ModelBuffer* buffer =
        mApi.createModelBuffer(mConfig.modelId.c_str(), data.get(), size, kModelBufferKind);
    if (buffer == nullptr) {
        LOGE("Create model buffer failed");
        return false;
    }
    const int ret = mApi.loadFromBuffers(mModelManager, &buffer, 1);
    mApi.destroyModelBuffer(buffer);
    if (ret != 0) {
        LOGE("Load model from buffer failed");
        return false;
    }
    LOGI("Load model from memory sucess");
    return true;
}

std::shared_ptr<char> NevoNpuImplementor::DecryptModelToMem(unsigned& size) const {
    if (!mConfig.decryptConfig.decryptFile) {
        LOGE("decrypt from file func is null");
        return nullptr;
    }
    AutoTimer timer;
    auto data = mConfig.decryptConfig.decryptFile(mConfig.modelPath, size);
    if (!data || size == 0) {
        LOGE("decrypt from file %{public}s failed", mConfig.modelPath.c_str());
        return nullptr;
    }
    LOGI("decrypt model to mem succ, %{public}s, %{public}u", mConfig.modelId.c_str(),
         static_cast<unsigned>(timer.TimeElapseMs()));
    return data;
}

std::shared_ptr<char> NevoNpuImplementor::ReadModelToMem(unsigned& size) const {
    AutoTimer timer;
    const ModelFile file = ModelFile::Read(mConfig.modelPath);
    switch (file.status) {
        case ModelFile::Status::kOk:
            LOGI("read model to mem succ, %{public}s, %{public}u", mConfig.modelId.c_str(),
                 static_cast<unsigned>(timer.TimeElapseMs()));
            break;
        case ModelFile::Status::kCannotOpen:
            LOGE("Open nnet model file failed");
            break;
        case ModelFile::Status::kEmpty:
        case ModelFile::Status::kNoMemory:
            LOGE("Failed to allocate space for the model");
            break;
        case ModelFile::Status::kCannotRead:
            LOGE("Read nnet model file failed");
            break;
    }
    size = file.size;
    return file.data;
}

bool NevoNpuImplementor::CreateBuffer() {
    const std::unique_ptr<NEVO_ModelTensorInfo, decltype(mApi.releaseTensorInfo)> info(
        mApi.getTensorInfo(mModelManager, mConfig.modelId.c_str()), mApi.releaseTensorInfo);
    if (!info) {
        LOGE("npu get model tensor info failed");
        return false;
    }
    LOGI("Create buffer enter");
    if (info->inputCount < 1 || info->outputCount < 1 || info->inputShapes == nullptr ||
        info->outputShapes == nullptr) {
        LOGW("get input/out tensors fail");
        return false;
    }
    if (!CreateTensors(info->inputShapes, info->inputCount, mInputTensors)) {
        LOGE("NEVO create input tensor %{public}d failed", static_cast<int>(mInputTensors.size()));
        return false;
    }
    if (!CreateTensors(info->outputShapes, info->outputCount, mOutputTensors)) {
        LOGE("NEVO create out tensor %{public}d failed", static_cast<int>(mOutputTensors.size()));
        return false;
    }
    LOGI("Create buffer sucessfully");
    return true;
}

bool NevoNpuImplementor::CreateTensors(const uint32_t* shapes, int count, Tensors& tensors) const {
    for (int i = 0; i < count; ++i, shapes += kNevoTensorRank) {
        NEVO_TensorBuffer* tensor = mApi.createTensor(shapes[0], shapes[1], shapes[2], shapes[3]);
        if (tensor == nullptr) {
            return false;
        }
        tensors.push_back(tensor);
    }
    return true;
}

int NevoNpuImplementor::AcceptInput(const NnetTensorList& inputs) {
    if (mInputTensors.empty()) {
        return kNnetFailed;
    }
    if (inputs.size() != mInputTensors.size()) {
        LOGW("input size error");
        return kNnetFailed;
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const auto& [source, bytes] = inputs[i];
        void* target = mApi.tensorData(mInputTensors[i]);
        if (target == nullptr) {
            LOGE("NEVO get input buffer failed");
            return kNnetFailed;
        }
        if (!source) {
            LOGE("Input buffer[0] is null");
            return kNnetNullInput;
        }
        const int size = mApi.tensorSize(mInputTensors[i]);
        if (int64_t{size} != bytes) {
            LOGE("NEVO check input tensor buffer failed, tensor size: %{public}d, parmSize: %{public}d", size,
                 static_cast<int>(bytes));
            return kNnetFailed;
        }
        std::memcpy(target, source.get(), bytes);
    }
    return kNnetOk;
}

int NevoNpuImplementor::RunNpu() {
    return mApi.runModel(mModelManager, mInputTensors.data(), static_cast<int>(mInputTensors.size()),
                         mOutputTensors.data(), static_cast<int>(mOutputTensors.size()), kNpuRunArgument,
                         mConfig.modelId.c_str());
}

int NevoNpuImplementor::GetOutput(NnetTensorList& outputs) {
    if (mOutputTensors.empty()) {
        LOGE("output tensor is nullptr");
        return kNnetFailed;
    }
    for (NEVO_TensorBuffer* tensor : mOutputTensors) {
        const void* data = mApi.tensorData(tensor);
        if (data == nullptr) {
            LOGE("NEVO get output buffer failed");
            return kNnetFailed;
        }
        const int size = mApi.tensorSize(tensor);
        if (size < 1) {
            LOGE("NEVO check output tensor buffer failed, tensor size: %{public}d", size);
            return kNnetFailed;
        }
        if (!AppendTensor(data, static_cast<size_t>(size), outputs)) {
            LOGE("Nnet data buffer allocation failure");
            return kNnetFailed;
        }
    }
    return kNnetOk;
}

void NevoNpuImplementor::UnloadNpu() {
    if (mModelManager == nullptr) {
        LOGW("Npu model is not created");
        return;
    }
    DestroyTensors(mInputTensors);
    DestroyTensors(mOutputTensors);
    if (mApi.unloadModel(mModelManager) != 0) {
        LOGE("npu unload model failed");
    }
    mApi.destroyManager(mModelManager);
    mModelManager = nullptr;
}

void NevoNpuImplementor::DestroyTensors(Tensors& tensors) const {
    for (NEVO_TensorBuffer* tensor : tensors) {
        mApi.destroyTensor(tensor);
    }
    tensors.clear();
}

}  // namespace AudioEngine::Speech::Utils
