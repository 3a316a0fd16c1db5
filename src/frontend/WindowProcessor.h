#pragma once

#include <vector>

#include "frontend/FeatureOptions.h"

namespace AudioEngine::Speech::Asr {

// Tapers a frame with a periodic Hann or Hamming window and fills it up with zeros. Failures are logged.
class WindowProcessor {
public:
    explicit WindowProcessor(WindowOptions options) : mOptions(std::move(options)) {}

    // False for an unknown window type.
    bool Init();

    // Turns windowSize values into outputSize values.
    bool Compute(const std::vector<float>& in, std::vector<float>& out) const;

private:
    WindowOptions mOptions;
    std::vector<float> mWindow;
    bool mInited = false;
};

}  // namespace AudioEngine::Speech::Asr
