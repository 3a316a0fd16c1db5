// Every public call of the engine, in a seeded random order, from several threads at once and from inside
// the listener's callbacks, where the host also destroys the engine and initialises it again, restarts a
// recognition and frees the engine. A watchdog fails the test when a call does not return; callbacks of one
// engine must never overlap, and every engine must be freed in the end.
//
// MURMEL_CALL_SEED and MURMEL_CALL_ROUNDS choose another sequence and a longer one, for runs outside CI.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kDefaultSeed = 20261229;
constexpr int kDefaultRounds = 150;  // calls of each host thread
constexpr int kHostThreads = 3;
constexpr int kEngines = 2;
constexpr auto kCallLimit = std::chrono::seconds(120);  // a graph build under the thread sanitizer is slow
constexpr int kWriteBytes = 640;
constexpr auto kInitialisedLimit = std::chrono::seconds(2);

unsigned FromEnvironment(const char* name, unsigned fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

// Knows which call each thread is in and since when, and aborts the process, naming the call, when one
// takes longer than kCallLimit.
class Watchdog {
public:
    class Call {
    public:
        Call(Watchdog& dog, const char* name) : mDog(dog), mSlot(dog.Enter(name)) {}
        ~Call() { mDog.Leave(mSlot); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        Watchdog& mDog;
        size_t mSlot;
    };

    explicit Watchdog(unsigned seed) : mSeed(seed), mThread([this] { Watch(); }) {}

    ~Watchdog() {
        {
            const std::lock_guard lock(mMutex);
            mDone = true;
        }
        mWake.notify_all();
        mThread.join();
    }

private:
    struct Running {
        const char* name = nullptr;  // null: a free slot
        Clock::time_point since;
    };

    size_t Enter(const char* name) {
        const std::lock_guard lock(mMutex);
        for (size_t slot = 0; slot < mRunning.size(); ++slot) {
            if (mRunning[slot].name == nullptr) {
                mRunning[slot] = {name, Clock::now()};
                return slot;
            }
        }
        mRunning.push_back({name, Clock::now()});
        return mRunning.size() - 1;
    }

    void Leave(size_t slot) {
        const std::lock_guard lock(mMutex);
        mRunning[slot].name = nullptr;
    }

    void Watch() {
        std::unique_lock lock(mMutex);
        while (!mWake.wait_for(lock, std::chrono::milliseconds(200), [this] { return mDone; })) {
            for (const Running& running : mRunning) {
                if (running.name != nullptr && Clock::now() - running.since > kCallLimit) {
                    std::fprintf(stderr, "%s has not returned after %lld s (seed %u)\n", running.name,
                                 static_cast<long long>(kCallLimit.count()), mSeed);
                    std::abort();
                }
            }
        }
    }

    const unsigned mSeed;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::vector<Running> mRunning;
    bool mDone = false;
    std::thread mThread;  // last, so that it starts once the rest is ready
};

// The texts a call is given: mostly good, some broken.
struct Requests {
    explicit Requests(const TestKit::TestResources& folder) : resources(folder) {
        init = resources.InitRequest(401).toStyledString();
    }

    const TestKit::TestResources& resources;
    std::string init;
    std::vector<std::string> starts{R"({"scenario_type": 401})",
                                    R"({"scenario_type": 401, "auto_quit": true})",
                                    R"({"scenario_type": 402})", R"({"scenario_type": "401"})", "{"};
    std::vector<std::string> parameters{
        R"({"vad_end_wait_ms": 600})",
        R"({"score_judge_params": [0.9, 0.9, 0.9, 0.9, 0.9, 0.9]})",
        R"({"update_run_params": {"set_params_index": 1}})",
        R"({"reload_lexicon": true})",
        R"({"CloudSwitch": true, "TdnnReportDelta": [0.1]})",
        R"({"skip_frame": "yes"})",
        "[",
    };
    std::vector<std::string> lexicons{R"({"scenario_type": 2})", R"({"scenario_type": 401})", "x"};
};

// One engine slot: calls hold it shared, creating and destroying the engine hold it alone.
struct Slot {
    std::shared_mutex mutex;
    AsrEngine* engine = nullptr;
    std::shared_ptr<std::atomic<int>> callbacks;  // of the engine, running now
};

// An engine to call, with its slot and its count of running callbacks.
struct Target {
    AsrEngine& engine;
    Slot& slot;
    const std::shared_ptr<std::atomic<int>>& callbacks;
};

class CallSequence;

// Makes calls of its own from inside some of the events it is given.
class CallingListener : public AsrEngineListener {
public:
    CallingListener(CallSequence& sequence, const Target& target, unsigned seed);
    ~CallingListener() override;

    void Notify(int event, int first, int second, const std::string& text) override;
    void SetAcceleration(bool /*on*/) override {}

private:
    CallSequence& mSequence;
    AsrEngine& mEngine;
    Slot& mSlot;
    const std::shared_ptr<std::atomic<int>> mCallbacks;
    std::mutex mMutex;  // the random sequence, should callbacks overlap after all
    std::minstd_rand mRandom;
};

class CallSequence {
public:
    CallSequence(const TestKit::TestResources& resources, unsigned seed, std::atomic<int>& overlaps)
        : mRequests(resources), mSeed(seed), mWatchdog(seed), mOverlaps(overlaps) {}

    // Frees the engines that are left, and waits until every engine is freed, also one that a callback
    // freed, which happens when its threads have ended.
    ~CallSequence() {
        const Watchdog::Call call(mWatchdog, "freeing the engines");
        for (Slot& slot : mSlots) {
            const std::unique_lock lock(slot.mutex);
            DestroyAsrEngine(slot.engine);
            slot.engine = nullptr;
        }
        std::unique_lock lock(mListenersMutex);
        mListenersChanged.wait(lock, [this] { return mListeners == 0; });
    }

    void ListenerMade() {
        const std::lock_guard lock(mListenersMutex);
        ++mListeners;
    }

    void ListenerFreed() {
        const std::lock_guard lock(mListenersMutex);
        --mListeners;
        mListenersChanged.notify_all();
    }

    void CallbackOverlapped() { ++mOverlaps; }

    void Run(int rounds) {
        std::vector<std::thread> threads;
        threads.reserve(kHostThreads);
        for (int index = 0; index < kHostThreads; ++index) {
            threads.emplace_back([this, index, rounds] {
                std::minstd_rand random(mSeed + static_cast<unsigned>(index));
                for (int round = 0; round < rounds; ++round) {
                    HostCall(random);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    // A call from inside Notify, or a few of them that a host makes together there.
    void CallbackCall(const Target& target, std::minstd_rand& random) {
        switch (random() % 12) {
            case 0: {
                const Watchdog::Call call(mWatchdog,
                                          "DestroyEngine, InitEngine and DestroyEngine in a callback");
                target.engine.DestroyEngine();
                target.engine.InitEngine(mRequests.init);
                if (random() % 2 == 0) {
                    AwaitInitialised(target.engine);
                }
                if (random() % 2 == 0) {
                    target.engine.StartRecognize(Pick(mRequests.starts, random));
                }
                if (random() % 4 != 0) {
                    target.engine.DestroyEngine();
                }
                break;
            }
            case 1: {
                const Watchdog::Call call(mWatchdog, "CancelRecognize and StartRecognize in a callback");
                target.engine.CancelRecognize();
                target.engine.StartRecognize(Pick(mRequests.starts, random));
                break;
            }
            case 2: {
                const Watchdog::Call call(mWatchdog, "DestroyAsrEngine in a callback");
                // Only while no host thread uses the engine, as a host would arrange it.
                const std::unique_lock lock(target.slot.mutex, std::try_to_lock);
                if (lock.owns_lock() && target.slot.engine == &target.engine) {
                    DestroyAsrEngine(target.slot.engine);
                    target.slot.engine = nullptr;
                }
                break;
            }
            default:
                EngineCall(target, random, true);
                break;
        }
    }

private:
    enum Kind {
        kInit,
        kStart,
        kWrite,
        kEnd,
        kParameter,
        kGetParameter,
        kUpdate,
        kCancelUpdate,
        kUpdateSync,
        kCancelUpdateSync,
        kCheckPhrase,
        kStop,
        kCancel,
        kDestroy,
        kUnload,
        kReport,
        kSetListener,
    };

    template <typename T>
    const T& Pick(const std::vector<T>& choices, std::minstd_rand& random) const {
        return choices[random() % choices.size()];
    }

    void GiveListener(const Target& target, std::minstd_rand& random) {
        target.engine.SetListener(
            std::make_shared<CallingListener>(*this, target, static_cast<unsigned>(random())));
    }

    void HostCall(std::minstd_rand& random) {
        Slot& slot = mSlots[random() % kEngines];
        if (random() % 40 == 0) {
            const Watchdog::Call call(mWatchdog, "create or destroy");
            const std::unique_lock lock(slot.mutex);
            if (slot.engine != nullptr) {
                DestroyAsrEngine(slot.engine);
                slot.engine = nullptr;
                return;
            }
            slot.engine = CreateAsrEngine();
            ASSERT_NE(slot.engine, nullptr);
            slot.callbacks = std::make_shared<std::atomic<int>>(0);
            GiveListener({*slot.engine, slot, slot.callbacks}, random);
            return;
        }
        const std::shared_lock lock(slot.mutex);
        if (slot.engine != nullptr) {
            EngineCall({*slot.engine, slot, slot.callbacks}, random, false);
        }
    }

    void EngineCall(const Target& target, std::minstd_rand& random, bool inCallback) {
        AsrEngine& engine = target.engine;
        // Weighted so that engines are often initialised and recognizing when the other calls come. From a
        // callback the costly calls are rarer, so that events keep flowing.
        static constexpr Kind kDeck[] = {
            kInit,        kInit,      kInit,         kStart,   kStart,        kStart,      kStart,
            kWrite,       kWrite,     kWrite,        kWrite,   kWrite,        kWrite,      kEnd,
            kParameter,   kParameter, kGetParameter, kUpdate,  kCancelUpdate, kUpdateSync, kCancelUpdateSync,
            kCheckPhrase, kStop,      kCancel,       kDestroy, kUnload,       kReport};
        Kind kind = kDeck[random() % std::size(kDeck)];
        if (inCallback && (kind == kUpdateSync || kind == kInit) && random() % 4 != 0) {
            kind = kWrite;
        }
        switch (kind) {
            case kInit: {
                const Watchdog::Call call(mWatchdog, "InitEngine");
                engine.InitEngine(random() % 8 == 0 ? "{" : mRequests.init);
                break;
            }
            case kStart: {
                const Watchdog::Call call(mWatchdog, "StartRecognize");
                engine.StartRecognize(Pick(mRequests.starts, random));
                break;
            }
            case kWrite: {
                const Watchdog::Call call(mWatchdog, "WriteAudio");
                std::vector<unsigned char> audio(kWriteBytes * (1 + random() % 25));
                for (unsigned char& byte : audio) {
                    byte = static_cast<unsigned char>(random());
                }
                engine.WriteAudio(audio.data(), static_cast<int>(audio.size()), 0,
                                  static_cast<int>(audio.size()));
                break;
            }
            case kEnd: {
                const Watchdog::Call call(mWatchdog, "WriteAudio at the end of input");
                unsigned char end = 0;
                engine.WriteAudio(&end, 1, 0, 0);
                break;
            }
            case kParameter: {
                const Watchdog::Call call(mWatchdog, "SetParameter");
                engine.SetParameter(Pick(mRequests.parameters, random));
                break;
            }
            case kGetParameter: {
                const Watchdog::Call call(mWatchdog, "GetParameter");
                engine.GetParameter(R"({"acousticsModel": ")" + (mRequests.resources / "mdl/nnet2-half.mdl") +
                                    "\"}");
                break;
            }
            case kUpdate: {
                const Watchdog::Call call(mWatchdog, "UpdateLexicon");
                engine.UpdateLexicon(Pick(mRequests.lexicons, random));
                break;
            }
            case kCancelUpdate: {
                const Watchdog::Call call(mWatchdog, "CancelUpdateLexicon");
                engine.CancelUpdateLexicon();
                break;
            }
            case kUpdateSync: {
                const Watchdog::Call call(mWatchdog, "UpdateLexiconSync");
                LexiconInfo info = PhraseRequest(random() % 2 == 0 ? "柯瓦柯瓦" : "打开客厅灯");
                engine.UpdateLexiconSync(info);
                break;
            }
            case kCancelUpdateSync: {
                const Watchdog::Call call(mWatchdog, "CancelUpdateLexiconSync");
                engine.CancelUpdateLexiconSync();
                break;
            }
            case kCheckPhrase: {
                const Watchdog::Call call(mWatchdog, "CheckPhraseValid");
                LexiconInfo info = PhraseRequest("柯瓦柯瓦柯瓦柯瓦柯瓦柯瓦");
                info.mPhrase = info.mWordList[0];
                engine.CheckPhraseValid(info);
                break;
            }
            case kStop: {
                const Watchdog::Call call(mWatchdog, "StopRecognize");
                engine.StopRecognize();
                break;
            }
            case kCancel: {
                const Watchdog::Call call(mWatchdog, "CancelRecognize");
                engine.CancelRecognize();
                break;
            }
            case kDestroy: {
                const Watchdog::Call call(mWatchdog, "DestroyEngine");
                engine.DestroyEngine();
                break;
            }
            case kUnload: {
                const Watchdog::Call call(mWatchdog, "UnloadModel");
                engine.UnloadModel();
                break;
            }
            case kSetListener: {
                const Watchdog::Call call(mWatchdog, "SetListener");
                GiveListener(target, random);
                break;
            }
            case kReport: {
                const Watchdog::Call call(mWatchdog, "GetCloudReportData");
                int length = 0;
                engine.GetCloudReportData(0, static_cast<int>(random() % 3), length);
                break;
            }
        }
    }

    // Until the new engine thread has set the engine up, and so has its first event to deliver while this
    // callback still runs. A host thread may destroy the engine meanwhile, hence the limit.
    void AwaitInitialised(AsrEngine& engine) const {
        LexiconInfo info = PhraseRequest("柯瓦柯瓦");
        info.mPhrase = info.mWordList[0];
        const auto limit = Clock::now() + kInitialisedLimit;
        while (engine.CheckPhraseValid(info) == -1 && Clock::now() < limit) {
            std::this_thread::yield();
        }
    }

    // A keyword graph of one phrase, built where no start reads it, so that the graph the engines load stays
    // the shipped one.
    LexiconInfo PhraseRequest(const std::string& phrase) const {
        const auto& resources = mRequests.resources;
        LexiconInfo info;
        info.mInstructionMode = true;
        info.mScene = SCENARIO_KWS_NORMAL;
        info.mLexiconPath = resources / "data/";
        info.mResourcePath = resources / "condict/";
        info.mInstructionPaths[LexiconInfo::kAcousticModelPath] = resources / "mdl/nnet2.mdl";
        info.mInstructionPaths[LexiconInfo::kDecryptFolder] = resources / "data";
        info.mInstructionPaths[LexiconInfo::kCommandFileName] = "fillers.txt";
        info.mOptionFlags = {true, true};
        info.mWordList = {phrase};
        return info;
    }

    const Requests mRequests;
    const unsigned mSeed;
    Watchdog mWatchdog;
    std::atomic<int>& mOverlaps;  // callbacks that began while another of the same engine ran
    std::mutex mListenersMutex;
    std::condition_variable mListenersChanged;
    int mListeners = 0;  // guarded by mListenersMutex
    Slot mSlots[kEngines];
};

CallingListener::CallingListener(CallSequence& sequence, const Target& target, unsigned seed)
    : mSequence(sequence),
      mEngine(target.engine),
      mSlot(target.slot),
      mCallbacks(target.callbacks),
      mRandom(seed) {
    mSequence.ListenerMade();
}

CallingListener::~CallingListener() {
    mSequence.ListenerFreed();
}

void CallingListener::Notify(int event, int /*first*/, int /*second*/, const std::string& /*text*/) {
    if (mCallbacks->fetch_add(1) != 0) {
        mSequence.CallbackOverlapped();
    }
    {
        const std::lock_guard lock(mMutex);
        // Most events pass; a call of each kind comes from inside some.
        if (event != ENGINE_EVENT_RMS_CHANGE && mRandom() % 3 == 0) {
            mSequence.CallbackCall({mEngine, mSlot, mCallbacks}, mRandom);
        }
    }
    // After a callback has freed the engine, this listener lives until the callback returns.
    mCallbacks->fetch_sub(1);
}

TEST(EngineCallSequenceTest, RandomCallsFromSeveralThreadsAllReturnAndLeaveTheEngineUsable) {
    const unsigned seed = FromEnvironment("MURMEL_CALL_SEED", kDefaultSeed);
    const auto rounds = static_cast<int>(FromEnvironment("MURMEL_CALL_ROUNDS", kDefaultRounds));
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TestKit::TestResources resources;
    std::atomic<int> overlaps{0};
    {
        CallSequence sequence(resources, seed, overlaps);
        sequence.Run(rounds);
    }
    EXPECT_EQ(overlaps.load(), 0) << "callbacks of one engine overlapped";
    // The engines are gone; the resources are whole, and a new engine wakes on the sample's phrase.
    TestKit::TestEngine engine(resources.InitRequest(401));
    const Json::Value result = engine.Recognize(TestKit::Clip("wake-1"));
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["word"], "柯瓦柯瓦");
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
