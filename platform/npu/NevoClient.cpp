// A stand-in for the device's NPU client library. A tensor's four dimensions multiply to its bytes.
#include <memory>

#include "NpuCore.h"

#pragma GCC visibility push(default)
#include "compute/NevoApi.h"
#pragma GCC visibility pop

struct NEVO_ModelManager : NpuCore::Manager {};

struct NEVO_ModelBuffer : NpuCore::Handle {
    std::string name;
    std::string_view text;  // like the device's library, we do not copy it
};

struct NEVO_TensorBuffer : NpuCore::TensorHandle {
    using TensorHandle::TensorHandle;
};

namespace {

struct TensorInfo : NEVO_ModelTensorInfo, NpuCore::Handle {
    std::vector<uint32_t> shapes;
};

}  // namespace

NEVO_ModelManager* NEVO_ModelManager_create(void* /*listener*/) {
    return new NEVO_ModelManager;
}

int NEVO_ModelManager_loadFromModelDescriptions(NEVO_ModelManager* manager,
                                                const NEVO_ModelDescription* descriptions, int /*count*/) {
    return manager->LoadFile(descriptions->name, descriptions->path);
}

NEVO_ModelBuffer* NEVO_ModelBuffer_create_from_buffer(const char* name, void* data, uint32_t size,
                                                      int /*kind*/) {
    return new NEVO_ModelBuffer{{}, name, {static_cast<const char*>(data), size}};
}

int NEVO_ModelManager_loadFromModelBuffers(NEVO_ModelManager* manager, NEVO_ModelBuffer** buffers,
                                           int /*count*/) {
    return manager->Load(buffers[0]->name, buffers[0]->text);
}

void NEVO_ModelBuffer_destroy(NEVO_ModelBuffer* buffer) {
    delete buffer;
}

NEVO_ModelTensorInfo* NEVO_ModelManager_getModelTensorInfo(NEVO_ModelManager* manager, const char* name) {
    auto info = std::make_unique<TensorInfo>();
    std::vector<uint32_t> sizes;
    if (!manager->TensorSizes(name, sizes, info->inputCount)) {
        return nullptr;
    }
    for (const uint32_t size : sizes) {
        info->shapes.insert(info->shapes.end(), {1, 1, 1, size});
    }
    info->outputCount = static_cast<int>(sizes.size()) - info->inputCount;
    info->inputShapes = info->shapes.data();
    info->outputShapes = info->inputShapes + size_t{kNevoTensorRank} * info->inputCount;
    return info.release();
}

void NEVO_ModelManager_releaseModelTensorInfo(NEVO_ModelTensorInfo* info) {
    delete static_cast<TensorInfo*>(info);
}

NEVO_TensorBuffer* NEVO_TensorBuffer_create(uint32_t n, uint32_t c, uint32_t h, uint32_t w) {
    const size_t bytes = size_t{n} * c * h * w;
    return bytes > 0 ? new NEVO_TensorBuffer(bytes) : nullptr;
}

void* NEVO_TensorBuffer_getRawBuffer(NEVO_TensorBuffer* tensor) {
    return tensor->tensor.Data();
}

int32_t NEVO_TensorBuffer_getBufferSize(NEVO_TensorBuffer* tensor) {
    return static_cast<int32_t>(tensor->tensor.Size());
}

void NEVO_TensorBuffer_destroy(NEVO_TensorBuffer* tensor) {
    delete tensor;
}

int NEVO_ModelManager_runModel(NEVO_ModelManager* manager, NEVO_TensorBuffer** inputs, int inputCount,
                               NEVO_TensorBuffer** outputs, int outputCount, int /*argument*/,
                               const char* name) {
    return manager->Run(name, inputs, inputCount, outputs, outputCount);
}

int NEVO_ModelManager_unloadModel(NEVO_ModelManager* manager) {
    return manager->Unload();
}

void NEVO_ModelManager_destroy(NEVO_ModelManager* manager) {
    delete manager;
}
