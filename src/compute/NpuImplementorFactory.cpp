/*
 * Turns the configured type number into one of two NPU back ends and hands it out behind the
 * common interface.
 */
#include "compute/NpuImplementorFactory.h"

#include "compute/NevoNpuImplementor.h"
#include "compute/ThirdNpuImplementor.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "NpuImplementorFactory";

}  // namespace

std::shared_ptr<INpuImplementor> NpuImplementorFactory::CreateNpuImplementor(const ComputerConfig& config) {
    const int type = config.npuImplementorType;
    std::shared_ptr<INpuImplementor> implementor;
    if (type == NPU_IMPLEMENTOR_NEVO) {
        implementor = MakeSharedNoThrow<NevoNpuImplementor>(config);
    } else if (type == NPU_IMPLEMENTOR_THIRD) {
        implementor = MakeSharedNoThrow<ThirdNpuImplementor>(config);
    } else {
        LOGE("invalid npu implementor type:%{public}d", type);
    }
    // An unknown type also gets here with an empty pointer, so it logs two errors, while a failed
    // allocation logs one here. The caller sees the same empty result for both and has to test it.
    if (implementor) {
        LOGI("Create npu implementor success, type:%{public}d", type);
    } else {
        LOGE("Create npu implementor failed, type:%{public}d", type);
    }
    return implementor;
}

}  // namespace AudioEngine::Speech::Utils
