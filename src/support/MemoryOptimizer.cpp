/*
 * Purges the allocator in the way that the C library offers: malloc_trim for glibc, a mallopt
 * option otherwise.
 */
#include "support/MemoryOptimizer.h"

#include <malloc.h>

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "MemoryOpt";

}  // namespace

void MemoryOptimizer::ForcePurgeThreadCache() {
    LOGI("force to purge dirty memory");
#ifdef __GLIBC__
    // Zero keeps no spare room at the heap's top.
    malloc_trim(0);
#else
    constexpr int kPurgeOption = -1002;
    if (mallopt(kPurgeOption, 0) != 0) {
        LOGW("purge failed");
    }
#endif
}

}  // namespace AudioEngine::Speech::Utils
