// What we rely on of the device's NPU client library. The library fixes these layouts and signatures.
#pragma once

#include <cstdint>

struct NEVO_ModelManager;
struct NEVO_ModelBuffer;
struct NEVO_TensorBuffer;

// The library wants the fields after the path exactly as they are set here.
struct NEVO_ModelDescription {
    const char* name = nullptr;
    const char* path = nullptr;
    uint64_t reserved0 = 0;
    const char* reserved1 = "";
    const char* reserved2 = "";
    uint64_t reserved3 = 0;
    const char* reserved4 = "";
    int32_t options[4] = {1, 1, 3, 0};
};
static_assert(sizeof(void*) != 8 || sizeof(NEVO_ModelDescription) == 72);

constexpr int kNevoTensorRank = 4;

struct NEVO_ModelTensorInfo {
    int32_t inputCount;
    int32_t outputCount;
    const uint32_t* inputShapes;  // kNevoTensorRank dimensions for each tensor
    const uint32_t* outputShapes;
};

// Never linked against: the declarations only give the types of what is looked up at run time.
extern "C" {
NEVO_ModelManager* NEVO_ModelManager_create(void* listener);
int NEVO_ModelManager_loadFromModelDescriptions(NEVO_ModelManager* manager,
                                                const NEVO_ModelDescription* descriptions, int count);
NEVO_ModelBuffer* NEVO_ModelBuffer_create_from_buffer(const char* name, void* data, uint32_t size, int kind);
int NEVO_ModelManager_loadFromModelBuffers(NEVO_ModelManager* manager, NEVO_ModelBuffer** buffers, int count);
void* NEVO_TensorBuffer_getRawBuffer(NEVO_TensorBuffer* tensor);
int32_t NEVO_TensorBuffer_getBufferSize(NEVO_TensorBuffer* tensor);
int NEVO_ModelManager_runModel(NEVO_ModelManager* manager, NEVO_TensorBuffer** inputs, int inputCount,
                               NEVO_TensorBuffer** outputs, int outputCount, int argument, const char* name);
void NEVO_TensorBuffer_destroy(NEVO_TensorBuffer* tensor);
int NEVO_ModelManager_unloadModel(NEVO_ModelManager* manager);
void NEVO_ModelManager_destroy(NEVO_ModelManager* manager);
void NEVO_ModelBuffer_destroy(NEVO_ModelBuffer* buffer);
NEVO_ModelTensorInfo* NEVO_ModelManager_getModelTensorInfo(NEVO_ModelManager* manager, const char* name);
NEVO_TensorBuffer* NEVO_TensorBuffer_create(uint32_t n, uint32_t c, uint32_t h, uint32_t w);
void NEVO_ModelManager_releaseModelTensorInfo(NEVO_ModelTensorInfo* info);
}
