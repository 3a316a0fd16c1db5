#pragma once

#include <string>

#include <murmel/EngineTypes.h>

namespace AudioEngine::Speech::Asr {

// How an engine talks to its host. The host implements it and hands it to AsrEngine::SetListener.
class AsrEngineListener {
public:
    virtual ~AsrEngineListener() = default;

    // Delivers one EngineEventType, which says what the other arguments mean.
    //
    // Called on the engine's own thread, one event at a time, with no lock held. It may call any operation of
    // the engine, and even destroy it. While it blocks, decoding goes on and later events wait.
    virtual void Notify(int event, int first, int second, const std::string& text) = 0;

    // Says that a decoder begins (true) or ends (false) heavy work, so that the host can raise the clock
    // rate.
    //
    // Called on a decoder's thread, possibly during a Notify. It must return at once and not call the engine.
    virtual void SetAcceleration(bool on) = 0;
};

}  // namespace AudioEngine::Speech::Asr
