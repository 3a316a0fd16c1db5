// The wake-word network's model file as outside bytes, loaded in each decoding mode.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "compute/GruCpuComputer.h"

using namespace AudioEngine::Speech::Utils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ComputerConfig config;
    config.modelPath = MurmelFuzz::WriteInput(data, size, "gru.bin");
    config.decodeMode = size > 0 && (data[0] & 1) != 0 ? NNET_DECODE_STREAM : NNET_DECODE_WINDOW;
    GruCpuComputer computer;
    computer.Init(config);
    return 0;
}
