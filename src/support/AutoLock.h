#pragma once

#include <pthread.h>

namespace AudioEngine::Speech::Utils {

// Holds a POSIX mutex for a scope. A null mutex means no locking.
class AutoLock {
public:
    explicit AutoLock(pthread_mutex_t* mutex) : mMutex(mutex) {
        if (mMutex != nullptr) {
            pthread_mutex_lock(mMutex);
        }
    }
    ~AutoLock() {
        if (mMutex != nullptr) {
            pthread_mutex_unlock(mMutex);
        }
    }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    pthread_mutex_t* const mMutex;
};

}  // namespace AudioEngine::Speech::Utils
