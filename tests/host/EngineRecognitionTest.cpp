// Recognitions of the sample voice through the built library: wake-ups, stops and cancels, failed starts,
// and what hosts do from other threads and from inside their callbacks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using testing::IsSupersetOf;
using TestKit::Audio;
using TestKit::Clip;
using TestKit::Event;
using TestKit::Join;
using TestKit::RecordingListener;
using TestKit::Silence;
using TestKit::TestEngine;
using TestKit::TestResources;

const char kWakePhrase[] = "柯瓦柯瓦";
const char kLampPhrase[] = "打开客厅灯";

// The sample voice: clips, and the phrase that each must wake (null: none).
struct ClipCase {
    const char* clip;
    const char* phrase;
};
const ClipCase kClips[] = {
    {"wake-1", kWakePhrase}, {"wake-2", kWakePhrase}, {"wake-3-noisy", kWakePhrase},
    {"lamp", kLampPhrase},   {"near-miss", nullptr},  {"chatter", nullptr},
};

Audio ClipAudio(const std::string& name) {
    return name == "silence" ? Silence(3000) : Clip(name);
}

// Every wake clip wakes with its phrase and the whole sequence of events; the others wake nothing.
void ExpectTheSampleVoice(TestEngine& engine, const Json::Value& startRequest = {}) {
    std::vector<ClipCase> clips(std::begin(kClips), std::end(kClips));
    clips.push_back({"silence", nullptr});
    for (const ClipCase& c : clips) {
        SCOPED_TRACE(c.clip);
        const Json::Value result = engine.Recognize(ClipAudio(c.clip), startRequest);
        EXPECT_EQ(result["engine_type"], "local_engine");
        EXPECT_EQ(result["scenario_type"], SCENARIO_KWS_NORMAL);
        if (c.phrase != nullptr) {
            EXPECT_EQ(result["result_type"], "wakeup");
            EXPECT_EQ(result["word"], c.phrase);
            EXPECT_GT(result["score"].asDouble(), 0.3);
            EXPECT_THAT(engine.Events().Types(),
                        IsSupersetOf({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_SPEECH_START,
                                      ENGINE_EVENT_DECODE_FINISHED, ENGINE_EVENT_RESULT,
                                      ENGINE_EVENT_RECOGNITION_END}));
        } else {
            EXPECT_NE(result["result_type"], "wakeup");
        }
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 1U);
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_ERROR), 0U);
    }
}

// The order of the events that matter, from the start of a wake-up to its end.
TEST(EngineRecognitionTest, WakeUpEventsComeInOrder) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    engine.Recognize(Clip("wake-1"));
    std::vector<int> types = engine.Events().Types();
    // The partial results come while the phrase is heard, between its start and the end of decoding.
    const auto firstPartial = std::find(types.begin(), types.end(), ENGINE_EVENT_PARTIAL_RESULT);
    ASSERT_NE(firstPartial, types.end());
    EXPECT_LT(std::find(types.begin(), types.end(), ENGINE_EVENT_SPEECH_START), firstPartial);
    EXPECT_GT(std::find(types.begin(), types.end(), ENGINE_EVENT_DECODE_FINISHED), firstPartial);
    types.erase(std::remove(types.begin(), types.end(), ENGINE_EVENT_PARTIAL_RESULT), types.end());
    EXPECT_THAT(types,
                ElementsAre(ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_SPEECH_START,
                            ENGINE_EVENT_DECODE_FINISHED, ENGINE_EVENT_RESULT, ENGINE_EVENT_RECOGNITION_END));
    EXPECT_GT(engine.Events().Count(ENGINE_EVENT_RMS_CHANGE), 0U);
}

TEST(EngineRecognitionTest, SampleVoiceWithTheHalfPrecisionModel) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    ExpectTheSampleVoice(engine);
}

TEST(EngineRecognitionTest, SampleVoiceWithTheSinglePrecisionModel) {
    TestResources resources;
    Json::Value init = resources.InitRequest();
    init["acousticsModel"] = resources / "mdl/nnet2.mdl";
    TestEngine engine(init);
    Json::Value start;
    start["half_model"] = false;
    ExpectTheSampleVoice(engine, start);
}

TEST(EngineRecognitionTest, SampleVoiceSkippingFrames) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    engine->SetParameter(R"({"skip_frame": true})");
    ExpectTheSampleVoice(engine);
    engine->SetParameter(R"({"skip_frame": false})");
}

// Enrolment reads its own parameter set and doubles the samples; the sample voice still wakes.
TEST(EngineRecognitionTest, EnrolmentHearsThePhrase) {
    TestResources resources;
    TestEngine engine(resources.InitRequest(SCENARIO_KWS_ENROLL));
    const Json::Value result = engine.Recognize(Clip("wake-1"));
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["scenario_type"], SCENARIO_KWS_ENROLL);
    EXPECT_NE(engine.Recognize(Clip("chatter"))["result_type"], "wakeup");
}

// A long recording wakes once for each phrase, when the host starts again after each end.
TEST(EngineRecognitionTest, StartingAgainAfterEachEnd) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    int wakeups = 0;
    for (const char* clip : {"wake-1", "chatter", "lamp", "wake-2"}) {
        wakeups += engine.Recognize(Clip(clip))["result_type"] == "wakeup" ? 1 : 0;
    }
    EXPECT_EQ(wakeups, 3);
}

TEST(EngineRecognitionTest, StopGivesTheResultWithoutTheEnd) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    ASSERT_EQ(engine.Start(), 0);
    engine.Feed(Silence(1000));
    engine->StopRecognize();
    engine.Drain();
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 1U);
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RECOGNITION_END), 0U);
    EXPECT_EQ(engine.Recognize(Clip("wake-1"))["result_type"], "wakeup");
}

TEST(EngineRecognitionTest, CancelGivesNothingAndTheNextStartWorks) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    ASSERT_EQ(engine.Start(), 0);
    engine.Write(Clip("wake-1"));
    engine->CancelRecognize();
    engine.Drain();
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 0U);
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RECOGNITION_END), 0U);
    // Nothing of the cancelled recognition reaches the next one.
    EXPECT_EQ(engine.Recognize(Clip("wake-2"))["result_type"], "wakeup");
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 1U);
}

TEST(EngineRecognitionTest, HigherThresholdsAfterTheStartMakeAWakeUpUnconfident) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    ASSERT_EQ(engine.Start(), 0);
    engine->SetParameter(R"({"score_judge_params": [0.95, 0.9, 0.9, 0.95, 0.9, 0.9]})");
    engine.Feed(Clip("wake-1"));
    engine.EndInput();
    engine.Events().Next(ENGINE_EVENT_RECOGNITION_END);
    EXPECT_EQ(engine.Events().Next(ENGINE_EVENT_RESULT).Json()["result_type"], "unconfident");
    // The next start reloads the configured thresholds.
    EXPECT_EQ(engine.Recognize(Clip("wake-1"))["result_type"], "wakeup");
}

// A recognition longer than the host's time limit still ends by itself; the time-out error follows.
TEST(EngineRecognitionTest, ATimedOutRecognitionReportsItAfterTheEnd) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    engine->SetParameter(R"({"timeout_threshold_ms": 1000})");
    EXPECT_EQ(engine.Recognize(Clip("wake-1"))["result_type"], "wakeup");
    EXPECT_EQ(engine.Events().Next(ENGINE_EVENT_ERROR).first, ENGINE_ERROR_TIMEOUT);
    const std::vector<int> types = engine.Events().Types();
    EXPECT_THAT(std::vector<int>(types.end() - 3, types.end()),
                ElementsAre(ENGINE_EVENT_RESULT, ENGINE_EVENT_RECOGNITION_END, ENGINE_EVENT_ERROR));
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_ERROR), 1U);
}

// The time limit is 20 s, or 5 h once the host has asked for long speech, in the same request or before it.
// Over the limit the limit itself is taken.
TEST(EngineRecognitionTest, TheTimeLimitIsLongerForLongSpeech) {
    TestResources resources;
    Audio speech;
    while (speech.size() < 21 * 16000) {
        speech = Join({speech, Clip("chatter")});
    }
    struct Case {
        const char* request;
        bool timesOut;
    };
    const Case cases[] = {
        {R"({"timeout_threshold_ms": 20001, "auto_quit": false})", true},
        {R"({"timeout_threshold_ms": 25000, "support_long_voice": true})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        TestEngine engine(resources.InitRequest());
        engine->SetParameter(c.request);
        ASSERT_EQ(engine.Start(), 0);
        engine.Feed(speech);
        engine.EndInput();
        engine.Events().Next(ENGINE_EVENT_RECOGNITION_END);
        engine.Drain();
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_ERROR), c.timesOut ? 1U : 0U);
    }

    const std::pair<const char*, const char*> limits[] = {
        {R"({"timeout_threshold_ms": 20000})", "timeout 20000"},
        {R"({"support_long_voice": true, "timeout_threshold_ms": 18000000})", "timeout 18000000"},
        {R"({"support_long_voice": true, "timeout_threshold_ms": 18000001})",
         "timeout 18000001 is not allowed,use default"},
    };
    for (const auto& [request, line] : limits) {  // each a whole line
        const TestKit::LogCapture log;
        TestEngine engine;
        engine->SetParameter(request);
        const std::vector<TestKit::LogCapture::Line> lines = log.Lines();
        const std::string_view expected = line;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const TestKit::LogCapture::Line& logged) {
            const std::string_view text = logged.text;
            return text.size() >= expected.size() && text.substr(text.size() - expected.size()) == expected;
        })) << request;
    }
}

// Each failed start gives event 11 with its code, and the next good start wakes.
TEST(EngineRecognitionTest, FailedStartsGiveTheirCodeAndLeaveTheEngineUsable) {
    TestResources resources;
    const std::string model = resources / "mdl/nnet2-half.mdl";
    const std::string original = TestKit::ReadFile(model);
    struct Case {
        const char* name;
        std::string request;
        std::function<void()> damage;
        int code;
    };
    const Case cases[] = {
        {"not JSON", "{\"scenario_type\": 401", [] {}, ENGINE_ERROR_BAD_REQUEST},
        {"deeply nested", std::string(100000, '{'), [] {}, ENGINE_ERROR_BAD_REQUEST},
        {"no scenario", R"({"auto_quit": true})", [] {}, ENGINE_ERROR_BAD_REQUEST},
        {"scenario as text", R"({"scenario_type": "401"})", [] {}, ENGINE_ERROR_BAD_REQUEST},
        {"no keyword file", R"({"scenario_type": 401})",
         [&] { std::filesystem::rename(resources / "wakeup_config.json", resources / "moved.json"); },
         ENGINE_ERROR_BAD_REQUEST},
        {"keyword file of the wrong types", R"({"scenario_type": 401})",
         [&] { resources.SetRecognitionParam(4, Json::Value(Json::objectValue)); }, ENGINE_ERROR_BAD_REQUEST},
        {"no graph", R"({"scenario_type": 401})",
         [&] { std::filesystem::remove(resources / "fst/wakeup.fst"); }, ENGINE_ERROR_FAILED},
        {"truncated model", R"({"scenario_type": 401})",
         [&] { TestKit::WriteFile(model, original.substr(0, original.size() / 2)); }, ENGINE_ERROR_FAILED},
        {"another trailer", R"({"scenario_type": 401})",
         [&] { TestKit::WriteFile(model, original + "<Version> other-2.0\n"); }, ENGINE_ERROR_FAILED},
        {"the wrong half flag", R"({"scenario_type": 401, "half_model": false})", [] {}, ENGINE_ERROR_FAILED},
        {"a 40-input model", R"({"scenario_type": 401})",
         [&] { TestKit::WriteFile(model, TestKit::ReadFile(resources / "mdl/nnet2-nopitch.mdl")); },
         ENGINE_ERROR_FAILED},
    };
    TestEngine engine(resources.InitRequest());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestResources fresh;
        std::filesystem::remove_all(resources.Path());
        std::filesystem::copy(fresh.Path(), resources.Path(), std::filesystem::copy_options::recursive);
        c.damage();
        engine.Events().Clear();
        engine->StartRecognize(c.request);
        const Event error = engine.Events().Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR});
        EXPECT_EQ(error.type, ENGINE_EVENT_ERROR);
        EXPECT_EQ(error.first, c.code);
        engine.Write(Clip("wake-1"));
        engine.EndInput();
        engine.Drain();
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 0U);

        std::filesystem::remove_all(resources.Path());
        std::filesystem::copy(fresh.Path(), resources.Path(), std::filesystem::copy_options::recursive);
        Json::Value start;
        start["half_model"] = true;
        EXPECT_EQ(engine.Recognize(Clip("wake-1"), start)["result_type"], "wakeup");
    }
}

// Five engines may recognize at once; a sixth is refused twice, and starts once another has stopped.
TEST(EngineRecognitionTest, ASixthRecognizingEngineIsRefused) {
    TestResources resources;
    std::vector<std::unique_ptr<TestEngine>> engines;
    engines.reserve(6);
    for (int i = 0; i < 6; ++i) {
        engines.push_back(std::make_unique<TestEngine>(resources.InitRequest()));
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(engines[i]->Start(), 0);
    }
    TestEngine& sixth = *engines[5];
    EXPECT_EQ(sixth.Start(), ENGINE_ERROR_TOO_MANY_ENGINES);
    sixth.Drain();
    EXPECT_EQ(sixth.Events().Count(ENGINE_EVENT_ERROR), 2U);
    for (const Event& error : sixth.Events().All(ENGINE_EVENT_ERROR)) {
        EXPECT_EQ(error.first, ENGINE_ERROR_TOO_MANY_ENGINES);
    }
    engines[0]->Release()->CancelRecognize();
    EXPECT_EQ(sixth.Recognize(Clip("wake-1"))["result_type"], "wakeup");
}

// ---- Threads ----

TEST(EngineThreadTest, FailedStartThenStartAndStopAtOnce) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    for (int round = 0; round < 5; ++round) {
        engine->StartRecognize(R"({"scenario_type": 401, "half_model": false})");
        engine->StartRecognize(R"({"scenario_type": 401, "half_model": true})");  // refused while starting
        engine->StopRecognize();
        engine->StartRecognize(R"({"scenario_type": 401, "half_model": true})");
        engine->StopRecognize();
    }
    engine.Drain();
    EXPECT_GE(engine.Events().Count(ENGINE_EVENT_RECOGNITION_STARTED), 5U);
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RECOGNITION_END), 0U);
    EXPECT_EQ(engine.Recognize(Clip("wake-1"))["result_type"], "wakeup");
}

// The host starts, stops and destroys from inside its callbacks.
TEST(EngineThreadTest, StartStopAndDestroyFromNotify) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    std::promise<void> destroyed;
    std::atomic<int> starts{0};
    engine.Events().OnEvent([&](const Event& event) {
        if (event.type == ENGINE_EVENT_RECOGNITION_STARTED && ++starts < 4) {
            engine->StopRecognize();
            engine->StartRecognize(R"({"scenario_type": 401})");
            engine->StopRecognize();  // withdraws the start just made
            engine->StartRecognize(R"({"scenario_type": 401})");
        } else if (event.type == ENGINE_EVENT_RECOGNITION_STARTED) {
            engine->DestroyEngine();
            destroyed.set_value();
        }
    });
    engine->StartRecognize(R"({"scenario_type": 401})");
    destroyed.get_future().wait();
    engine.Events().OnEvent(nullptr);
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_ERROR), 0U);
    EXPECT_EQ(engine.Init(resources.InitRequest()), 0);
    EXPECT_EQ(engine.Recognize(Clip("wake-1"))["result_type"], "wakeup");
}

// Two starts withdrawn inside one callback, before the engine thread reaches either: neither may run.
TEST(EngineThreadTest, StartsWithdrawnInOneCallbackNeverRun) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    std::atomic<bool> called{false};
    std::promise<void> withdrawn;
    engine.Events().OnEvent([&](const Event& event) {
        if (event.type == ENGINE_EVENT_ERROR && !called.exchange(true)) {
            for (int start = 0; start < 2; ++start) {
                engine->StartRecognize(R"({"scenario_type": 401})");
                engine->StopRecognize();
            }
            withdrawn.set_value();
        }
    });
    engine->UpdateLexicon("not a request");  // an error event, to call back from
    withdrawn.get_future().wait();
    engine.Drain();  // past both starts
    engine.Events().OnEvent(nullptr);
    ASSERT_EQ(engine.Events().Count(ENGINE_EVENT_RECOGNITION_STARTED), 0U);
    EXPECT_EQ(engine.Recognize(Clip("wake-1"))["result_type"], "wakeup");
}

TEST(EngineThreadTest, DeleteFromNotifyDuringARecognition) {
    TestResources resources;
    auto engine = std::make_unique<TestEngine>(resources.InitRequest());
    std::promise<void> deleted;
    AsrEngine* raw = engine->Release();
    auto listener = std::shared_ptr<RecordingListener>(&engine->Events(), [](RecordingListener*) {});
    listener->OnEvent([&](const Event& event) {
        if (event.type == ENGINE_EVENT_SPEECH_START) {
            DestroyAsrEngine(raw);
            deleted.set_value();
        }
    });
    raw->StartRecognize(R"({"scenario_type": 401})");
    const Audio wake = Clip("wake-1");
    const int bytes = static_cast<int>(wake.size() * sizeof(int16_t));
    raw->WriteAudio(reinterpret_cast<unsigned char*>(const_cast<int16_t*>(wake.data())), bytes, 0, bytes);
    deleted.get_future().wait();
    listener->OnEvent(nullptr);
}

// The end that a recognition sent before the host stopped it must not end the next one.
TEST(EngineThreadTest, AnEndLeftInTheQueueDoesNotEndTheNextRecognition) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    std::atomic<bool> restarted{false};
    engine.Events().OnEvent([&](const Event& event) {
        // The decoder has stopped early; its end waits behind this result.
        if (event.type == ENGINE_EVENT_RESULT && !restarted.exchange(true)) {
            engine->StopRecognize();
            engine->StartRecognize(R"({"scenario_type": 401})");
        }
    });
    ASSERT_EQ(engine.Start(), 0);
    engine.Write(Clip("wake-1"));
    engine.Events().Next(ENGINE_EVENT_RECOGNITION_STARTED);
    engine.Feed(Clip("wake-2"));
    engine.EndInput();
    engine.Events().Next(ENGINE_EVENT_RECOGNITION_END);
    engine.Events().OnEvent(nullptr);
    engine.Drain();
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RECOGNITION_END), 1U);
    const auto results = engine.Events().All(ENGINE_EVENT_RESULT);
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[1].Json()["result_type"], "wakeup");
}

TEST(EngineThreadTest, CancelThenStart) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    // A recognition may end before the cancel reaches it; what it sent until the cancel returned is its
    // own, but nothing may follow.
    size_t results = 0;
    size_t ends = 0;
    for (int round = 0; round < 5; ++round) {
        engine->StartRecognize(R"({"scenario_type": 401})");
        engine.Write(Clip("wake-1"));
        engine.EndInput();
        engine->CancelRecognize();
        results = engine.Events().Count(ENGINE_EVENT_RESULT);
        ends = engine.Events().Count(ENGINE_EVENT_RECOGNITION_END);
    }
    engine.Drain();
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), results);
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RECOGNITION_END), ends);
    EXPECT_EQ(engine.Recognize(Clip("wake-2"))["result_type"], "wakeup");
}

// A destruction ends the recognition before it lets the engine mutex go to join the engine thread, so that a
// stop that waited for the start finds nothing left to end. The engine thread is held in the start's callback
// to keep the destruction in its join; a call made then finds the engine closing and not recognizing.
TEST(EngineThreadTest, ADestructionLeavesNoRecognitionWhileItJoins) {
    constexpr int kRecognizingBit = 0x040;  // of the state that a refused WriteAudio logs
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    std::promise<void> release;
    engine.Events().OnEvent([released = release.get_future().share()](const Event& event) {
        if (event.type == ENGINE_EVENT_RECOGNITION_STARTED) {
            released.wait_for(std::chrono::minutes(1));
        }
    });
    TestKit::LogCapture log;
    ASSERT_EQ(engine.Start(), 0);
    std::thread destroyer([&] { engine->DestroyEngine(); });
    // Logged with the engine mutex held; the next call waits until the destruction lets it go.
    ASSERT_TRUE(log.WaitFor("cancel mDecoderThread join"));
    engine->SetParameter("{}");
    EXPECT_TRUE(log.Contains("engine is closing"));
    unsigned char pcm[640] = {};
    engine->WriteAudio(pcm, sizeof(pcm), 0, sizeof(pcm));
    release.set_value();
    destroyer.join();
    engine.Events().OnEvent(nullptr);
    int state = -1;
    for (const auto& line : log.Lines()) {
        if (const size_t at = line.text.find(": state("); at != std::string::npos) {
            state = std::stoi(line.text.substr(at + 8));
        }
    }
    ASSERT_NE(state, -1) << "WriteAudio was not refused";
    EXPECT_EQ(state & kRecognizingBit, 0) << "state " << state;
}

// A stop that waits for a start while a destruction also waits for it: whichever gets the engine mutex
// first ends the recognition, and the other finds nothing left to end. The engine thread is held in the
// start's callback, so that a destruction that came first is still in its join when the stop goes on. Which
// of the two comes first is the scheduler's choice: each round checks that one of them ended it, and the
// rounds go on until the destruction has come first once.
TEST(EngineThreadTest, AStopThatWaitedForTheStartBesideADestructionEndsNothingTwice) {
    constexpr int kMaxRounds = 1000;
    TestResources resources;
    bool destructionCameFirst = false;
    for (int round = 0; round < kMaxRounds && !destructionCameFirst; ++round) {
        SCOPED_TRACE(round);
        TestEngine engine(resources.InitRequest());
        std::promise<void> holding;
        std::promise<void> startMayEnd;
        std::promise<void> stopReturned;
        std::atomic<bool> heldOnce{false};
        engine.Events().OnEvent([&, mayEnd = startMayEnd.get_future().share(),
                                 returned = stopReturned.get_future().share()](const Event& event) {
            if (event.type == ENGINE_EVENT_ERROR && !heldOnce.exchange(true)) {
                holding.set_value();
                mayEnd.wait_for(std::chrono::minutes(1));
            } else if (event.type == ENGINE_EVENT_RECOGNITION_STARTED) {
                returned.wait_for(std::chrono::minutes(1));
            }
        });
        engine->UpdateLexicon("not a request");  // an error event, to hold the engine thread in
        holding.get_future().wait();
        TestKit::LogCapture log;
        engine->StartRecognize(R"({"scenario_type": 401})");
        std::thread stopper([&] { engine->StopRecognize(); });
        bool bothWait = log.WaitFor("starting recoginzer now, wait");
        std::thread destroyer([&] { engine->DestroyEngine(); });
        bothWait = bothWait && log.WaitFor("starting recoginzer now, wait", 2);
        // The threads are let go and joined also when a wait failed, so that the failure is reported.
        startMayEnd.set_value();
        stopper.join();
        stopReturned.set_value();
        destroyer.join();
        engine.Events().OnEvent(nullptr);
        ASSERT_TRUE(bothWait) << "the stop and the destruction did not both wait for the start";

        std::vector<std::string> ends;
        for (const auto& line : log.Lines()) {
            if (line.text.find("mDecoderThread") != std::string::npos) {
                ends.push_back(line.text);
            }
        }
        ASSERT_EQ(ends.size(), 1U) << testing::PrintToString(ends);
        destructionCameFirst = ends.front().find("cancel mDecoderThread") != std::string::npos;
    }
    EXPECT_TRUE(destructionCameFirst) << "the destruction never came first";
}

TEST(EngineThreadTest, DestroyWhileAnotherThreadWritesAudio) {
    TestResources resources;
    for (int round = 0; round < 3; ++round) {
        TestEngine engine(resources.InitRequest());
        ASSERT_EQ(engine.Start(), 0);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            const Audio block = Silence(40);
            while (!done) {
                engine.Write(block);
            }
        });
        engine->DestroyEngine();
        done = true;
        writer.join();
    }
}

// A listener that blocks while 300 buffers are decoded loses only level events: the result and the end
// still come, and destruction does not hang.
TEST(EngineThreadTest, AListenerThatBlocksLosesOnlyLevels) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engine.Events().OnEvent([released](const Event& event) {
        if (event.type == ENGINE_EVENT_RECOGNITION_STARTED) {
            released.wait();
        }
    });
    Json::Value start;
    start["auto_quit"] = false;
    ASSERT_EQ(engine.Start(start), 0);
    // Written at about twenty times the speed of speech, which the decoder keeps up with.
    const Audio audio = Join({Silence(10000), Clip("wake-1")});
    constexpr size_t kBuffer = 40 * TestKit::kSamplesPerMs;
    size_t buffers = 0;
    for (size_t first = 0; first < audio.size(); first += kBuffer, ++buffers) {
        engine.Write(Audio(audio.begin() + first, audio.begin() + std::min(audio.size(), first + kBuffer)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    engine.EndInput();
    release.set_value();
    engine.Events().Next(ENGINE_EVENT_RECOGNITION_END);
    EXPECT_EQ(engine.Events().Next(ENGINE_EVENT_RESULT).Json()["result_type"], "wakeup");
    EXPECT_GE(buffers, 300U);
    EXPECT_LE(engine.Events().Count(ENGINE_EVENT_RMS_CHANGE), buffers);
    engine.Events().OnEvent(nullptr);
}

TEST(EngineThreadTest, SetParameterInALoopDuringDecoding) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    std::atomic<bool> done{false};
    std::thread setter([&] {
        while (!done) {
            engine->SetParameter(
                R"({"score_judge_params": [0.3, 0.05, 0.05, 0.3, 0.05, 0.05], "enable_dbnorm": 0,
                    "TdnnReportDelta": ["d", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1], "CloudSwitch": true,
                    "unconf_phone_num": 1, "update_run_params": {"set_params_index": 8}, "skip_frame": false})");
        }
    });
    for (const ClipCase& c : kClips) {
        SCOPED_TRACE(c.clip);
        const Json::Value result = engine.Recognize(Clip(c.clip));
        EXPECT_EQ(result["result_type"] == "wakeup", c.phrase != nullptr);
    }
    done = true;
    setter.join();
}

// Frame skipping is one switch for the whole process: another engine flipping it in the middle of a network
// block changes nothing of a block already begun, and the sample voice still wakes.
TEST(EngineThreadTest, AnotherEngineFlipsFrameSkippingDuringDecoding) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    TestEngine other(resources.InitRequest());
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        for (bool skip = true; !done; skip = !skip) {
            other->SetParameter(skip ? R"({"skip_frame": true})" : R"({"skip_frame": false})");
        }
    });
    for (const ClipCase& c : kClips) {
        SCOPED_TRACE(c.clip);
        const Json::Value result = engine.Recognize(Clip(c.clip));
        EXPECT_EQ(result["result_type"] == "wakeup", c.phrase != nullptr);
    }
    done = true;
    flipper.join();
    other->SetParameter(R"({"skip_frame": false})");
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
