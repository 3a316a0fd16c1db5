#pragma once

#include <memory>
#include <vector>

#include "compute/DeviceLibrary.h"
#include "compute/INpuImplementor.h"
#include "compute/NevoApi.h"

namespace AudioEngine::Speech::Utils {

// The NPU back end over the device's own client library, whose path is fixed when we are built. It is the
// only back end that can load a model from memory, and therefore an encrypted one.
class NevoNpuImplementor : public INpuImplementor {
public:
    explicit NevoNpuImplementor(const ComputerConfig& config) : mConfig(config) {}

    int LoadLibrary() override;
    int LoadNpu() override;
    int AcceptInput(const NnetTensorList& inputs) override;
    int RunNpu() override;
    int GetOutput(NnetTensorList& outputs) override;
    void UnloadNpu() override;
    void UnloadLibrary() override;

private:
    using Tensors = std::vector<NEVO_TensorBuffer*>;

    struct EntryPoints {
        decltype(&NEVO_ModelManager_create) createManager;
        decltype(&NEVO_ModelManager_loadFromModelDescriptions) loadFromDescriptions;
        decltype(&NEVO_ModelBuffer_create_from_buffer) createModelBuffer;
        decltype(&NEVO_ModelManager_loadFromModelBuffers) loadFromBuffers;
        decltype(&NEVO_TensorBuffer_getRawBuffer) tensorData;
        decltype(&NEVO_TensorBuffer_getBufferSize) tensorSize;
        decltype(&NEVO_ModelManager_runModel) runModel;
        decltype(&NEVO_TensorBuffer_destroy) destroyTensor;
        decltype(&NEVO_ModelManager_unloadModel) unloadModel;
        decltype(&NEVO_ModelManager_destroy) destroyManager;
        decltype(&NEVO_ModelBuffer_destroy) destroyModelBuffer;
        decltype(&NEVO_ModelManager_getModelTensorInfo) getTensorInfo;
        decltype(&NEVO_TensorBuffer_create) createTensor;
        decltype(&NEVO_ModelManager_releaseModelTensorInfo) releaseTensorInfo;
    };

    bool LoadLibFunction();
    bool CreateModelMgr();
    bool LoadModel();
    bool LoadModelFromMem();
    std::shared_ptr<char> DecryptModelToMem(unsigned& size) const;
    std::shared_ptr<char> ReadModelToMem(unsigned& size) const;
    bool CreateBuffer();
    bool CreateTensors(const uint32_t* shapes, int count, Tensors& tensors) const;
    void DestroyTensors(Tensors& tensors) const;

    const ComputerConfig mConfig;
    DeviceLibrary mLibrary;
    EntryPoints mApi{};
    NEVO_ModelManager* mModelManager = nullptr;  // null while no model is loaded
    Tensors mInputTensors;                       // only tensors that were really created
    Tensors mOutputTensors;
};

}  // namespace AudioEngine::Speech::Utils
