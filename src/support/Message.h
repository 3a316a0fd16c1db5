#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace AudioEngine::Speech::Utils {

// Lets a sender wait until a MsgHandleThread has handled its message.
struct MessageWaiter {
    std::mutex mutex;
    std::condition_variable condition;
    bool handled = false;  // guarded by `mutex`
};

// What one thread tells another. Nobody changes a message once it is sent.
struct Message {
    explicit Message(uint32_t id) : mId(id) {}
    Message(uint32_t id, int32_t arg1, int32_t arg2, std::string text)
        : mId(id), mArg1(arg1), mArg2(arg2), mText(std::move(text)) {}

    uint32_t mId;
    int32_t mArg1 = 0;
    int32_t mArg2 = 0;
    std::string mText;

    // Optional. Their meaning is agreed between sender and receiver.
    std::shared_ptr<void> mData1;
    std::shared_ptr<void> mData2;
    void* mUserPtr = nullptr;  // not owned
    int32_t mUserValue = 0;
    std::shared_ptr<MessageWaiter> mWaiter;
};

}  // namespace AudioEngine::Speech::Utils
