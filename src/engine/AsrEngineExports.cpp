// The library's front door.
#include <new>

#include <murmel/AsrEngine.h>

#include "engine/LocalAsrEngine.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "LocalAsrEngine";
constexpr int kInterfaceVersion = 1;
}  // namespace

extern "C" {

MURMEL_API AsrEngine* CreateAsrEngine() {
    LOGI("CreateAsrEngine");
    // A shortage of memory gives the host a null pointer, and no exception crosses the C
    // interface.
    return new (std::nothrow) LocalAsrEngine();
}

MURMEL_API int GetAsrEngineVer() {
    LOGI("GetAsrEngineVer");
    return kInterfaceVersion;
}

MURMEL_API void DestroyAsrEngine(AsrEngine* engine) {
    LOGI("DestroyAsrEngine");
    // LocalAsrEngine::Delete can put the deletion off when called from inside one of the engine's
    // callbacks, which a plain delete would not do. A null engine fails the cast and reaches
    // delete, which ignores it.
    if (auto* local = dynamic_cast<LocalAsrEngine*>(engine); local != nullptr) {
        LocalAsrEngine::Delete(local);
    } else {
        delete engine;
    }
}
}

}  // namespace AudioEngine::Speech::Asr
