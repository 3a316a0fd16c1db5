#include "decoder/PostProcessorFactory.h"

#include "decoder/PostProcessor.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "PostProcessorFactory";
}  // namespace

// No scenario has a post-processor yet.
std::shared_ptr<PostProcessor> PostProcessorFactory::CreatePostProcessor(int scenario) {
    return CreateNnet2PostProcessor(scenario);
}

std::shared_ptr<PostProcessor> PostProcessorFactory::CreateNnet2PostProcessor(int scenario) {
    LOGE("unknown scenario %{public}d, no post processor", scenario);
    return nullptr;
}

}  // namespace AudioEngine::Speech::Asr
