#pragma once

#include <chrono>
#include <cstdint>

namespace AudioEngine::Speech::Utils {

// Measures the time since its construction or the last Reset(), on the monotonic clock.
class AutoTimer {
public:
    void Reset() { mStartTime = Clock::now(); }

    int64_t TimeElapseUs() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - mStartTime).count();
    }
    int64_t TimeElapseMs() const { return TimeElapseUs() / 1000; }

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point mStartTime = Clock::now();
};

}  // namespace AudioEngine::Speech::Utils
