/*
 * Wraps each message in a shared pointer, queues it, and takes messages off again in a loop that
 * runs on the thread itself. The loop ends with the first message whose handler returns true. A
 * sender that attached a waiter is woken once its message has been handled.
 */
#include "support/MsgHandleThread.h"

#include <sys/prctl.h>

#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "MsgHandleThread";

}  // namespace

bool MsgHandleThread::SendMsg(Message message) {
    auto shared = MakeSharedNoThrow<Message>(std::move(message));
    if (!shared) {
        LOGE("length error");
        return false;
    }
    return mMsgQueue.SendMsg(std::move(shared));
}

void MsgHandleThread::Run() {
    if (!mName.empty()) {
        prctl(PR_SET_NAME, mName.c_str());
    }
    for (bool finished = false; !finished;) {
        const std::shared_ptr<Message> message = mMsgQueue.ReceiveMsg();
        finished = HandleMsg(*message);
        // Setting `handled` under the waiter's mutex keeps a thread that tests the flag under that
        // mutex from missing the wake-up between its test and its wait.
        if (message->mWaiter) {
            std::lock_guard lock(message->mWaiter->mutex);
            message->mWaiter->handled = true;
            message->mWaiter->condition.notify_all();
        }
    }
}

bool MsgHandleThread::HandleMsg(Message& message) {
    LOGI("run thread %{public}u process msg %{public}u", Gettid(), message.mId);
    SendbackMsg(message);
    return true;
}

void MsgHandleThread::SendbackMsg(Message message) {
    if (mPeerThread != nullptr) {
        mPeerThread->SendMsg(message);
    }
    if (mReplyQueue) {
        mReplyQueue->SendMsg(MakeSharedNoThrow<Message>(std::move(message)));
    }
}

}  // namespace AudioEngine::Speech::Utils
