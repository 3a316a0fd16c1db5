/*
 * Limits how many engines recognize at once by keeping their addresses in one set for the process,
 * guarded by one mutex. The addresses are compared and never followed.
 */
#include "engine/EngineRegistry.h"

#include <mutex>
#include <set>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "LocalAsrEngine";

// Built on first use, so it is ready even for a call made during static initialisation.
std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<const void*>& Engines() {
    static std::set<const void*> engines;
    return engines;
}

}  // namespace

bool EngineRegistry::Enter(const void* engine) {
    const std::lock_guard lock(RegistryMutex());
    std::set<const void*>& engines = Engines();
    // An engine that is already entered succeeds again even when the set is full: with five
    // entered, any of them may repeat the call, but a sixth is refused.
    if (engines.count(engine) == 0 && engines.size() >= kCapacity) {
        LOGE("instance num %{public}lu is full", static_cast<unsigned long>(engines.size()));
        return false;
    }
    engines.insert(engine);
    return true;
}

void EngineRegistry::Erase(const void* engine) {
    const std::lock_guard lock(RegistryMutex());
    Engines().erase(engine);
}

}  // namespace AudioEngine::Speech::Asr
