#pragma once

namespace AudioEngine::Speech::Utils {

class MemoryOptimizer {
public:
    // Gives the free memory that the allocator has cached back to the system.
    static void ForcePurgeThreadCache();
};

}  // namespace AudioEngine::Speech::Utils
