#pragma once

#include <string>

#include "config/AsrDecoderListener.h"

namespace AudioEngine::Speech::Asr {

class LocalAsrEngine;

// What the engine's top-level decoder reports to. Notifications become messages of the engine queue;
// acceleration hints go straight to the host. The engine outlives its decoder, and so this listener's use.
class LocalAsrDecoderListener : public AsrDecoderListener {
public:
    explicit LocalAsrDecoderListener(LocalAsrEngine* engine) : mEngine(engine) {}

    void Notify(int type, int first, int second, std::string text) override;
    void SetAcceleration(bool on) override;

private:
    LocalAsrEngine* const mEngine;  // not owned
};

}  // namespace AudioEngine::Speech::Asr
