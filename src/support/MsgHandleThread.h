#pragma once

#include <memory>
#include <string>

#include "support/BaseThread.h"
#include "support/MessageQueue.h"

namespace AudioEngine::Speech::Utils {

// A named thread that hands the messages of its own queue to HandleMsg(), until that returns true.
class MsgHandleThread : public BaseThread {
public:
    explicit MsgHandleThread(std::string name) : mName(std::move(name)) {}

    // From any thread. Returns false, and drops the message, if the queue is full.
    bool SendMsg(Message message);

protected:
    void Run() override;

    // Returns true to end the loop. By default it sends the first message back and ends.
    virtual bool HandleMsg(Message& message);

    // Copies the message to the peer and to the reply queue, where those are set.
    virtual void SendbackMsg(Message message);

    std::shared_ptr<MessageQueue> mReplyQueue;
    MsgHandleThread* mPeerThread = nullptr;  // not owned

private:
    static constexpr uint32_t kQueueCapacity = 100;

    MessageQueue mMsgQueue{kQueueCapacity};
    const std::string mName;
};

}  // namespace AudioEngine::Speech::Utils
