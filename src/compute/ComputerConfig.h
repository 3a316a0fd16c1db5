// The settings of one network computer. Plain records; a computer keeps its own copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace AudioEngine::Speech::Utils {

// The kinds of computer. Configuration files may hold any other number, which makes no computer.
enum NnetComputeType : int32_t {
    NNET_COMPUTE_NPU = 0,
    NNET_COMPUTE_NONE = 1,
    NNET_COMPUTE_GRU_CPU = 3,
};

enum NpuImplementorType : int32_t {
    NPU_IMPLEMENTOR_NEVO = 0,   // the device's own NPU client library
    NPU_IMPLEMENTOR_THIRD = 1,  // the library at ComputerConfig::npuLibraryPath
};

// How the GRU computer is driven. Any other value acts as NNET_DECODE_STREAM.
enum NnetDecodeMode : uint64_t {
    NNET_DECODE_WINDOW = 0,             // 99 frames a call; the computer keeps the hidden state
    NNET_DECODE_STREAM = 1,             // 5 frames a call; the caller carries the hidden state
    NNET_DECODE_STREAM_NORMALIZED = 2,  // the same, scoring with unit-length state and output weights
};

// The outcome of one timed NPU load or run.
struct NnetComputeRstInfo {
    int32_t elapsedMs = 0;  // set only when the time-out was exceeded
    int32_t ret = 0;        // the back end's own code
    int32_t status = 0;     // kNnetOk, kNnetFailed or kNnetTimeout
};

// The callbacks give the plain model and its length, or an empty pointer.
struct NnetDecryptConfig {
    bool enable = false;
    std::function<std::shared_ptr<char>(const std::vector<unsigned char>& data, unsigned& length)>
        decryptBuffer;
    std::function<std::shared_ptr<char>(const std::string& path, unsigned& length)> decryptFile;
};

struct ComputerConfig {
    std::string modelPath;
    std::string modelId;       // the model's name inside the NPU runtime
    int32_t initType = 0;      // 0: the runtime reads the file; otherwise we read or decrypt it into memory
    bool loadAsyn = false;     // load on the computer's own thread, so that the caller can time out
    bool computeAsyn = false;  // the same for runs
    std::vector<std::string> inputTensorNames;
    std::vector<std::string> outputTensorNames;
    int32_t npuImplementorType = NPU_IMPLEMENTOR_NEVO;
    std::string npuLibraryPath;
    std::function<void(const NnetComputeRstInfo&)> resultCallback;  // may be empty
    NnetDecodeMode decodeMode = NNET_DECODE_WINDOW;
    NnetDecryptConfig decryptConfig;
};

}  // namespace AudioEngine::Speech::Utils
