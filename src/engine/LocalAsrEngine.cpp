// The engine object, its two threads and the messages between them.
#include "engine/LocalAsrEngine.h"

#include <sys/prctl.h>

#include <exception>
#include <system_error>

#include <json/value.h>

#include "config/ScenarioType.h"
#include "engine/EngineRegistry.h"
#include "engine/LocalAsrDecoderListener.h"
#include "support/Log.h"
#include "support/MemoryOptimizer.h"
#include "support/NoThrow.h"
#include "support/SchedUtils.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "LocalAsrEngine";

constexpr uint32_t kQueueCapacity = 200;
constexpr char kEngineThreadName[] = "AsrEngineThread";
constexpr char kFstThreadName[] = "fstMakerThread";

// The engine whose thread this is, and the initialisation that started it, so that a call from inside a
// callback can tell which engine thread it is on.
struct ServedEngine {
    const LocalAsrEngine* engine = nullptr;
    uint64_t generation = 0;
    bool deleted = false;  // the callback that runs on this thread has deleted its engine
};
thread_local ServedEngine tServed;

// How a decoder's message becomes a host event.
struct EventRow {
    uint32_t message;
    int event;
    bool takesArg1;
    bool takesText;
};
constexpr EventRow kDecoderEvents[] = {
    {ASR_EVENT_SPEECH_START, ENGINE_EVENT_SPEECH_START, false, false},
    {ASR_EVENT_RMS_CHANGE, ENGINE_EVENT_RMS_CHANGE, true, false},
    {ASR_EVENT_PARTIAL_RESULT, ENGINE_EVENT_PARTIAL_RESULT, false, true},
    {ASR_EVENT_DECODE_FINISHED, ENGINE_EVENT_DECODE_FINISHED, false, false},
    {ASR_EVENT_REPORT_RESULT, ENGINE_EVENT_REPORT_RESULT, false, true},
    {ASR_EVENT_ERROR, ENGINE_EVENT_ERROR, true, false},
};

// Messages that a slow listener may lose: there is one every 40 ms, and the next one replaces it.
bool IsDroppable(uint32_t id) {
    return id == ASR_EVENT_RMS_CHANGE || id == ASR_EVENT_PARTIAL_RESULT;
}

bool IsDecoderMessage(uint32_t id) {
    return id >= ASR_EVENT_SPEECH_START && id != ASR_EVENT_LEXICON_UPDATED;
}

void NameThread(const char* name) {
    prctl(PR_SET_NAME, name);
}

}  // namespace

LocalAsrEngine::LocalAsrEngine() = default;

// A thread that was let go may still be inside a callback, which could initialise the engine again and
// start a thread that nothing would end; so the engine is marked first.
//
// Deleted inside a callback, the engine is freed before the callback returns, so the thread of that callback
// waits only for the other engine threads, and then touches nothing of the engine (see Deliver).
LocalAsrEngine::~LocalAsrEngine() {
    MarkDeleting();
    InternalDestroyEngine();
    const bool inCallback = InCallback();
    const int callingThreads = inCallback ? 1 : 0;
    {
        std::unique_lock lock(mThreadsMutex);
        mThreadsChanged.wait(lock, [&] { return mLiveEngineThreads == callingThreads; });
    }
    if (inCallback) {
        tServed = {nullptr, 0, true};
    }
    ClearFstRes();
}

void LocalAsrEngine::Delete(LocalAsrEngine* engine) {
    if (!engine->InCallback()) {
        delete engine;
        return;
    }
    engine->MarkDeleting();
    engine->InternalDestroyEngine();
    // The calling thread is one of the live engine threads, so the last of them is still to end.
    const std::lock_guard lock(engine->mThreadsMutex);
    engine->mDeleteWhenIdle = true;
}

void LocalAsrEngine::MarkDeleting() {
    const std::lock_guard lock(mEngineMutex);
    mDeleting = true;
}

bool LocalAsrEngine::InCallback() const {
    return tServed.engine == this;
}

bool LocalAsrEngine::OnCurrentEngineThread() const {
    return tServed.engine == this && tServed.generation == mEngineGeneration.load();
}

void LocalAsrEngine::SetState(uint32_t clear, uint32_t set) {
    mState.store((mState.load() & ~clear) | set);
}

bool LocalAsrEngine::IsLvcsr() const {
    return IsLvcsrScenario(mScenario);
}

void LocalAsrEngine::SetListener(std::shared_ptr<AsrEngineListener> listener) {
    const std::lock_guard lock(mListenerMutex);
    mEngineListener = std::move(listener);
}

std::shared_ptr<AsrEngineListener> LocalAsrEngine::CurrentListener() const {
    const std::lock_guard lock(mListenerMutex);
    return mEngineListener;
}

int LocalAsrEngine::InitEngine(std::string json) {
    const std::lock_guard lock(mEngineMutex);
    LOGI("initEngine, %{public}p", static_cast<const void*>(this));
    const uint32_t state = mState.load();
    if (mClosing || mDeleting || (state != ENGINE_STATE_CREATED && state != ENGINE_STATE_END)) {
        LOGI("already inited");
        return 0;
    }
    auto params = MakeSharedNoThrow<LocalAsrEngineParams>();
    if (params == nullptr || !StartThreads()) {
        LOGE("init failed");
        mState.store(ENGINE_STATE_ERROR);
        return ENGINE_ERROR_FAILED;
    }
    mEngineParams = std::move(params);
    mInitJson = std::move(json);
    mState.store(ENGINE_STATE_INITIALIZING);
    PostEngineMessage(ASR_EVENT_INIT_ENGINE);
    PostEngineMessage(ASR_EVENT_LOAD_DECODABLE_INFO);
    return 0;
}

bool LocalAsrEngine::StartThreads() {
    auto engineQueue = MakeSharedNoThrow<MessageQueue>(kQueueCapacity);
    auto fstQueue = MakeSharedNoThrow<MessageQueue>(kQueueCapacity);
    if (engineQueue == nullptr || fstQueue == nullptr) {
        LOGE("message queue is null");
        return false;
    }
    const uint64_t generation = ++mEngineGeneration;
    try {
        mEngineThread = std::thread(&LocalAsrEngine::EngineThreadMain, this, engineQueue, generation);
    } catch (const std::system_error&) {
        LOGE("create asr engine main thread failed");
        return false;
    }
    {
        const std::lock_guard lock(mThreadsMutex);
        ++mLiveEngineThreads;
    }
    try {
        mFstThread = std::thread(&LocalAsrEngine::FstThreadMain, this, fstQueue);
    } catch (const std::system_error&) {
        LOGE("create fst maker main thread failed");
        // The engine thread ends without the engine mutex, which this thread holds.
        engineQueue->SendVitalMsg(std::make_shared<Message>(ASR_EVENT_QUIT));
        mEngineThread.join();
        return false;
    }
    std::atomic_store(&mEngineQueue, std::move(engineQueue));
    mFstQueue = std::move(fstQueue);
    return true;
}

void LocalAsrEngine::PostEngineMessage(uint32_t id, int32_t arg1) {
    auto message = MakeSharedNoThrow<Message>(id, arg1, 0, std::string());
    const auto queue = std::atomic_load(&mEngineQueue);
    if (message == nullptr || queue == nullptr) {
        LOGE("send message %{public}u failed", id);
        return;
    }
    message->mUserValue = kEngineOwned;
    queue->SendVitalMsg(std::move(message));
}

// The outcome of lexicon update number `update`, for the engine thread.
void LocalAsrEngine::PostLexiconUpdated(int32_t update, int32_t code) {
    auto message = MakeSharedNoThrow<Message>(ASR_EVENT_LEXICON_UPDATED, code, 0, std::string());
    const auto queue = std::atomic_load(&mEngineQueue);
    if (message == nullptr || queue == nullptr) {
        LOGE("send message %{public}u failed", ASR_EVENT_LEXICON_UPDATED);
        return;
    }
    message->mUserValue = update;
    queue->SendVitalMsg(std::move(message));
}

void LocalAsrEngine::PostDecoderMessage(int type, int first, int second, std::string text) {
    const auto queue = std::atomic_load(&mEngineQueue);
    auto message = MakeSharedNoThrow<Message>(static_cast<uint32_t>(type), first, second, std::move(text));
    if (message == nullptr || queue == nullptr) {
        LOGE("send message %{public}d failed", type);
        return;
    }
    message->mUserValue = mActiveRecognition.load();
    const bool sent = IsDroppable(message->mId) ? queue->SendMsg(std::move(message))
                                                : queue->SendVitalMsg(std::move(message));
    if (!sent) {
        LOGW("engine queue is full, message %{public}d dropped", type);
    }
}

void LocalAsrEngine::ForwardAcceleration(bool on) {
    if (const auto listener = CurrentListener(); listener != nullptr) {
        listener->SetAcceleration(on);
    }
}

void LocalAsrEngine::EngineThreadMain(const std::shared_ptr<MessageQueue>& queue, uint64_t generation) {
    NameThread(kEngineThreadName);
    tServed = {this, generation};
    // A destruction inside a callback lets this thread go by changing the generation.
    while (mEngineGeneration.load() == generation) {
        const std::shared_ptr<Message> message = queue->ReceiveMsg();
        // Quitting takes no engine mutex, so that a thread that holds it can join this one.
        if (message->mId == ASR_EVENT_QUIT) {
            break;
        }
        EventInfo event;
        try {
            const std::lock_guard lock(mEngineMutex);
            if (mEngineGeneration.load() != generation) {
                break;
            }
            HandleEngineMessage(*message, event);
        } catch (const Json::LogicError&) {
            LOGE("process events, json logic error");
            continue;
        } catch (const std::length_error&) {
            LOGE("process events, length error");
            continue;
        } catch (const std::exception& error) {
            LOGE("process events, %{public}s", error.what());
            continue;
        }
        if (!Deliver(event, generation)) {
            return;
        }
    }
    EngineThreadEnded();
}

void LocalAsrEngine::EngineThreadEnded() {
    // No longer one of the engine's threads, also for the destructor that it may run now.
    tServed = {};
    std::unique_lock lock(mThreadsMutex);
    --mLiveEngineThreads;
    const bool deleteNow = mDeleteWhenIdle && mLiveEngineThreads == 0;
    mThreadsChanged.notify_all();
    lock.unlock();
    if (deleteNow) {
        // This thread was let go, so nothing waits for it.
        delete this;
    }
}

bool LocalAsrEngine::Deliver(const EventInfo& event, uint64_t generation) {
    if (event.mType == 0) {
        return true;
    }
    if (!EnterCallback(generation)) {
        LOGW("engine is closing, event %{public}d dropped", event.mType);
        return true;
    }
    // Tested once the callback may run, since a callback that held this one may have cancelled.
    const bool filtered = mRecognizeCancelled.load() && event.mType != ENGINE_EVENT_INIT_RESULT &&
                          event.mType != ENGINE_EVENT_LEXICON_UPDATED;
    const auto listener = filtered ? nullptr : CurrentListener();
    if (listener != nullptr) {
        try {
            listener->Notify(event.mType, event.mArg1, event.mArg2, event.mText);
        } catch (const std::exception& error) {
            LOGE("listener failed, %{public}s", error.what());
        }
    }
    if (tServed.deleted) {
        return false;
    }
    LeaveCallback();
    return true;
}

// Waits while another engine thread of this engine is inside a callback. False when this thread has been
// told to end meanwhile: the one in the callback is destroying the engine and waits for this thread.
bool LocalAsrEngine::EnterCallback(uint64_t generation) {
    std::unique_lock lock(mCallbackMutex);
    mCallbackEnded.wait(lock, [&] { return !mInCallback || mQuitGeneration >= generation; });
    if (mInCallback) {
        return false;
    }
    mInCallback = true;
    return true;
}

void LocalAsrEngine::LeaveCallback() {
    {
        const std::lock_guard lock(mCallbackMutex);
        mInCallback = false;
    }
    mCallbackEnded.notify_all();
}

// For the current engine thread, before it is joined.
void LocalAsrEngine::TellEngineThreadToQuit() {
    {
        const std::lock_guard lock(mCallbackMutex);
        mQuitGeneration = mEngineGeneration.load();
    }
    mCallbackEnded.notify_all();
}

void LocalAsrEngine::HandleEngineMessage(const Message& message, EventInfo& event) {
    if (IsStaleDecoderMessage(message)) {
        return;
    }
    HandleExternalMessage(message, event);
    HandleExtraMessage(message, event);
}

// What a recognition sent that the engine is past: it was cancelled, stopped before a later start, or
// its end comes after the engine stopped it.
bool LocalAsrEngine::IsStaleDecoderMessage(const Message& message) const {
    if (!IsDecoderMessage(message.mId) || message.mUserValue == kEngineOwned) {
        return false;
    }
    if (message.mUserValue != mActiveRecognition.load() || message.mUserValue == mCancelledRecognition) {
        return true;
    }
    return message.mId == ASR_EVENT_RECOGNITION_END && !HasState(ENGINE_STATE_RECOGNIZING);
}

void LocalAsrEngine::HandleExternalMessage(const Message& message, EventInfo& event) {
    switch (message.mId) {
        case ASR_EVENT_INIT_ENGINE: {
            const int code = HandleInitEngine();
            event = {ENGINE_EVENT_INIT_RESULT, code == 0 ? 1 : 0, code, {}};
            break;
        }
        case ASR_EVENT_LOAD_DECODABLE_INFO:
            HandleloadDecodableInfo();
            break;
        case ASR_EVENT_START_RECOGNIZE: {
            // Starts are numbered in order, and only the last accepted one can be pending when a start is
            // withdrawn; so every start up to the last withdrawn one was withdrawn or has been handled.
            if (message.mUserValue <= mWithdrawnRecognition) {
                LOGI("start %{public}d was withdrawn", message.mUserValue);
                break;
            }
            int code = ENGINE_ERROR_FAILED;
            try {
                code = HandleStartRecognize(message);
            } catch (const std::exception& error) {
                // The start must still end, or stop, cancel and destruction would wait for it forever.
                LOGE("start recognize, %{public}s", error.what());
                EngineRegistry::Erase(this);
                try {
                    FailStart();
                } catch (const std::exception& releaseError) {
                    LOGE("release failed start, %{public}s", releaseError.what());
                }
            }
            if (code == 0) {
                SetState(ENGINE_STATE_STARTING | ENGINE_STATE_RECOGNIZING, ENGINE_STATE_RECOGNIZING);
                event = {ENGINE_EVENT_RECOGNITION_STARTED, 0, 0, {}};
            } else {
                SetState(ENGINE_STATE_STARTING, ENGINE_STATE_RECOGNIZED);
                ResetUpdateFstReady();
                event = {ENGINE_EVENT_ERROR, code, 0, {}};
            }
            LOGI("post startDecodingSem");
            NotifyStartEnded();
            mEngineChanged.notify_all();
            break;
        }
        case ASR_EVENT_LEXICON_UPDATED:
            // A cancelled update ended its state when it was cancelled; the next one may be running now.
            if (message.mUserValue > mLexiconCancelled) {
                SetState(ENGINE_STATE_LEXICON_UPDATING | ENGINE_STATE_LEXICON_UPDATED,
                         ENGINE_STATE_LEXICON_UPDATED);
                event = {ENGINE_EVENT_LEXICON_UPDATED, message.mArg1, message.mArg2, {}};
            }
            break;
        default:
            break;
    }
}

void LocalAsrEngine::HandleExtraMessage(const Message& message, EventInfo& event) {
    switch (message.mId) {
        case ASR_EVENT_RESULT:
            event = {ENGINE_EVENT_RESULT, 0, 0, MakeResult(message.mText)};
            Utils::SchedUtils::UnbindCpus();
            return;
        case ASR_EVENT_BOUNDARY_RESULT:
            event = {ENGINE_EVENT_BOUNDARY_RESULT, 0, 0, MakeResult(message.mText)};
            return;
        case ASR_EVENT_RECOGNITION_END:
            EndRecognition(false);
            SetState(ENGINE_STATE_RECOGNIZING | ENGINE_STATE_RECOGNIZED, ENGINE_STATE_RECOGNIZED);
            ResetUpdateFstReady();
            event = {ENGINE_EVENT_RECOGNITION_END, 0, 0, {}};
            return;
        default:
            break;
    }
    for (const EventRow& row : kDecoderEvents) {
        if (row.message == message.mId) {
            event = {row.event, row.takesArg1 ? message.mArg1 : 0, 0, row.takesText ? message.mText : ""};
        }
    }
}

std::string LocalAsrEngine::MakeResult(const std::string& text) const {
    Json::Value root;
    if (!Utils::StringUtil::ParseJsonStr(text, root)) {
        LOGW("parse decoder result fail");
        root = Json::Value();
    }
    try {
        root["engine_type"] = "local_engine";
        root["scenario_type"] = mScenario;
    } catch (const Json::RuntimeError&) {
        LOGE("set type, runtime error");
    }
    return root.toStyledString();
}

void LocalAsrEngine::FstThreadMain(const std::shared_ptr<MessageQueue>& queue) {
    NameThread(kFstThreadName);
    for (;;) {
        const std::shared_ptr<Message> message = queue->ReceiveMsg();
        try {
            switch (message->mId) {
                case ASR_EVENT_QUIT:
                    return;
                case ASR_EVENT_LOAD_UPDATED_FST:
                    UpdateFstRes(true);
                    Utils::MemoryOptimizer::ForcePurgeThreadCache();
                    break;
                case ASR_EVENT_UPDATE_LEXICON:
                    ProcessUpdateLexiconMsg(*message);
                    break;
                default:
                    break;
            }
        } catch (const std::exception& error) {
            LOGE("lexicon update failed, %{public}s", error.what());
            if (message->mId == ASR_EVENT_UPDATE_LEXICON) {
                PostLexiconUpdated(message->mUserValue, ENGINE_ERROR_FAILED);
            }
        }
    }
}

}  // namespace AudioEngine::Speech::Asr
