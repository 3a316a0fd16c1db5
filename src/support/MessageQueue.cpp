/*
 * Passes messages between threads through one deque under one mutex. Both ways to send share
 * Append and differ only in the limit they give it; ReceiveMsg sleeps on the condition until a
 * message is there.
 */
#include "support/MessageQueue.h"

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "MessageQueue";

}  // namespace

bool MessageQueue::SendMsg(std::shared_ptr<Message> message) {
    return Append(std::move(message), mCapacity);
}

// These messages count towards the size too: with capacity 4 and 5 queued, SendMsg refuses until
// two are received.
bool MessageQueue::SendVitalMsg(std::shared_ptr<Message> message) {
    return Append(std::move(message), SIZE_MAX);
}

bool MessageQueue::Append(std::shared_ptr<Message> message, size_t limit) {
    std::lock_guard lock(mMutex);
    if (!message || mQueue.size() >= limit) {
        LOGW("send message failed, msg queue full(qsize %{public}d)", static_cast<int>(mQueue.size()));
        return false;
    }
    try {
        mQueue.push_back(std::move(message));
    } catch (const std::exception&) {
        LOGE("messagequeue push, length error");
        return false;
    }
    // Under the lock, since the receiver may destroy the queue as soon as it has this message.
    mCond.notify_one();
    return true;
}

std::shared_ptr<Message> MessageQueue::ReceiveMsg() {
    std::unique_lock lock(mMutex);
    // The predicate covers spurious wakeups and messages queued before the wait began.
    mCond.wait(lock, [this] { return !mQueue.empty(); });
    std::shared_ptr<Message> message = std::move(mQueue.front());
    mQueue.pop_front();
    return message;
}

}  // namespace AudioEngine::Speech::Utils
