#pragma once

#include <pthread.h>

#include <mutex>

namespace AudioEngine::Speech::Utils {

// An object with one thread of its own, which executes Run().
//
// Destruction does not wait for the thread. Either Join() first, or destroy the object on its own
// thread, as the last thing that Run() does.
class BaseThread {
public:
    BaseThread() = default;
    virtual ~BaseThread();
    BaseThread(const BaseThread&) = delete;
    BaseThread& operator=(const BaseThread&) = delete;

    // At most once. Returns false if the thread could not be created.
    bool Start();

    // Waits until Run() has returned. Does nothing if no thread runs, or on the thread itself.
    void Join();

    // For log lines.
    unsigned Gettid() const;

protected:
    virtual void Run() = 0;

private:
    static void* RunInThread(void* object);

    mutable std::mutex mMutex;
    pthread_t mThread = 0;
    bool mStarted = false;
};

}  // namespace AudioEngine::Speech::Utils
