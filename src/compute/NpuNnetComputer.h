#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "compute/INpuImplementor.h"
#include "support/MsgHandleThread.h"

namespace AudioEngine::Speech::Utils {

// Takes back a computer's slot of the pool.
class NpuNetComputerListener {
public:
    virtual ~NpuNetComputerListener() = default;
    virtual void ReleaseInst(unsigned id) = 0;
};

// Runs a model on the NPU. Configured for asynchronous work, it loads or runs on a thread of its own, so
// that the caller can stop waiting. The late request then finishes on that thread and its result is thrown
// away; until it has, every request gives kNnetTimeout at once.
//
// A failed run unloads the model, and the next Compute loads it again. The pool and the thread share
// ownership with the holder, who may therefore drop the computer right after UnInit, whatever is running.
class NpuNnetComputer : public INnetComputer,
                        public MsgHandleThread,
                        public std::enable_shared_from_this<NpuNnetComputer> {
public:
    // A computer's id is its index; an empty entry is a free slot.
    using Pool = std::vector<std::shared_ptr<NpuNnetComputer>>;

    // Puts a new computer into the pool, which the caller has locked. Empty when the pool is full.
    static std::shared_ptr<NpuNnetComputer> AllocInst(Pool& pool,
                                                      std::shared_ptr<NpuNetComputerListener> listener);

    NpuNnetComputer(unsigned instanceId, std::shared_ptr<NpuNetComputerListener> listener);
    ~NpuNnetComputer() override;

    int Init(const ComputerConfig& config) override;
    int LoadModel(int loadTimeoutMs) override;
    int Compute(const NnetTensorList& inputs, NnetTensorList& outputs, int runTimeoutMs,
                int loadTimeoutMs) override;
    void UnloadModel() override;

    // Gives the slot back: before it returns, or else as soon as a late request has finished.
    void UnInit() override;

private:
    enum class State { kNew, kLibraryLoaded, kModelLoaded, kLibraryLost, kReleased };
    enum Request : uint32_t { kLoad = 1, kRun = 2, kRelease = 3 };

    static int FindAvailableId(const Pool& pool);

    void Run() override;
    bool HandleMsg(Message& message) override;

    // Under mComputeMutex.
    bool CheckLibraryLoaded() const;
    int LoadIfNeeded(int timeoutMs);
    int RunLoadedModel(const NnetTensorList& inputs, NnetTensorList& outputs, int timeoutMs);
    int SendRequest(Request request, int timeoutMs);
    void ReloadLibrary();

    bool IsBusy();
    int CallBackEnd(Request request);
    int TimedCall(Request request, int timeoutMs);
    void TellResult(const NnetComputeRstInfo& result);

    const unsigned mInstanceId;
    const std::shared_ptr<NpuNetComputerListener> mComputerListener;

    std::mutex mComputeMutex;  // serialises the callers, who keep it while they wait for the thread
    State mState = State::kNew;
    bool mLoadAsyn = false;
    bool mComputeAsyn = false;
    bool mHasThread = false;
    std::shared_ptr<INpuImplementor> mImplementor;  // belongs to the thread while mBusy is set

    std::mutex mRequestMutex;
    std::condition_variable mRequestDone;
    bool mBusy = false;  // from sending a request until its result is stored, so there is never a second
    int mLastResult = kNnetOk;

    std::mutex mCallbackMutex;
    std::function<void(const NnetComputeRstInfo&)> mResultCallback;
};

}  // namespace AudioEngine::Speech::Utils
