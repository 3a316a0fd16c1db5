/*
 * Runs a handler on a thread of its own, fed from a queue, until a quit message comes out of it.
 * The thread holds its own references to the queue and the handler and touches no member of the
 * object, so a detached thread can outlive it. The calls go in the order open, start, stop;
 * stopping drops the queue, so a restart has to open a new one.
 */
#include "composite/CompositeMessageLoop.h"

#include <exception>
#include <utility>

#include "config/AsrEventType.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "CompositeMessageLoop";
}  // namespace

CompositeMessageLoop::~CompositeMessageLoop() {
    Stop();
}

bool CompositeMessageLoop::Open(uint32_t capacity) {
    Stop();
    mQuit = MakeSharedNoThrow<Utils::Message>(static_cast<uint32_t>(ASR_EVENT_QUIT));
    // A queue is made only once the quit exists, so wherever Stop() finds a thread it also has a
    // quit to send.
    mQueue = mQuit != nullptr ? MakeSharedNoThrow<Utils::MessageQueue>(capacity) : nullptr;
    if (mQueue == nullptr) {
        LOGE("alloc Composite msg failed");
        mQuit.reset();
        return false;
    }
    return true;
}

bool CompositeMessageLoop::Start(Handler handler) {
    if (handler == nullptr) {
        LOGE("instance is nullptr, composite thread exit");
        return false;
    }
    if (mQueue == nullptr || mThread.joinable()) {
        LOGE("create msg loop thread failed, no queue or already running");
        return false;
    }
    try {
        mThread = std::thread(&CompositeMessageLoop::Run, mQueue, std::move(handler));
    } catch (const std::exception& error) {
        LOGE("create msg loop thread failed, %{public}s", error.what());
        return false;
    }
    return true;
}

void CompositeMessageLoop::Stop() {
    if (mThread.joinable()) {
        if (mQueue->SendVitalMsg(mQuit)) {
            // The handler must not lead here, for a thread cannot join itself.
            mThread.join();
        } else {
            // Only without memory. The thread keeps its own references to the queue and the handler.
            LOGE("cannot ask the composite thread to quit");
            mThread.detach();
        }
    }
    mQueue.reset();
    mQuit.reset();
}

void CompositeMessageLoop::Run(const std::shared_ptr<Utils::MessageQueue>& queue, const Handler& handler) {
    LOGI("composite thread enter");
    for (;;) {
        const std::shared_ptr<Utils::Message> message = queue->ReceiveMsg();
        if (message->mId == ASR_EVENT_QUIT) {
            break;
        }
        try {
            // An exception that left a thread's function would end the whole process.
            handler(message);
        } catch (const std::exception& error) {
            LOGE("exception %{public}s", error.what());
        } catch (...) {
            LOGE("exception ...");
        }
    }
    LOGI("composite thread exit");
}

}  // namespace AudioEngine::Speech::Asr
