/*
 * Waits on a semaphore for a limited time, by turning the relative time-out into the absolute
 * real-time deadline that sem_timedwait() expects.
 */
#include "support/SemUtil.h"

#include <ctime>

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "SemUtil";
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kNsPerSecond = 1'000'000'000;

}  // namespace

int SemUtil::SemTimedWaitMs(sem_t& semaphore, unsigned milliseconds) {
    timespec deadline{};
    if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) {
        LOGE("clock get time failed");
        return -1;
    }
    // The sum may exceed a second, which `tv_nsec` must not: 900,000,000 ns plus 250 ms becomes
    // one more second and 150,000,000 ns.
    const int64_t nanoseconds = deadline.tv_nsec + milliseconds * kNsPerMs;
    deadline.tv_sec += nanoseconds / kNsPerSecond;
    deadline.tv_nsec = nanoseconds % kNsPerSecond;
    return sem_timedwait(&semaphore, &deadline);
}

}  // namespace AudioEngine::Speech::Utils
