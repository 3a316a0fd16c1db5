#pragma once

#include <cstddef>

namespace AudioEngine::Speech::Asr {

// The engines of the process that are recognizing, of which there may be kCapacity. Thread-safe.
class EngineRegistry {
public:
    static constexpr size_t kCapacity = 5;

    // Enters the engine. Returns false, and logs it, when the registry is full.
    static bool Enter(const void* engine);

    // Removes the engine, if it is there.
    static void Erase(const void* engine);
};

}  // namespace AudioEngine::Speech::Asr
