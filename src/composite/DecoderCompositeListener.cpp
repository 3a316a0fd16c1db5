#include "composite/DecoderCompositeListener.h"

#include <utility>

#include "support/Message.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {

DecoderCompositeListener::DecoderCompositeListener(std::shared_ptr<Utils::MessageQueue> queue)
    : mQueue(std::move(queue)) {}

void DecoderCompositeListener::Notify(int type, int first, int second, std::string text) {
    auto message =
        MakeSharedNoThrow<Utils::Message>(static_cast<uint32_t>(type), first, second, std::move(text));
    if (mQueue != nullptr && message != nullptr) {
        mQueue->SendMsg(std::move(message));
    }
}

}  // namespace AudioEngine::Speech::Asr
