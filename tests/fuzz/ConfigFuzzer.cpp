// The engine's configuration files as outside bytes: a keyword scenario's "wakeup_config.json" and its
// list of mistaken command words, then the same text as a parameter update.
#include <cstddef>
#include <cstdint>

#include <murmel/EngineTypes.h>

#include "FuzzInput.h"
#include "config/LocalAsrEngineParams.h"

using namespace AudioEngine::Speech::Asr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = MurmelFuzz::SplitInput(data, size, 2);
    MurmelFuzz::WriteInput(parts[0], "wakeup_config.json");
    MurmelFuzz::WriteInput(parts[1], "wakeup_config2.json");
    LocalAsrEngineParams params;
    if (params.LoadParams(SCENARIO_KWS_NORMAL, MurmelFuzz::InputFolder(), false)) {
        params.UpdateParams(SCENARIO_KWS_NORMAL, 1, MurmelFuzz::InputFolder(), false);
    }
    return 0;
}
