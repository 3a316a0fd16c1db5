/*
 * Turns a child's report into a message on the composite's queue, and passes acceleration hints
 * straight on, on the calling thread.
 */
#include "composite/DecoderCompositeListener.h"

#include <utility>

#include "support/Message.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {

DecoderCompositeListener::DecoderCompositeListener(std::shared_ptr<Utils::MessageQueue> queue,
                                                   std::shared_ptr<AsrDecoderListener> acceleration)
    : mQueue(std::move(queue)), mAcceleration(std::move(acceleration)) {}

void DecoderCompositeListener::Notify(int type, int first, int second, std::string text) {
    auto message =
        MakeSharedNoThrow<Utils::Message>(static_cast<uint32_t>(type), first, second, std::move(text));
    // Without a queue or memory for the message the report is dropped without a log, and the child
    // goes on.
    if (mQueue != nullptr && message != nullptr) {
        mQueue->SendMsg(std::move(message));
    }
}

void DecoderCompositeListener::SetAcceleration(bool on) {
    if (mAcceleration != nullptr) {
        mAcceleration->SetAcceleration(on);
    }
}

}  // namespace AudioEngine::Speech::Asr
