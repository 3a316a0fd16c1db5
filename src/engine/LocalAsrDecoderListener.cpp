/*
 * Hands the decoder's reports to the engine, which queues notifications for its own thread but
 * passes acceleration hints on within the caller's thread.
 */
#include "engine/LocalAsrDecoderListener.h"

#include <utility>

#include "engine/LocalAsrEngine.h"

namespace AudioEngine::Speech::Asr {

void LocalAsrDecoderListener::Notify(int type, int first, int second, std::string text) {
    mEngine->PostDecoderMessage(type, first, second, std::move(text));
}

void LocalAsrDecoderListener::SetAcceleration(bool on) {
    mEngine->ForwardAcceleration(on);
}

}  // namespace AudioEngine::Speech::Asr
