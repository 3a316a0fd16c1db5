#pragma once

#include <vector>

#include "compute/DeviceLibrary.h"
#include "compute/INpuImplementor.h"
#include "compute/ThirdNpuApi.h"

namespace AudioEngine::Speech::Utils {

// The NPU back end over the second vendor's library, at ComputerConfig::npuLibraryPath. That library always
// reads the model file itself, so the model cannot be an encrypted one.
class ThirdNpuImplementor : public INpuImplementor {
public:
    explicit ThirdNpuImplementor(const ComputerConfig& config) : mConfig(config) {}

    int LoadLibrary() override;
    int LoadNpu() override;
    int AcceptInput(const NnetTensorList& inputs) override;
    int RunNpu() override;
    int GetOutput(NnetTensorList& outputs) override;
    void UnloadNpu() override;
    void UnloadLibrary() override;

private:
    using Tensors = std::vector<ThirdNpu::TensorBuffer*>;

    struct EntryPoints {
        decltype(&ThirdNpu::CreateModelManager) createManager;
        decltype(&ThirdNpu::LoadModelFromModelDescriptions) loadFromDescriptions;
        decltype(&ThirdNpu::GetModelTensorInfo) getTensorInfo;
        decltype(&ThirdNpu::CreateTensorBuffer) createTensor;
        decltype(&ThirdNpu::GetRawBuffer) tensorData;
        decltype(&ThirdNpu::GetBufferSize) tensorSize;
        decltype(&ThirdNpu::RunModel) runModel;
        decltype(&ThirdNpu::ReleaseModelTensorInfo) releaseTensorInfo;
        decltype(&ThirdNpu::DestroyTensorBuffer) destroyTensor;
        decltype(&ThirdNpu::UnloadModel) unloadModel;
        decltype(&ThirdNpu::DestroyModelManager) destroyManager;
    };

    bool LoadLibFunction();
    bool CreateModelMgr();
    bool LoadModel();
    bool CreateBuffer();
    bool CreateTensors(ThirdNpu::TensorDescriptor** descriptors, int count, Tensors& tensors) const;
    void ReleaseTensorBuffer();

    const ComputerConfig mConfig;
    DeviceLibrary mLibrary;
    EntryPoints mApi{};
    ThirdNpu::ModelManager* mModelManager = nullptr;  // null while no model is loaded
    Tensors mInputTensors;                            // only tensors that were really created
    Tensors mOutputTensors;
};

}  // namespace AudioEngine::Speech::Utils
