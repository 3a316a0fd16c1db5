// The groups into which the scenarios fall. ScenarioType itself is public.
#pragma once

#include <murmel/EngineTypes.h>

namespace AudioEngine::Speech::Asr {

// Enrolment and keyword spotting: configured by the keyword parameter file instead of "config.json".
constexpr bool IsKwsScenario(int scenario) {
    return scenario == SCENARIO_KWS_ENROLL ||
           (scenario >= SCENARIO_KWS_NORMAL && scenario <= SCENARIO_WHISPER);
}

// Run by the multi-channel composite.
constexpr bool IsCdcScenario(int scenario) {
    return scenario == SCENARIO_KWS_CDC || scenario == SCENARIO_KWS_CDC_HOTWORD ||
           scenario == SCENARIO_KWS_CDC_PHONE;
}

constexpr bool IsLvcsrScenario(int scenario) {
    return scenario == SCENARIO_LVCSR || scenario == SCENARIO_LVCSR_LONG_VOICE ||
           (scenario >= SCENARIO_LVCSR_DOMAIN_FIRST && scenario <= SCENARIO_LVCSR_DOMAIN_LAST);
}

constexpr bool IsValidScenario(int scenario) {
    return scenario == SCENARIO_INCOMING_CALL || scenario == SCENARIO_CALL_HANDLING ||
           IsKwsScenario(scenario) || IsLvcsrScenario(scenario);
}

}  // namespace AudioEngine::Speech::Asr
