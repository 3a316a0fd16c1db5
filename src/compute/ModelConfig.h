#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compute/ComputerConfig.h"

namespace AudioEngine::Speech::Asr {

// Describes one neural model to Inference. Whether the sizes count elements or bytes is up to the decoder
// that owns the model; Inference does not read them.
struct ModelConfig {
    std::string modelPath;
    std::vector<unsigned> inputSizes;
    std::vector<unsigned> outputSizes;
    std::vector<unsigned> cacheSizes;             // the tensors carried from one run to the next
    std::vector<unsigned> cacheType;              // one entry for each cache
    std::vector<std::vector<unsigned>> cacheMap;  // one shape for each cache
    int32_t computeType = Utils::NNET_COMPUTE_NPU;
    int32_t initType = 0;  // as ComputerConfig::initType
    bool computeAsyn = true;
    bool cacheInTail = true;  // the caches follow the real outputs, instead of leading them
    unsigned modelBatchNum = 0;
    std::string modelId;
    std::vector<std::string> inputTensorNames;
    std::vector<std::string> outputTensorNames;
    Utils::NnetDecryptConfig decryptConfig;
};

}  // namespace AudioEngine::Speech::Asr
