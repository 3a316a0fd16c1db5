// Destruction, which brings the engine back to where InitEngine may start it again.
#include "engine/LocalAsrEngine.h"
#include "support/Log.h"
#include "support/MemoryOptimizer.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "LocalAsrEngine";
}  // namespace

void LocalAsrEngine::DestroyEngine() {
    InternalDestroyEngine();
}

// The engine is marked closing first, so that no other call uses what is being released while the
// engine mutex is let go. A second destruction waits for the first, except inside a callback, where
// waiting could keep the first from joining the engine thread.
void LocalAsrEngine::InternalDestroyEngine() {
    LOGI("DestroyEngine, %{public}p", static_cast<const void*>(this));
    std::unique_lock lock(mEngineMutex);
    if (mClosing && InCallback()) {
        LOGW("engine is closing");
        return;
    }
    mEngineChanged.wait(lock, [this] { return !mClosing; });
    if (HasState(ENGINE_STATE_CREATED | ENGINE_STATE_END)) {
        LOGW("alread destroyed, engine state is %{public}d", static_cast<int>(mState.load()));
        return;
    }
    mClosing = true;
    WaitForStart(lock);

    if (HasState(ENGINE_STATE_LEXICON_UPDATING)) {
        if (mLexicon != nullptr) {
            mLexicon->Cancel();
        }
        mLexiconCancelled = mLastLexiconUpdate;
    }
    // The graph thread never takes the engine mutex, so it can be joined with it held.
    if (mFstThread.joinable()) {
        mFstQueue->SendVitalMsg(std::make_shared<Message>(ASR_EVENT_QUIT));
        mFstThread.join();
    }
    mFstQueue.reset();

    if (HasState(ENGINE_STATE_RECOGNIZING)) {
        mCancelledRecognition = mActiveRecognition.load();
        EndRecognition(true);
        // Before the mutex is let go for the join: a stop or cancel that waited for the start then finds
        // nothing left to end.
        SetState(ENGINE_STATE_RECOGNIZING | ENGINE_STATE_RECOGNIZED, ENGINE_STATE_RECOGNIZED);
        ResetUpdateFstReady();
    }

    if (OnCurrentEngineThread()) {
        // Inside a callback on the engine thread: it ends when the callback returns.
        ++mEngineGeneration;
        mEngineThread.detach();
    } else if (mEngineThread.joinable()) {
        // Also from a thread that an earlier destruction let go, which is inside a callback that started
        // this engine thread; the engine thread then drops the events it holds for that callback.
        const auto queue = mEngineQueue;
        lock.unlock();
        TellEngineThreadToQuit();
        queue->SendVitalMsg(std::make_shared<Message>(ASR_EVENT_QUIT));
        mEngineThread.join();
        lock.lock();
    }
    std::atomic_store(&mEngineQueue, std::shared_ptr<MessageQueue>());

    ReleaseLexiconBuilder();
    if (mDecoder != nullptr) {
        mDecoder->UnloadResource();
        const std::unique_lock intake(mIntakeMutex);
        mDecoder.reset();
    }
    Utils::MemoryOptimizer::ForcePurgeThreadCache();
    // The request flags (decoder switches, auto-quit, half model, binding, waits) stay as the host set
    // them: a later InitEngine or start that leaves one out keeps its value.
    mScenario = 0;
    mState.store(ENGINE_STATE_END);
    mClosing = false;
    mEngineChanged.notify_all();
}

void LocalAsrEngine::ReleaseLexiconBuilder() {
    if (mLexicon == nullptr) {
        return;
    }
    if (IsLvcsr()) {
        mLexicon->Release();
    }
    SetLexicon(nullptr);
    const std::lock_guard lock(mUpdateFstMutex);
    ClearFstRes();
}

}  // namespace AudioEngine::Speech::Asr
