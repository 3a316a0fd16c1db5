#include "compute/AsrNnetComputerClient.h"

#include <mutex>

#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {

using namespace Utils;

namespace {

constexpr char kLogTag[] = "AsrNnetComputerClient";

struct Pool {
    std::mutex mutex;
    NpuNnetComputer::Pool computers;
};

// Never destroyed: a computer's thread may still be inside the NPU when the process ends.
Pool& ThePool() {
    static auto* pool = new Pool;
    return *pool;
}

class AsrNnetComputeListener : public NpuNetComputerListener {
public:
    // The caller holds a reference of its own, so no computer is destroyed under the pool's lock.
    void ReleaseInst(unsigned id) override {
        Pool& pool = ThePool();
        std::lock_guard lock(pool.mutex);
        if (id >= pool.computers.size()) {
            LOGW("npuInstanceId [%{public}u] is bigger than size [%{public}zu]", id, pool.computers.size());
            return;
        }
        LOGI("release the %{public}u asr npu", id);
        pool.computers[id].reset();
    }
};

}  // namespace

std::shared_ptr<NpuNnetComputer> AsrNnetComputerClient::AllocInst() {
    auto listener = MakeSharedNoThrow<AsrNnetComputeListener>();
    if (!listener) {
        LOGI("computerListener is nullptr");
        return nullptr;
    }
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    return NpuNnetComputer::AllocInst(pool.computers, std::move(listener));
}

}  // namespace AudioEngine::Speech::Asr
