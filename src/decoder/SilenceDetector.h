#pragma once

#include <memory>

#include "decoder/VoiceDetector.h"

namespace AudioEngine::Speech::Asr {

// Calls a buffer voice when the variance of its samples reaches the configured
// "voice_variance_thres_". Init() belongs to the engine's thread; Detect() keeps no state, so any
// number of decode threads may call it at once.
class SilenceDetector : public VoiceDetector {
public:
    bool Init(std::shared_ptr<LocalAsrEngineParams> params) override;

    // Also voice for a missing buffer, whose measure is left alone, and for a measure that is not a
    // number.
    bool Detect(const Utils::SampleBuffer* buffer, float& measure) override;
    void Release() override {}

    // The population variance, summed in single precision and in order, as the threshold expects.
    static float CalcVariance(const short* samples, int count);

private:
    float mThreshold = 0;
};

}  // namespace AudioEngine::Speech::Asr
