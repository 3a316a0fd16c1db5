// What we rely on of the second vendor's NPU library. The library fixes these layouts and signatures.
#pragma once

#include <cstdint>

namespace ThirdNpu {

struct ModelManager;
struct TensorBuffer;
struct TensorDescriptor;

struct ModelDescription {
    const char* name;
    const char* path;
};

struct ModelTensorInfo {
    int32_t inputCount;
    TensorDescriptor** inputDescs;
    int32_t outputCount;
    TensorDescriptor** outputDescs;
};

// Never linked against: the declarations only give the types of what is looked up at run time.
extern "C" {
ModelManager* CreateModelManager();
int LoadModelFromModelDescriptions(ModelManager* manager, const ModelDescription* descriptions, int count);
ModelTensorInfo* GetModelTensorInfo(ModelManager* manager, const char* name);
TensorBuffer* CreateTensorBuffer(TensorDescriptor* descriptor);
void* GetRawBuffer(TensorBuffer* tensor);
int32_t GetBufferSize(TensorBuffer* tensor);
int RunModel(ModelManager* manager, TensorBuffer** inputs, int inputCount, TensorBuffer** outputs,
             int outputCount, int argument, const char* name);
void ReleaseModelTensorInfo(ModelTensorInfo* info);
void DestroyTensorBuffer(TensorBuffer* tensor);
int UnloadModel(ModelManager* manager);
void DestroyModelManager(ModelManager* manager);
}

}  // namespace ThirdNpu
