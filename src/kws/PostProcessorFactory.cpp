#include "decoder/PostProcessorFactory.h"

#include <murmel/EngineTypes.h>

#include "config/ScenarioType.h"
#include "kws/IncomingCallPostProcessor.h"
#include "kws/KwsCompositePostProcessor.h"
#include "kws/KwsPostProcessor.h"
#include "kws/PellixPostProcessor.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "AsrConstants";

using Maker = std::shared_ptr<PostProcessor> (*)();

template <typename T>
std::shared_ptr<PostProcessor> Make() {
    return MakeSharedNoThrow<T>();
}

struct ScenarioPostProcessor {
    int scenario;
    Maker make;
};

// Scenarios 404 and 409 are keyword scenarios without names of their own.
constexpr ScenarioPostProcessor kNnet2PostProcessors[] = {
    {SCENARIO_INCOMING_CALL, Make<IncomingCallPostProcessor>},
    {SCENARIO_CALL_HANDLING, Make<PellixPostProcessor>},
    {SCENARIO_KWS_ENROLL, Make<KwsPostProcessor>},
    {SCENARIO_KWS_NORMAL, Make<KwsPostProcessor>},
    {SCENARIO_KWS_DRV, Make<KwsPostProcessor>},
    {SCENARIO_KWS_PCOFFICE, Make<KwsPostProcessor>},
    {404, Make<KwsPostProcessor>},
    {SCENARIO_KWS_AEC, Make<KwsPostProcessor>},
    {409, Make<KwsPostProcessor>},
    {SCENARIO_WHISPER, Make<KwsPostProcessor>},
    {SCENARIO_KWS_CDC, Make<KwsCompositePostProcessor>},
    {SCENARIO_KWS_CDC_HOTWORD, Make<KwsCompositePostProcessor>},
    {SCENARIO_KWS_CDC_PHONE, Make<KwsCompositePostProcessor>},
};

// The large-vocabulary scenarios have no post-processor.
std::shared_ptr<PostProcessor> CreateNnet3PostProcessor(int scenario) {
    LOGE("unknown scenario type %{public}d", scenario);
    return nullptr;
}

}  // namespace

std::shared_ptr<PostProcessor> PostProcessorFactory::CreatePostProcessor(int scenario) {
    std::shared_ptr<PostProcessor> processor =
        IsLvcsrScenario(scenario) ? CreateNnet3PostProcessor(scenario) : CreateNnet2PostProcessor(scenario);
    if (processor) {
        processor->SetScenario(static_cast<unsigned>(scenario));
    }
    return processor;
}

std::shared_ptr<PostProcessor> PostProcessorFactory::CreateNnet2PostProcessor(int scenario) {
    for (const ScenarioPostProcessor& row : kNnet2PostProcessors) {
        if (row.scenario == scenario) {
            return row.make();
        }
    }
    LOGE("unknown scenario type %{public}d", scenario);
    return nullptr;
}

}  // namespace AudioEngine::Speech::Asr
