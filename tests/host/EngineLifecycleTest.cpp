// What an engine does before, around and without a recognition: requests that fail, calls in the wrong
// state, destruction and listeners, from any thread and from inside callbacks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Event;
using TestKit::RecordingListener;
using TestKit::TestEngine;
using TestKit::TestResources;

std::string Nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The text from the last "<" of a file's final 128 bytes, its line feed included.
std::string TrailerOf(const std::string& path) {
    const std::string bytes = TestKit::ReadFile(path);
    const std::string tail = bytes.substr(bytes.size() - std::min<size_t>(bytes.size(), 128));
    return tail.substr(tail.rfind('<'));
}

TEST(EngineEntryTest, VersionIsOneAndNullIsIgnored) {
    EXPECT_EQ(GetAsrEngineVer(), 1);
    DestroyAsrEngine(nullptr);
}

TEST(EngineEntryTest, CallsBeforeInitialisationChangeNothing) {
    TestEngine engine;
    TestKit::LogCapture log;
    LexiconInfo info;
    EXPECT_EQ(engine->CheckPhraseValid(info), -1);
    EXPECT_FALSE(engine->UpdateLexiconSync(info));
    int length = 7;
    EXPECT_EQ(engine->GetCloudReportData(0, 0, length), nullptr);
    EXPECT_EQ(length, 7);
    unsigned char pcm[640] = {};
    engine->WriteAudio(pcm, sizeof(pcm), 0, sizeof(pcm));
    engine->StartRecognize(R"({"scenario_type": 401})");
    engine->UpdateLexicon(R"({"scenario_type": 2})");
    engine->StopRecognize();
    engine->CancelRecognize();
    engine->CancelUpdateLexicon();
    engine->CancelUpdateLexiconSync();
    engine->UnloadModel();
    engine->DestroyEngine();
    EXPECT_TRUE(log.Contains("alread destroyed, engine state is 1"));
    EXPECT_TRUE(engine.Events().All().empty());
}

// Every failed initialisation gives event 1 {0, code}; the engine then refuses another InitEngine until it
// is destroyed, and initialises again after that.
TEST(EngineInitTest, FailuresGiveTheirCodeAndTheEngineCanBeInitialisedAgain) {
    TestResources resources;
    const Json::Value good = resources.InitRequest(401);
    struct Case {
        const char* name;
        std::function<std::string()> request;
        int code;
    };
    auto edited = [&](const std::function<void(Json::Value&)>& edit) {
        return [&good, edit] {
            Json::Value request = good;
            edit(request);
            return request.toStyledString();
        };
    };
    const Case cases[] = {
        {"not JSON", [] { return std::string("{\"scenario_type\": 401,"); }, ENGINE_ERROR_BAD_REQUEST},
        {"deeply nested", [] { return Nested(100000); }, ENGINE_ERROR_BAD_REQUEST},
        {"an array", [] { return std::string("[401]"); }, ENGINE_ERROR_BAD_REQUEST},
        {"unknown scenario", edited([](Json::Value& r) { r["scenario_type"] = 3; }),
         ENGINE_ERROR_BAD_REQUEST},
        {"no res_path", edited([](Json::Value& r) { r.removeMember("res_path"); }), ENGINE_ERROR_BAD_REQUEST},
        {"res_path of the wrong type", edited([](Json::Value& r) { r["res_path"] = 5; }),
         ENGINE_ERROR_BAD_REQUEST},
        {"no acousticsModel", edited([](Json::Value& r) { r.removeMember("acousticsModel"); }),
         ENGINE_ERROR_BAD_REQUEST},
        {"no data_path", edited([](Json::Value& r) { r.removeMember("data_path"); }),
         ENGINE_ERROR_BAD_REQUEST},
        {"missing model", edited([](Json::Value& r) { r["acousticsModel"] = "/nonexistent/a.mdl"; }),
         ENGINE_ERROR_BAD_REQUEST},
        {"channel_cnt as text", edited([](Json::Value& r) { r["channel_cnt"] = "two"; }),
         ENGINE_ERROR_BAD_REQUEST},
        {"large vocabulary", edited([&](Json::Value& r) {
             r["scenario_type"] = 2;
             r["domainDict"] = resources / "domain.dict";
             r["fst"] = resources / "fst/HCLG.fst";
             r["packageName"] = "sample";
         }),
         ENGINE_ERROR_FAILED},
    };
    TestEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine->InitEngine(c.request()), 0);
        const Event result = engine.Events().Next(ENGINE_EVENT_INIT_RESULT);
        EXPECT_EQ(result.first, 0);
        EXPECT_EQ(result.second, c.code);

        TestKit::LogCapture log;
        EXPECT_EQ(engine->InitEngine(good.toStyledString()), 0);
        EXPECT_TRUE(log.Contains("already inited"));
        engine->DestroyEngine();
    }
}

TEST(EngineInitTest, DestroyingTwiceLeavesTheEngineEnded) {
    TestEngine engine;
    EXPECT_EQ(engine->InitEngine("[]"), 0);
    EXPECT_EQ(engine.Events().Next(ENGINE_EVENT_INIT_RESULT).second, ENGINE_ERROR_BAD_REQUEST);
    engine->DestroyEngine();
    TestKit::LogCapture log;
    engine->DestroyEngine();
    EXPECT_TRUE(log.Contains("alread destroyed, engine state is 256"));
}

// The decoder switches of an initialisation stay set when the engine is destroyed: a later request that
// leaves a switch out, or a scenario that does not read it, keeps its value, and only a request that names it
// changes it. So scenario 419 gets the composite after an initialisation that asked for one.
TEST(EngineInitTest, DecoderSwitchesPersistAcrossDestruction) {
    TestResources resources;
    Json::Value composite = resources.InitRequest();
    composite["support_decoder_composite"] = true;
    Json::Value single = resources.InitRequest();
    single["support_decoder_composite"] = false;
    const Json::Value plain = resources.InitRequest();
    const Json::Value whisper = resources.InitRequest(419);
    struct Round {
        const char* name;
        const Json::Value* request;
        const char* decoder;  // the decoder type the engine creates
    };
    const Round rounds[] = {
        {"composite", &composite, "3"},          {"whisper after composite", &whisper, "3"},
        {"plain after composite", &plain, "3"},  {"single", &single, "0"},
        {"whisper after single", &whisper, "8"},
    };
    TestEngine engine;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        TestKit::LogCapture log;
        ASSERT_EQ(engine.Init(*round.request), 0);
        EXPECT_TRUE(log.Contains(std::string("Create decoder success, ") + round.decoder));
        engine->DestroyEngine();
    }
}

TEST(EngineSetupTest, GetParameterGivesTheModelsTrailer) {
    TestResources resources;
    TestEngine engine;
    const std::string model = resources / "mdl/nnet2.mdl";
    EXPECT_EQ(engine->GetParameter(R"({"acousticsModel": ")" + model + "\"}"), TrailerOf(model));
    EXPECT_EQ(engine->GetParameter(R"({"acousticsModel": ")" + resources / "wakeup_config.json" + "\"}"), "");
    EXPECT_EQ(engine->GetParameter(R"({"acousticsModel": 5})"), "");
    EXPECT_EQ(engine->GetParameter("not json"), "");
}

TEST(EngineSetupTest, SetParameterIgnoresWhatItCannotUse) {
    TestEngine engine;
    for (const char* request : {"not json", "[1]", R"({"score_judge_params": [1, 2, 3, 4, 5]})",
                                R"({"vad_front_wait_ms": "600", "TdnnReportDelta": 7, "skip_frame": 1})",
                                R"({"update_run_params": {"set_params_index": 3}, "enable_dbnorm": 200})"}) {
        engine->SetParameter(request);
    }
    EXPECT_TRUE(engine.Events().All().empty());
}

// Each set-up key is read on its own: one whose value cannot be read is skipped, and the keys after it are
// still applied. Of the two low-threshold keys, the one that cannot be read takes its default.
TEST(EngineSetupTest, AKeyThatCannotBeReadSkipsOnlyItself) {
    TestResources resources;
    TestEngine engine(resources.InitRequest(401));
    struct Case {
        const char* request;
        const char* applied;  // the log line of a key that must still be applied
    };
    const Case cases[] = {
        {R"({"TdnnReportDelta": [0, 0, 0, 0, 0, 0, 0, [1]], "ShortWordsParams": true})",
         "parse short words params, 1, "},
        {R"({"lowThresReportEnabled": true, "lowThresReportChannel": "one"})",
         "set low thres report, true, 0"},
        {R"({"lowThresReportEnabled": "yes", "lowThresReportChannel": 2})", "set low thres report, false, 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        TestKit::LogCapture log;
        engine->SetParameter(c.request);
        EXPECT_TRUE(log.Contains(c.applied));
    }
}

// The host may destroy and even delete the engine from inside its callback; the engine thread then ends
// when the callback returns.
TEST(EngineCallbackTest, DestroyAndDeleteFromInsideNotify) {
    for (const bool deleteIt : {false, true}) {
        SCOPED_TRACE(deleteIt ? "DestroyAsrEngine" : "DestroyEngine");
        auto listener = std::make_shared<RecordingListener>();
        AsrEngine* engine = CreateAsrEngine();
        ASSERT_NE(engine, nullptr);
        engine->SetListener(listener);
        std::promise<void> returned;
        listener->OnEvent([&](const Event&) {
            if (deleteIt) {
                DestroyAsrEngine(engine);
            } else {
                engine->DestroyEngine();
                engine->DestroyEngine();
            }
            returned.set_value();
        });
        EXPECT_EQ(engine->InitEngine(R"({"scenario_type": 3})"), 0);
        returned.get_future().wait();
        if (!deleteIt) {
            listener->OnEvent(nullptr);
            EXPECT_EQ(engine->InitEngine(R"({"scenario_type": 3})"), 0);
            EXPECT_EQ(listener->Next(ENGINE_EVENT_INIT_RESULT).second, ENGINE_ERROR_BAD_REQUEST);
            EXPECT_EQ(listener->Next(ENGINE_EVENT_INIT_RESULT).second, ENGINE_ERROR_BAD_REQUEST);
            DestroyAsrEngine(engine);
        }
    }
}

// Counts the callbacks of one engine that overlap, and tells when the engine has freed its listener, which
// happens only once the engine itself is freed.
struct CallbackWatch {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> events;  // guarded by mutex
    std::promise<void> freed;
};

class WatchedListener : public AsrEngineListener {
public:
    WatchedListener(std::shared_ptr<CallbackWatch> watch, std::function<void()> first)
        : mWatch(std::move(watch)), mFirst(std::move(first)) {}
    ~WatchedListener() override { mWatch->freed.set_value(); }

    void Notify(int event, int /*first*/, int /*second*/, const std::string& /*text*/) override {
        if (mWatch->inside.fetch_add(1) != 0) {
            ++mWatch->overlaps;
        }
        {
            const std::lock_guard lock(mWatch->mutex);
            mWatch->events.push_back(event);
        }
        mWatch->changed.notify_all();
        if (!mFirstDone.exchange(true)) {
            mFirst();
        }
        mWatch->inside.fetch_sub(1);
    }
    void SetAcceleration(bool /*on*/) override {}

private:
    const std::shared_ptr<CallbackWatch> mWatch;
    const std::function<void()> mFirst;
    std::atomic<bool> mFirstDone{false};
};

// Inside its first callback the host destroys the engine and initialises it again, which starts a new engine
// thread while the old one is still in the callback. The new thread's events wait for that callback; a
// destruction from it ends the new thread too, and the engine and all its threads are freed in the end.
// A plain delete there returns, having ended every other engine thread.
TEST(EngineCallbackTest, DestroyAndInitialiseAgainFromInsideNotify) {
    constexpr auto kLimit = std::chrono::seconds(60);
    const std::string firstRequest = R"({"scenario_type": 3})";
    const std::string secondRequest = R"({"scenario_type": 4})";
    using Steps = std::function<void(AsrEngine&, CallbackWatch&, TestKit::LogCapture&)>;
    const auto initAgain = [&](AsrEngine& engine, TestKit::LogCapture& log) {
        engine.DestroyEngine();
        EXPECT_EQ(engine.InitEngine(secondRequest), 0);
        // The new thread has taken the request and is about to empty its queue.
        EXPECT_TRUE(log.WaitFor("invalid scenario type 4"));
    };
    struct Case {
        const char* name;
        Steps steps;
        bool deletes;  // the steps free the engine
        size_t initResults;
    };
    const Case cases[] = {
        {"destroy, init",
         [&](AsrEngine& engine, CallbackWatch& watch, TestKit::LogCapture& log) {
             initAgain(engine, log);
             // The new engine's result must not come while this callback runs.
             std::unique_lock lock(watch.mutex);
             EXPECT_FALSE(watch.changed.wait_for(lock, std::chrono::seconds(1),
                                                 [&] { return watch.events.size() > 1; }));
         },
         false, 2},
        {"destroy, init, destroy",
         [&](AsrEngine& engine, CallbackWatch& /*watch*/, TestKit::LogCapture& log) {
             initAgain(engine, log);
             engine.DestroyEngine();
         },
         false, 1},
        {"destroy, init, DestroyAsrEngine",
         [&](AsrEngine& engine, CallbackWatch& /*watch*/, TestKit::LogCapture& log) {
             initAgain(engine, log);
             DestroyAsrEngine(&engine);
         },
         true, 1},
        // A host that owns the engine through a std::unique_ptr deletes it with a plain delete.
        {"delete",
         [&](AsrEngine& engine, CallbackWatch& /*watch*/, TestKit::LogCapture& /*log*/) {
             std::unique_ptr<AsrEngine>(&engine).reset();
         },
         true, 1},
        {"destroy, init, delete",
         [&](AsrEngine& engine, CallbackWatch& /*watch*/, TestKit::LogCapture& log) {
             initAgain(engine, log);
             std::unique_ptr<AsrEngine>(&engine).reset();
         },
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestKit::LogCapture log;
        auto watch = std::make_shared<CallbackWatch>();
        std::future<void> freed = watch->freed.get_future();
        AsrEngine* engine = CreateAsrEngine();
        ASSERT_NE(engine, nullptr);
        std::promise<void> returned;
        engine->SetListener(std::make_shared<WatchedListener>(watch, [&] {
            c.steps(*engine, *watch, log);
            returned.set_value();
        }));
        ASSERT_EQ(engine->InitEngine(firstRequest), 0);
        ASSERT_EQ(returned.get_future().wait_for(kLimit), std::future_status::ready)
            << "the steps did not return";
        {
            std::unique_lock lock(watch->mutex);
            ASSERT_TRUE(
                watch->changed.wait_for(lock, kLimit, [&] { return watch->events.size() >= c.initResults; }));
        }
        // On a thread of its own, so that a destruction that hangs fails the test rather than stopping it.
        std::thread destroyer;
        if (!c.deletes) {
            destroyer = std::thread([engine] { DestroyAsrEngine(engine); });
        }
        const bool freedInTime = freed.wait_for(kLimit) == std::future_status::ready;
        if (destroyer.joinable()) {
            freedInTime ? destroyer.join() : destroyer.detach();
        }
        ASSERT_TRUE(freedInTime) << "the engine was not freed";
        EXPECT_EQ(watch->overlaps.load(), 0);
        EXPECT_EQ(watch->events, std::vector<int>(c.initResults, ENGINE_EVENT_INIT_RESULT));
    }
}

// Listeners are swapped while events are delivered; the one in a callback stays alive until it returns.
TEST(EngineCallbackTest, SetListenerDuringCallbacks) {
    TestEngine engine;
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done) {
            engine->SetListener(std::make_shared<RecordingListener>());
            engine->SetListener(
                std::shared_ptr<RecordingListener>(&engine.Events(), [](RecordingListener*) {}));
        }
    });
    for (int i = 0; i < 50; ++i) {
        engine->InitEngine(R"({"scenario_type": 3})");
        engine->DestroyEngine();
    }
    done = true;
    swapper.join();
}

// Destruction from several threads at once: one destroys, the others wait or find it destroyed.
TEST(EngineCallbackTest, ConcurrentDestruction) {
    TestResources resources;
    for (int round = 0; round < 20; ++round) {
        TestEngine engine;
        engine->InitEngine(resources.InitRequest().toStyledString());
        std::vector<std::thread> threads;
        threads.reserve(3);
        for (int i = 0; i < 3; ++i) {
            threads.emplace_back([&] {
                engine->DestroyEngine();
                engine->StopRecognize();
                engine->CancelRecognize();
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
