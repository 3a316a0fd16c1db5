#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <json/forwards.h>

#include <murmel/AsrEngine.h>

#include "config/DecExtFunction.h"
#include "config/DecoderResourceConfigs.h"
#include "config/LocalAsrEngineParams.h"
#include "decoder/AsrDecoder.h"
#include "graph/build/Lexicon.h"
#include "support/Message.h"
#include "support/MessageQueue.h"

namespace AudioEngine::Speech::Asr {

class LocalAsrDecoderListener;

// The state of an engine, as a set of bits; 0 is the error state after a failed initialisation.
enum EngineState : uint32_t {
    ENGINE_STATE_ERROR = 0x000,
    ENGINE_STATE_CREATED = 0x001,
    ENGINE_STATE_INITIALIZING = 0x002,
    ENGINE_STATE_INITIALIZED = 0x004,
    ENGINE_STATE_LEXICON_UPDATING = 0x008,
    ENGINE_STATE_LEXICON_UPDATED = 0x010,
    ENGINE_STATE_STARTING = 0x020,
    ENGINE_STATE_RECOGNIZING = 0x040,
    ENGINE_STATE_RECOGNIZED = 0x080,
    ENGINE_STATE_END = 0x100,
};

// The engine behind the exported functions.
//
// Threads. Host calls run on the host's threads under mEngineMutex, except WriteAudio,
// GetCloudReportData, SetListener and CancelUpdateLexiconSync, which take no engine lock. The engine
// thread "AsrEngineThread" handles one message of mEngineQueue at a time under mEngineMutex, and then
// delivers at most one event to the host listener with no lock held; a host call made inside that
// callback therefore never waits for the engine thread. The graph thread "fstMakerThread" rebuilds
// graphs without mEngineMutex, from copies that the accepting call put into its message.
//
// Recognitions are numbered. Every decoder message carries the number of the recognition that sent it,
// so that what a stopped or cancelled recognition left in the queue never reaches the next one.
class LocalAsrEngine : public AsrEngine {
public:
    LocalAsrEngine();
    ~LocalAsrEngine() override;

    LocalAsrEngine(const LocalAsrEngine&) = delete;
    LocalAsrEngine& operator=(const LocalAsrEngine&) = delete;

    // Deletes an engine. Called inside a callback of that engine, it destroys the engine at once and frees
    // it when the callback has returned.
    static void Delete(LocalAsrEngine* engine);

    void SetListener(std::shared_ptr<AsrEngineListener> listener) override;
    int InitEngine(std::string json) override;
    void SetParameter(std::string json) override;
    std::string GetParameter(std::string json) override;
    void UpdateLexicon(std::string json) override;
    void StartRecognize(std::string json) override;
    void WriteAudio(unsigned char* data, int length, int offset, int count) override;
    void StopRecognize() override;
    void CancelRecognize() override;
    void CancelUpdateLexicon() override;
    void DestroyEngine() override;
    void UnloadModel() override;
    int CheckPhraseValid(LexiconInfo& info) override;
    bool UpdateLexiconSync(LexiconInfo& info) override;
    void CancelUpdateLexiconSync() override;
    std::shared_ptr<unsigned char> GetCloudReportData(unsigned decoderId, int channel, int& length) override;

    // For the decoder listener, on decoder threads. Never blocks.
    void PostDecoderMessage(int type, int first, int second, std::string text);
    void ForwardAcceleration(bool on);

private:
    using Message = Utils::Message;
    using MessageQueue = Utils::MessageQueue;

    // The event that one handled message gives the host; type 0 gives none.
    struct EventInfo {
        int mType = 0;
        int mArg1 = 0;
        int mArg2 = 0;
        std::string mText;
    };

    // mUserValue of a message that the engine sends itself, which no recognition owns.
    static constexpr int32_t kEngineOwned = 0;

    // Where a host call is made from. Every engine thread of this engine, also one that a destruction has
    // let go, runs host code only inside a callback; the current one is the thread of this initialisation.
    bool InCallback() const;
    bool OnCurrentEngineThread() const;

    // ---- Threads and messages (LocalAsrEngine.cpp) ----
    bool StartThreads();
    void EngineThreadMain(const std::shared_ptr<MessageQueue>& queue, uint64_t generation);
    void FstThreadMain(const std::shared_ptr<MessageQueue>& queue);
    void HandleEngineMessage(const Message& message, EventInfo& event);
    void HandleExternalMessage(const Message& message, EventInfo& event);
    void HandleExtraMessage(const Message& message, EventInfo& event);
    bool IsStaleDecoderMessage(const Message& message) const;
    // False when the callback has deleted the engine: the engine's storage is gone, and the thread ends
    // without touching it.
    bool Deliver(const EventInfo& event, uint64_t generation);
    bool EnterCallback(uint64_t generation);
    void LeaveCallback();
    void TellEngineThreadToQuit();
    void MarkDeleting();
    std::string MakeResult(const std::string& text) const;
    void PostEngineMessage(uint32_t id, int32_t arg1 = 0);
    void PostLexiconUpdated(int32_t update, int32_t code);
    void EngineThreadEnded();

    // ---- Initialisation (LocalAsrEngineInit.cpp) ----
    int HandleInitEngine();
    int RunInitSteps();
    bool ParseInitParams();
    bool ParseNnet2InitParams(const Json::Value& root);
    bool ParseNnet3InitParams(const Json::Value& root);
    bool ParseWhisperInitParams(const Json::Value& root);
    bool CheckPathValid();
    static bool GetFolderEnd(const std::string& path, std::string& out);
    int CreateDecoder();
    int CreateLexiconBuilder();
    bool HandleloadDecodableInfo();
    void HandleLvcsrInitLexicon();
    static void ParseLvcsrHotword(const std::string& path, std::string& out);

    // ---- Recognition (LocalAsrEngineRecognize.cpp) ----
    int HandleStartRecognize(const Message& message);
    void FailStart();
    bool ParseRecognitionParams();
    void SetUserParams();
    int SwitchScenario();
    int LoadDecoderResource();
    DecoderResourceConfigs MakeResourceConfigs(bool halfModel) const;
    DecExtFunction MakeDecExtFunction();
    void HandleStopRecognize(bool cancel);
    void EndRecognition(bool cancel);
    void WaitForStart(std::unique_lock<std::mutex>& lock);
    void OpenAudioIntake();
    void CloseAudioIntake();
    void PostUpdateFstReady();
    void ResetUpdateFstReady();
    bool WaitUpdateFstReady();
    void NotifyStartEnded();

    // ---- Lexicon (LocalAsrEngineLexicon.cpp) ----
    bool ParseUpdateLexiconScene(const std::string& json);
    bool CheckSceneForLexicon() const;
    bool LexiconCallAllowed() const;
    void ProcessUpdateLexiconMsg(const Message& message);
    void UpdateFstRes(bool fromFstThread);
    void ClearFstRes();
    std::shared_ptr<Lexicon> CurrentLexicon() const;
    void SetLexicon(std::shared_ptr<Lexicon> lexicon);

    // ---- Set-up requests (LocalAsrEngineSetup.cpp) ----
    bool ParseSetupParams(const std::string& json);
    void ApplySetupKeys(const Json::Value& root);
    void ParseUnconfPhoneNum(const Json::Value& root);
    void ParseNativeBind(const Json::Value& root);

    // ---- Destruction (LocalAsrEngineDestroy.cpp) ----
    void InternalDestroyEngine();
    void ReleaseLexiconBuilder();

    std::shared_ptr<AsrEngineListener> CurrentListener() const;
    bool HasState(uint32_t bits) const { return (mState.load() & bits) != 0; }
    void SetState(uint32_t clear, uint32_t set);
    bool IsLvcsr() const;

    // Guards all members below that are not atomic or named otherwise. Outermost of the engine's locks.
    mutable std::mutex mEngineMutex;
    // Signals the end of a start, and of a destruction. With mEngineMutex.
    std::condition_variable mEngineChanged;

    mutable std::mutex mListenerMutex;
    std::shared_ptr<AsrEngineListener> mEngineListener;  // guarded by mListenerMutex

    std::shared_ptr<LocalAsrDecoderListener> mDecoderListener;
    std::shared_ptr<AsrDecoder> mDecoder;
    std::shared_ptr<LocalAsrEngineParams> mEngineParams;
    mutable std::mutex mLexiconMutex;  // for the copy that CancelUpdateLexiconSync takes
    std::shared_ptr<Lexicon> mLexicon;

    std::atomic<uint32_t> mState{ENGINE_STATE_CREATED};
    bool mClosing = false;   // a destruction runs: every other call is refused
    bool mDeleting = false;  // the engine is being freed: it is not initialised again

    // The engine thread, its generation and the engine threads that have not ended yet, including one
    // that a destruction inside a callback has let go.
    std::thread mEngineThread;
    std::thread mFstThread;
    std::atomic<uint64_t> mEngineGeneration{0};
    std::mutex mThreadsMutex;
    std::condition_variable mThreadsChanged;
    int mLiveEngineThreads = 0;    // guarded by mThreadsMutex
    bool mDeleteWhenIdle = false;  // guarded by mThreadsMutex

    // One callback at a time, whichever engine thread makes it: the thread of a new initialisation holds
    // its events while a thread that was let go is still inside the callback that started it. A thread
    // whose generation is at most mQuitGeneration has been told to end, and drops what it holds.
    std::mutex mCallbackMutex;
    std::condition_variable mCallbackEnded;
    bool mInCallback = false;      // guarded by mCallbackMutex
    uint64_t mQuitGeneration = 0;  // guarded by mCallbackMutex
    std::shared_ptr<MessageQueue> mEngineQueue;
    std::shared_ptr<MessageQueue> mFstQueue;

    std::string mStartJson;
    std::string mInitJson;

    // Recognitions: the last accepted, the one that the engine runs or ran last, the last one withdrawn
    // before it began (with every earlier start still queued), and the cancelled one whose messages are
    // dropped.
    int32_t mLastRecognition = 0;
    std::atomic<int32_t> mActiveRecognition{0};
    int32_t mWithdrawnRecognition = 0;
    int32_t mCancelledRecognition = 0;

    // Lexicon updates are numbered from 1: the last accepted, and the last cancelled, whose outcome and
    // that of every earlier one is dropped. A cancelled build may still run while the next is accepted.
    int32_t mLastLexiconUpdate = 0;
    int32_t mLexiconCancelled = 0;
    std::atomic<bool> mRecognizeCancelled{false};  // only init and lexicon events reach the host
    bool mAutoQuit = true;
    bool mReloadResource = true;
    int mVadFrontWaitMs = -1;
    int mVadEndWaitMs = -1;
    int mTimeoutMs = -1;
    int mScenario = 0;
    int mUpdateScene = 0;
    int mChannelCnt = 0;
    std::string mOnlineLexiconResPath;
    std::string mDataPath;
    std::string mResPath;
    std::string mAcMdlPath;
    std::string mUpdateLexiconJson;
    std::string mReplaceFstPackage;

    // Lets a lexicon update that arrives during a start wait for the start's resource load.
    std::mutex mUpdateFstReadyMutex;
    std::condition_variable mUpdateFstReadyChanged;
    bool mUpdateFstReady = false;

    std::mutex mUpdateFstMutex;
    std::vector<std::pair<void*, void*>> mUpdatedFsts;  // owned graphs, guarded by mUpdateFstMutex

    // WriteAudio and GetCloudReportData hold it shared while they use mDecoder; closing the intake and
    // releasing the decoder hold it exclusively, so that no write is in flight when the pool is cleared.
    mutable std::shared_mutex mIntakeMutex;
    bool mIntakeOpen = false;  // guarded by mIntakeMutex

    bool mUseVuiEndWait = false;
    bool mSupportLongVoice = false;
    bool mHalfModel = true;
    bool mSupportComposite = false;
    int mLanguageType = 0;
    bool mNativeBind = false;
    bool mUserDefined = false;
    bool mSupportE2E = false;
    bool mPlatformFeature = false;
    int mNormalDecoderType = 0;
};

}  // namespace AudioEngine::Speech::Asr
