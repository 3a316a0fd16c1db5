#pragma once

#include <sched.h>

#include <string>

namespace AudioEngine::Speech::Utils {

// The slow processors are those of the lowest capacity; the fast ones are all others.
enum CpusType { CPUS_SLOW = 0, CPUS_FAST = 1 };

// Fills `set` with one group, from the capacities that the kernel lists under `cpuDir`.
// Returns 0, or -1 if a capacity cannot be read.
int FindCpusWithCapacity(CpusType type, cpu_set_t* set,
                         const std::string& cpuDir = "/sys/devices/system/cpu");

// Binds the calling thread to a group of processors. The groups are looked up once. Where a group
// cannot be found, or is empty, that is logged once and the thread stays where it is.
class SchedUtils {
public:
    static void BindFastCpus();
    static void BindSlowCpus();
    static void UnbindCpus();
};

}  // namespace AudioEngine::Speech::Utils
