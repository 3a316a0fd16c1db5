#pragma once

#include <memory>

#include "compute/NpuNnetComputer.h"

namespace AudioEngine::Speech::Asr {

// The process-wide pool of NPU computers, which all engines share. Any thread.
class AsrNnetComputerClient {
public:
    // A new computer, which holds its slot of the pool until its UnInit. Empty when no slot is free.
    static std::shared_ptr<Utils::NpuNnetComputer> AllocInst();
};

}  // namespace AudioEngine::Speech::Asr
