#pragma once

#include <memory>

namespace AudioEngine::Speech::Asr {

class LocalAsrEngineParams;

// What a decoder loads when a recognition starts and drops when it ends: models, graphs and their
// tables. It is loaded and unloaded while no decode thread runs, and the children of a composite
// may share one for reading.
class DecoderResource {
public:
    virtual ~DecoderResource() = default;

    // False, with the reason logged, when a file is missing or unusable.
    virtual bool LoadResource(const std::shared_ptr<LocalAsrEngineParams>& params) = 0;
    virtual void UnloadResource() = 0;

    // Swaps in another graph between two chunks, on the decode thread of the resource's only user.
    // On failure the old graph stays.
    virtual void ReloadFstResource() {}
};

}  // namespace AudioEngine::Speech::Asr
