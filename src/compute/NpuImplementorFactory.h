#pragma once

#include <memory>

#include "compute/INpuImplementor.h"

namespace AudioEngine::Speech::Utils {

// Makes the NPU back ends. Any thread.
class NpuImplementorFactory {
public:
    // Empty for an unknown ComputerConfig::npuImplementorType.
    static std::shared_ptr<INpuImplementor> CreateNpuImplementor(const ComputerConfig& config);
};

}  // namespace AudioEngine::Speech::Utils
