#pragma once

#include <semaphore.h>

namespace AudioEngine::Speech::Utils {

class SemUtil {
public:
    // Returns 0 once the semaphore is decremented, and -1 after a time-out or an interruption.
    static int SemTimedWaitMs(sem_t& semaphore, unsigned milliseconds);
};

}  // namespace AudioEngine::Speech::Utils
