#pragma once

#include <memory>

#include "compute/INnetComputer.h"

namespace AudioEngine::Speech::Asr {

// Makes the network computers. Any thread.
class AsrNnetComputerFactory {
public:
    // Empty for a type that has no computer, and when every NPU computer of the process is taken.
    static std::shared_ptr<Utils::INnetComputer> CreateAsrNnetComputer(Utils::NnetComputeType type);
};

}  // namespace AudioEngine::Speech::Asr
