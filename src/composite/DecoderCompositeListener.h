#pragma once

#include <memory>
#include <string>

#include "config/AsrDecoderListener.h"
#include "support/MessageQueue.h"

namespace AudioEngine::Speech::Asr {

// What every child of a composite reports to: it only queues the report for the composite's thread,
// and never waits. A full queue drops the report, with a log.
class DecoderCompositeListener : public AsrDecoderListener {
public:
    // The hints of the children's threads go to `acceleration`, when there is one, and are dropped
    // otherwise.
    explicit DecoderCompositeListener(std::shared_ptr<Utils::MessageQueue> queue,
                                      std::shared_ptr<AsrDecoderListener> acceleration = nullptr);

    void Notify(int type, int first, int second, std::string text) override;
    void SetAcceleration(bool on) override;

private:
    const std::shared_ptr<Utils::MessageQueue> mQueue;
    const std::shared_ptr<AsrDecoderListener> mAcceleration;
};

}  // namespace AudioEngine::Speech::Asr
