/*
 * Sorts the processors into a slow and a fast group by the capacity the kernel reports for each,
 * and binds the calling thread to one group or to all. The lookup for a group runs at the first
 * bind to it, and its result is kept for the life of the process, failures included.
 */
#include "support/SchedUtils.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "SchedUtils";

int CpuCount() {
    // sysconf() returns -1 on failure, which becomes one processor. The upper bound keeps each
    // index within what a cpu_set_t can hold.
    static const int count =
        static_cast<int>(std::clamp<long>(sysconf(_SC_NPROCESSORS_CONF), 1, CPU_SETSIZE));
    return count;
}

void Bind(const cpu_set_t& set) {
    if (sched_setaffinity(0, sizeof(set), &set) < 0) {
        LOGE("Error setting affinity\n");
    }
}

std::optional<cpu_set_t> FindGroup(CpusType type) {
    cpu_set_t set;
    if (FindCpusWithCapacity(type, &set) < 0) {
        LOGE("Error detecting cpu topology\n");
        return std::nullopt;
    }
    // This is the case for the fast group when all processors have the same capacity, since all of
    // them then count as slow.
    if (CPU_COUNT(&set) == 0) {
        LOGE("Error setting affinity\n");
        return std::nullopt;
    }
    return set;
}

// Each group gets its own instantiation and with it its own static, which the language initialises
// once even if several threads arrive together.
template <CpusType type>
void BindToGroup() {
    static const std::optional<cpu_set_t> group = FindGroup(type);
    if (group) {
        Bind(*group);
    }
}

}  // namespace

int FindCpusWithCapacity(CpusType type, cpu_set_t* set, const std::string& cpuDir) {
    CPU_ZERO(set);
    std::vector<unsigned> capacities(CpuCount());
    for (int cpu = 0; cpu < CpuCount(); ++cpu) {
        const std::string path = cpuDir + "/cpu" + std::to_string(cpu) + "/cpu_capacity";
        std::ifstream file(path);
        if (!file) {
            LOGE("open cpu capacity(%{public}s) failed", path.c_str());
            return -1;
        }
        if (!(file >> capacities[cpu])) {
            LOGE("read cpu failed");
            return -1;
        }
    }
    const unsigned lowest = *std::min_element(capacities.begin(), capacities.end());
    for (int cpu = 0; cpu < CpuCount(); ++cpu) {
        // With capacities 400, 400 and 1024 the lowest is 400: processors 0 and 1 are slow, and 2
        // is fast.
        if ((capacities[cpu] == lowest) == (type == CPUS_SLOW)) {
            CPU_SET(cpu, set);
        }
    }
    return 0;
}

void SchedUtils::BindFastCpus() {
    BindToGroup<CPUS_FAST>();
}

void SchedUtils::BindSlowCpus() {
    BindToGroup<CPUS_SLOW>();
}

void SchedUtils::UnbindCpus() {
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu = 0; cpu < CpuCount(); ++cpu) {
        CPU_SET(cpu, &all);
    }
    Bind(all);
}

}  // namespace AudioEngine::Speech::Utils
