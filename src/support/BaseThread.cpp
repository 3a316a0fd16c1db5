/*
 * Runs the virtual Run() of an object on a POSIX thread. Start() creates the thread, and then
 * either Join() or the destructor gives it up; mStarted, guarded by mMutex, records that this is
 * still owed, so a thread is never both joined and detached.
 */
#include "support/BaseThread.h"

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "BaseThread";

}  // namespace

BaseThread::~BaseThread() {
    std::lock_guard lock(mMutex);
    if (mStarted) {
        pthread_detach(mThread);
    }
}

bool BaseThread::Start() {
    std::lock_guard lock(mMutex);
    mStarted = pthread_create(&mThread, nullptr, RunInThread, this) == 0;
    if (!mStarted) {
        LOGE("create thread failed");
    }
    return mStarted;
}

void BaseThread::Join() {
    std::unique_lock lock(mMutex);
    const pthread_t thread = mThread;
    if (!mStarted || pthread_equal(thread, pthread_self()) != 0) {
        return;
    }
    // Cleared before the wait, so a second Join() returns at once. The lock is dropped first
    // because Run() may call Gettid(), which would otherwise deadlock.
    mStarted = false;
    lock.unlock();
    pthread_join(thread, nullptr);
}

unsigned BaseThread::Gettid() const {
    std::lock_guard lock(mMutex);
    return static_cast<unsigned>(mThread);
}

void* BaseThread::RunInThread(void* object) {
    static_cast<BaseThread*>(object)->Run();
    return nullptr;
}

}  // namespace AudioEngine::Speech::Utils
