// A stand-in for the second vendor's NPU library.
#include <memory>

#include "NpuCore.h"

#pragma GCC visibility push(default)
#include "compute/ThirdNpuApi.h"
#pragma GCC visibility pop

namespace ThirdNpu {

struct ModelManager : NpuCore::Manager {};

struct TensorBuffer : NpuCore::TensorHandle {
    using TensorHandle::TensorHandle;
};

struct TensorDescriptor {
    uint32_t bytes;
};

namespace {

struct TensorInfo : ModelTensorInfo, NpuCore::Handle {
    std::vector<TensorDescriptor> descriptors;
    std::vector<TensorDescriptor*> pointers;
};

}  // namespace

ModelManager* CreateModelManager() {
    return new ModelManager;
}

int LoadModelFromModelDescriptions(ModelManager* manager, const ModelDescription* descriptions,
                                   int /*count*/) {
    return manager->LoadFile(descriptions->name, descriptions->path);
}

ModelTensorInfo* GetModelTensorInfo(ModelManager* manager, const char* name) {
    auto info = std::make_unique<TensorInfo>();
    std::vector<uint32_t> sizes;
    if (!manager->TensorSizes(name, sizes, info->inputCount)) {
        return nullptr;
    }
    info->descriptors.reserve(sizes.size());
    for (const uint32_t size : sizes) {
        info->pointers.push_back(&info->descriptors.emplace_back(TensorDescriptor{size}));
    }
    info->outputCount = static_cast<int>(sizes.size()) - info->inputCount;
    info->inputDescs = info->pointers.data();
    info->outputDescs = info->inputDescs + info->inputCount;
    return info.release();
}

void ReleaseModelTensorInfo(ModelTensorInfo* info) {
    delete static_cast<TensorInfo*>(info);
}

TensorBuffer* CreateTensorBuffer(TensorDescriptor* descriptor) {
    return descriptor->bytes > 0 ? new TensorBuffer(descriptor->bytes) : nullptr;
}

void* GetRawBuffer(TensorBuffer* tensor) {
    return tensor->tensor.Data();
}

int32_t GetBufferSize(TensorBuffer* tensor) {
    return static_cast<int32_t>(tensor->tensor.Size());
}

void DestroyTensorBuffer(TensorBuffer* tensor) {
    delete tensor;
}

int RunModel(ModelManager* manager, TensorBuffer** inputs, int inputCount, TensorBuffer** outputs,
             int outputCount, int /*argument*/, const char* name) {
    return manager->Run(name, inputs, inputCount, outputs, outputCount);
}

int UnloadModel(ModelManager* manager) {
    return manager->Unload();
}

void DestroyModelManager(ModelManager* manager) {
    delete manager;
}

}  // namespace ThirdNpu
