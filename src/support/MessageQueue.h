#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "support/Message.h"

namespace AudioEngine::Speech::Utils {

// A bounded first-in, first-out queue that never makes a sender wait. Thread-safe.
class MessageQueue {
public:
    explicit MessageQueue(uint32_t capacity) : mCapacity(capacity) {}

    // Returns false, and drops the message, if it is null or the queue is full.
    bool SendMsg(std::shared_ptr<Message> message);

    // For the few messages that somebody waits for, such as a request to quit: queues the message
    // even beyond the capacity. Returns false only for a null message or without memory.
    bool SendVitalMsg(std::shared_ptr<Message> message);

    // Waits for the oldest message. Never null.
    std::shared_ptr<Message> ReceiveMsg();

private:
    bool Append(std::shared_ptr<Message> message, size_t limit);

    const uint32_t mCapacity;
    std::mutex mMutex;
    std::condition_variable mCond;
    std::deque<std::shared_ptr<Message>> mQueue;
};

}  // namespace AudioEngine::Speech::Utils
