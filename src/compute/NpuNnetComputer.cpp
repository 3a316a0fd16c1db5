/*
 * Serves load and compute calls through an NPU back end, either on the caller's thread or as
 * messages to a thread of its own. Compute loads the model if needed, copies the inputs in, runs
 * and reads the outputs, and mState records how far the back end has got. Callers hold
 * mComputeMutex throughout, while mRequestMutex guards the hand-over of one request and its result
 * between caller and thread. Init has to succeed before a load or run is accepted, and nothing is
 * accepted after UnInit.
 */
#include "compute/NpuNnetComputer.h"

#include <algorithm>
#include <chrono>

#include "compute/NpuImplementorFactory.h"
#include "support/AutoTimer.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "NpuNnetComputer";
constexpr size_t kMaxComputers = 30;
constexpr int64_t kUsPerMs = 1000;

}  // namespace

// The lowest free index, or -1 when each slot is taken: a pool of {A, empty, C} gives 1.
int NpuNnetComputer::FindAvailableId(const Pool& pool) {
    const auto slot = std::find(pool.begin(), pool.end(), nullptr);
    if (slot == pool.end()) {
        return -1;
    }
    const auto id = static_cast<int>(slot - pool.begin());
    LOGI("the %{public}d npu inst is available", id);
    return id;
}

std::shared_ptr<NpuNnetComputer> NpuNnetComputer::AllocInst(
    Pool& pool, std::shared_ptr<NpuNetComputerListener> listener) {
    int id = FindAvailableId(pool);
    if (id < 0) {
        if (pool.size() >= kMaxComputers) {
            LOGW("computer size exceed max size");
            return nullptr;
        }
        id = static_cast<int>(pool.size());
        pool.emplace_back();
        LOGI("g_npuComputers size %{public}zu change", pool.size());
    }
    // The id must equal the index, because ReleaseInst is later told only this number. If the
    // allocation fails, the entry stays empty and the next call finds it as a free slot.
    pool[id] = MakeSharedNoThrow<NpuNnetComputer>(id, std::move(listener));
    if (!pool[id]) {
        LOGE("NpuNnetComputer allocate memory failed");
    }
    return pool[id];
}

NpuNnetComputer::NpuNnetComputer(unsigned instanceId, std::shared_ptr<NpuNetComputerListener> listener)
    : MsgHandleThread("NpuThread_" + std::to_string(instanceId)),
      mInstanceId(instanceId),
      mComputerListener(std::move(listener)) {}

NpuNnetComputer::~NpuNnetComputer() {
    // The model goes first, as unloading it calls into the library.
    if (mImplementor) {
        mImplementor->UnloadNpu();
        mImplementor->UnloadLibrary();
    }
}

int NpuNnetComputer::Init(const ComputerConfig& config) {
    std::lock_guard lock(mComputeMutex);
    if (mState != State::kNew) {
        LOGE("Npu has inited");
        return kNnetFailed;
    }
    auto implementor = NpuImplementorFactory::CreateNpuImplementor(config);
    if (!implementor) {
        LOGE("Npu init failed for implementor");
        return kNnetFailed;
    }
    const bool needsThread = config.loadAsyn || config.computeAsyn;
    // The members are set only once the library and any thread are ready, so a failed Init leaves
    // the state at kNew and may be tried again.
    if (implementor->LoadLibrary() != kNnetOk || (needsThread && !Start())) {
        LOGE("Npu init failed");
        return kNnetFailed;
    }
    mHasThread = needsThread;
    mImplementor = std::move(implementor);
    mLoadAsyn = config.loadAsyn;
    mComputeAsyn = config.computeAsyn;
    mResultCallback = config.resultCallback;
    mState = State::kLibraryLoaded;
    return kNnetOk;
}

void NpuNnetComputer::UnInit() {
    {
        // Waits for a Compute in progress, which holds mComputeMutex. With the callback cleared
        // under its own mutex, a late request can no longer report to the holder.
        std::scoped_lock lock(mComputeMutex, mCallbackMutex);
        if (mState == State::kReleased) {
            return;  // the slot may be another computer's by now
        }
        mState = State::kReleased;
        mResultCallback = nullptr;
    }
    if (!mHasThread) {
        mComputerListener->ReleaseInst(mInstanceId);
    } else if (SendMsg(Message(kRelease)) && !IsBusy()) {
        Join();  // so that the slot is free for a recognition that starts right away
    }
}

bool NpuNnetComputer::CheckLibraryLoaded() const {
    const bool loaded = mState == State::kLibraryLoaded || mState == State::kModelLoaded;
    if (!loaded) {
        LOGE("Npu library is not loaded");
    }
    return loaded;
}

int NpuNnetComputer::LoadModel(int loadTimeoutMs) {
    std::lock_guard lock(mComputeMutex);
    return CheckLibraryLoaded() ? LoadIfNeeded(loadTimeoutMs) : kNnetFailed;
}

int NpuNnetComputer::LoadIfNeeded(int timeoutMs) {
    if (mState == State::kModelLoaded) {
        return kNnetOk;
    }
    // Only the asynchronous load watches the timeout and reports to the callback. After a timeout
    // the state stays kLibraryLoaded, so the next call asks for the load again once the thread is
    // idle.
    const int ret = mLoadAsyn ? SendRequest(kLoad, timeoutMs) : CallBackEnd(kLoad);
    if (ret == kNnetOk) {
        mState = State::kModelLoaded;
    }
    return ret;
}

void NpuNnetComputer::UnloadModel() {
    std::lock_guard lock(mComputeMutex);
    if (!CheckLibraryLoaded()) {
        return;
    }
    if (mState != State::kModelLoaded) {
        LOGW("Npu model is not loaded");
    } else if (IsBusy()) {
        LOGW("Npu is blocking");
    } else {
        mImplementor->UnloadNpu();
        mState = State::kLibraryLoaded;
    }
}

int NpuNnetComputer::Compute(const NnetTensorList& inputs, NnetTensorList& outputs, int runTimeoutMs,
                             int loadTimeoutMs) {
    std::lock_guard lock(mComputeMutex);
    if (!CheckLibraryLoaded()) {
        return kNnetFailed;
    }
    if (const int ret = LoadIfNeeded(loadTimeoutMs); ret != kNnetOk) {
        LOGE("npu load failed, retErr:%{public}d", ret);
        return ret;
    }
    const int ret = RunLoadedModel(inputs, outputs, runTimeoutMs);
    // A timeout keeps the model, since the late run may still be using it. Other failures, a
    // rejected input among them, unload it for a fresh start.
    if (ret == kNnetServiceReset) {
        ReloadLibrary();
    } else if (ret != kNnetOk && ret != kNnetTimeout) {
        mImplementor->UnloadNpu();
        mState = State::kLibraryLoaded;
    }
    return ret;
}

int NpuNnetComputer::RunLoadedModel(const NnetTensorList& inputs, NnetTensorList& outputs, int timeoutMs) {
    if (IsBusy()) {  // the late run still reads the input tensors
        LOGE("Npu is blocking");
        return kNnetTimeout;
    }
    int ret = mImplementor->AcceptInput(inputs);
    if (ret == kNnetOk) {
        ret = mComputeAsyn ? SendRequest(kRun, timeoutMs) : TimedCall(kRun, timeoutMs);
    }
    return ret == kNnetOk ? mImplementor->GetOutput(outputs) : ret;
}

void NpuNnetComputer::ReloadLibrary() {
    mImplementor->UnloadNpu();
    mImplementor->UnloadLibrary();
    mState = State::kLibraryLoaded;
    // After a failed reload, kLibraryLost makes later loads and computes fail at
    // CheckLibraryLoaded, and Init refuses too, so only UnInit is left.
    if (mImplementor->LoadLibrary() != kNnetOk) {
        LOGE("Npu init failed");
        mState = State::kLibraryLost;
    }
}

bool NpuNnetComputer::IsBusy() {
    std::lock_guard lock(mRequestMutex);
    return mBusy;
}

int NpuNnetComputer::SendRequest(Request request, int timeoutMs) {
    const unsigned id = request;
    std::unique_lock lock(mRequestMutex);
    if (mBusy) {
        LOGE("Npu is blocking");
        return kNnetTimeout;
    }
    // Preset so that a message that could not be sent counts as a failure: mBusy is then false,
    // the wait ends at once and this value is returned.
    mLastResult = kNnetFailed;
    mBusy = SendMsg(Message(id, timeoutMs, 0, {}));
    // A timeout leaves mBusy set; HandleMsg clears it when the call really ends.
    if (!mRequestDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !mBusy; })) {
        LOGE("Npu is runing timeout, msgId:%{public}u", id);
        return kNnetTimeout;
    }
    if (mLastResult != kNnetOk) {
        LOGE("Npu process failed, msgId:%{public}u", id);
    }
    return mLastResult;
}

void NpuNnetComputer::Run() {
    // After a late request this is the last reference, and the computer is destroyed here.
    const auto self = shared_from_this();
    MsgHandleThread::Run();
}

bool NpuNnetComputer::HandleMsg(Message& message) {
    if (message.mId == kRelease) {
        mComputerListener->ReleaseInst(mInstanceId);
        return true;
    }
    if (message.mId != kLoad && message.mId != kRun) {
        LOGW("Invalid msg %{public}u", message.mId);
        return false;
    }
    // Runs without mRequestMutex, which the waiting caller must retake to notice its timeout.
    const int result = TimedCall(static_cast<Request>(message.mId), message.mArg1);
    std::lock_guard lock(mRequestMutex);
    mLastResult = result;
    mBusy = false;
    mRequestDone.notify_one();
    return false;
}

// The device's libraries are not ours, and an exception on the computer's thread would end the host.
int NpuNnetComputer::CallBackEnd(Request request) {
    if (!mImplementor) {
        LOGE("npuImplementor is nullptr");
        return kNnetFailed;
    }
    try {
        return request == kLoad ? mImplementor->LoadNpu() : mImplementor->RunNpu();
    } catch (const std::exception& error) {
        LOGE("npu back end failed: %{public}s", error.what());
        return kNnetFailed;
    }
}

// Measures the call but cannot cut it short. With timeoutMs 50, a call of 80400 us exceeds 50000
// us and gives kNnetTimeout with 80 ms reported, even if the back end returned 0; exactly 50000 us
// is still in time.
int NpuNnetComputer::TimedCall(Request request, int timeoutMs) {
    const AutoTimer timer;
    const int ret = CallBackEnd(request);
    if (const int64_t elapsedUs = timer.TimeElapseUs(); elapsedUs > timeoutMs * kUsPerMs) {
        const auto elapsedMs = static_cast<int>(elapsedUs / kUsPerMs);
        LOGE("Npu run sync end, trigger timeout: %{public}d ms, timeoutMs:%{public}d", elapsedMs, timeoutMs);
        TellResult({elapsedMs, ret, kNnetTimeout});
        return kNnetTimeout;
    }
    // The callback sees a service reset as plain kNnetFailed with the back end's code beside it;
    // the return value tells the two apart.
    TellResult({0, ret, ret == 0 ? kNnetOk : kNnetFailed});
    if (ret == 0) {
        return kNnetOk;
    }
    if (ret == kNpuServiceDied || ret == kNpuServiceRestarted) {
        LOGW("nevoserver reset, need reinit, ret: %{public}d", ret);
        return kNnetServiceReset;
    }
    LOGE("npu run failed, ret: %{public}d", ret);
    return kNnetFailed;
}

void NpuNnetComputer::TellResult(const NnetComputeRstInfo& result) {
    // Held during the callback, so UnInit waits for one in progress and none starts after it.
    std::lock_guard lock(mCallbackMutex);
    if (mResultCallback) {
        mResultCallback(result);
    }
}

}  // namespace AudioEngine::Speech::Utils
