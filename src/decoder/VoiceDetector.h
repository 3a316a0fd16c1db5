#pragma once

#include <memory>

#include "support/SampleBuffer.h"

namespace AudioEngine::Speech::Asr {

class LocalAsrEngineParams;

// Tells a decoder, buffer by buffer, whether the audio carries voice. The children of a composite
// share one detector, so Detect() may run on several decode threads at once.
class VoiceDetector {
public:
    virtual ~VoiceDetector() = default;

    // Called before each recognition. False fails the start.
    virtual bool Init(std::shared_ptr<LocalAsrEngineParams> params) = 0;

    // True means voice. `measure` receives the level on which the answer rests.
    virtual bool Detect(const Utils::SampleBuffer* buffer, float& measure) = 0;

    // Called after each recognition, and also without an Init() before it.
    virtual void Release() = 0;
};

}  // namespace AudioEngine::Speech::Asr
