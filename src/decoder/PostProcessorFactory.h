#pragma once

#include <memory>

namespace AudioEngine::Speech::Asr {

class PostProcessor;

// Chooses the post-processor of a scenario. Defined beside the classes that it makes, in src/kws.
// Each function gives an empty pointer, and logs why, when the scenario has none.
class PostProcessorFactory {
public:
    static std::shared_ptr<PostProcessor> CreatePostProcessor(int scenario);

private:
    static std::shared_ptr<PostProcessor> CreateNnet2PostProcessor(int scenario);
};

}  // namespace AudioEngine::Speech::Asr
