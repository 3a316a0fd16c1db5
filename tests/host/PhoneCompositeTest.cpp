// The two-stage wake-up through the built library: the composite of a normal, a boundary and an
// end-to-end decoder, in each decoder mode, and the nnet3 normal decoder.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/GruModel.h"
#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Clip;
using TestKit::Event;
using TestKit::Silence;
using TestKit::TestEngine;
using TestKit::TestResources;

constexpr char kWakePhrase[] = "柯瓦柯瓦";
constexpr int kNormalChild = 0;
constexpr int kEndToEndChild = 1;
constexpr int kBoundaryChild = 2;

size_t ThreadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

class PhoneCompositeTest : public testing::Test {
protected:
    // The single-precision models, since the boundary model beside them is single precision.
    Json::Value InitRequest(const char* model = "mdl/nnet2.mdl", int decoderType = 0) const {
        Json::Value request = mResources.InitRequest();
        request["acousticsModel"] = mResources / model;
        request["support_decoder_composite"] = true;
        request["DecoderType"] = decoderType;
        return request;
    }

    static Json::Value StartRequest() {
        Json::Value request;
        request["half_model"] = false;
        return request;
    }

    static void SetMode(TestEngine& engine, int mode) {
        engine->SetParameter("{\"decoder_mode\": " + std::to_string(mode) + "}");
    }

    // Writes a wake clip and waits for the event that it gives.
    static Json::Value Hear(TestEngine& engine, const char* clip, int event) {
        engine.Write(Clip(clip));
        return engine.Events().Next(event).Json();
    }

    static void ExpectWakeup(const Json::Value& result, int channel) {
        EXPECT_EQ(result["result_type"], "wakeup");
        EXPECT_EQ(result["word"], kWakePhrase);
        EXPECT_EQ(result["channel"], channel);
        EXPECT_EQ(result["engine_type"], "local_engine");
        EXPECT_EQ(result["scenario_type"], 401);
    }

    static void StopAndDrain(TestEngine& engine) {
        engine->StopRecognize();
        engine.Drain();
    }

    TestResources mResources;
};

// The normal child hears the audio in modes 0 and 1; in modes 2 and 3 the boundary child hears it
// first, its result goes out as a boundary result, and the normal child hears what follows. The mode
// that a boundary result leaves stays for the next start. The host must stop each recognition.
TEST_F(PhoneCompositeTest, EachModeWakesThroughItsChildren) {
    TestEngine engine(InitRequest());
    struct Case {
        int mode;  // -1: as the last recognition left it
        bool boundary;
    };
    for (const Case& c :
         {Case{0, false}, Case{1, false}, Case{2, true}, Case{-1, false}, Case{3, true}, Case{-1, false}}) {
        SCOPED_TRACE(c.mode);
        if (c.mode >= 0) {
            SetMode(engine, c.mode);
        }
        ASSERT_EQ(engine.Start(StartRequest()), 0);
        if (c.boundary) {
            const Json::Value boundary = Hear(engine, "wake-1", ENGINE_EVENT_BOUNDARY_RESULT);
            ExpectWakeup(boundary, kBoundaryChild);
            EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 0U);
        }
        ExpectWakeup(Hear(engine, "wake-2", ENGINE_EVENT_RESULT), kNormalChild);
        StopAndDrain(engine);
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 1U);
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_BOUNDARY_RESULT), c.boundary ? 1U : 0U);
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RECOGNITION_END), 0U);
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_ERROR), 0U);
        // The children's notifications without JSON stay inside; their threads' hints come out.
        for (const int plain : {ENGINE_EVENT_SPEECH_START, ENGINE_EVENT_RMS_CHANGE,
                                ENGINE_EVENT_PARTIAL_RESULT, ENGINE_EVENT_DECODE_FINISHED}) {
            EXPECT_EQ(engine.Events().Count(plain), 0U) << plain;
        }
    }
    const std::vector<bool> hints = engine.Events().Accelerations();
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(std::count(hints.begin(), hints.end(), true), std::count(hints.begin(), hints.end(), false));
}

// Audio for the end-to-end child while there is none, or in a mode that does not feed it, is dropped.
// A stop then gives the normal child's final result, which heard nothing; in couple mode that waits
// for the end-to-end child's, so the recognition ends without a result.
TEST_F(PhoneCompositeTest, AudioForTheEndToEndChildReachesNoOther) {
    TestEngine engine(InitRequest());
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TestKit::LogCapture log;
        SetMode(engine, mode);
        ASSERT_EQ(engine.Start(StartRequest()), 0);
        engine->SetParameter(R"({"enable_write_e2e": true})");
        engine.Write(Clip("wake-1"));
        EXPECT_EQ(log.Contains("drop e2e audio. mDecoderMode:0"), mode == 0);
        engine->SetParameter(R"({"enable_write_e2e": false})");
        StopAndDrain(engine);
        const std::vector<Event> results = engine.Events().All(ENGINE_EVENT_RESULT);
        if (mode == 1) {
            EXPECT_TRUE(results.empty());
            continue;
        }
        ASSERT_EQ(results.size(), 1U);
        const Json::Value result = results[0].Json();
        EXPECT_NE(result["result_type"], "wakeup");
        EXPECT_EQ(result["channel"], kNormalChild);
        EXPECT_EQ(result["word_extra_info"]["word_end_frame"], 0);
    }
}

TEST_F(PhoneCompositeTest, TheNnet3NormalDecoderWakes) {
    TestEngine engine(InitRequest("mdl/nnet3.mdl", 1));
    for (const char* clip : {"wake-1", "wake-3-noisy"}) {
        SCOPED_TRACE(clip);
        ASSERT_EQ(engine.Start(StartRequest()), 0);
        const Json::Value result = Hear(engine, clip, ENGINE_EVENT_RESULT);
        ExpectWakeup(result, kNormalChild);
        EXPECT_GT(result["score"].asDouble(), 0.3);
        StopAndDrain(engine);
    }
    ASSERT_EQ(engine.Start(StartRequest()), 0);
    engine.Write(Clip("chatter"));
    StopAndDrain(engine);
    const std::vector<Event> results = engine.Events().All(ENGINE_EVENT_RESULT);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_NE(results[0].Json()["result_type"], "wakeup");
}

// Starts, settings, stops and cancels in any number and order leave no thread behind, and neither do
// starts whose children cannot load; the composite wakes after all of them.
TEST_F(PhoneCompositeTest, RepeatedAndFailedStartsLeaveNoThread) {
    TestEngine engine(InitRequest());
    engine->StopRecognize();
    engine->CancelRecognize();
    const size_t threads = ThreadCount();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(engine.Start(StartRequest()), 0);
        engine->SetParameter("{\"decoder_mode\": " + std::to_string(round) +
                             ", \"enable_write_e2e\": false, \"WakeupType\": 1, \"UnconfidentWord\": true}");
        engine.Write(Silence(1000));
        if (round % 2 == 0) {
            engine->StopRecognize();
        } else {
            engine->CancelRecognize();
        }
        engine->StopRecognize();
        engine.Drain();
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), round % 2 == 0 ? 1U : 0U);
        EXPECT_EQ(ThreadCount(), threads);
    }

    const std::string boundary = mResources / "mdl/kws2_acousticsModel3.pb";
    const std::string model = TestKit::ReadFile(boundary);
    std::filesystem::remove(boundary);
    EXPECT_NE(engine.Start(StartRequest()), 0);
    engine.Drain();
    EXPECT_EQ(ThreadCount(), threads);
    // Models that do not load as half precision.
    Json::Value start = StartRequest();
    start["half_model"] = true;
    TestKit::WriteFile(boundary, model);
    EXPECT_NE(engine.Start(start), 0);
    engine.Drain();
    EXPECT_EQ(ThreadCount(), threads);

    SetMode(engine, 0);
    ASSERT_EQ(engine.Start(StartRequest()), 0);
    ExpectWakeup(Hear(engine, "wake-1", ENGINE_EVENT_RESULT), kNormalChild);
    StopAndDrain(engine);
    EXPECT_EQ(ThreadCount(), threads);
}

// The end-to-end child: a network that hears the wake phrase in anything.
class PhoneCompositeWithEndToEndTest : public PhoneCompositeTest {
protected:
    PhoneCompositeWithEndToEndTest() {
        TestKit::GruModel gru(kGruState);
        std::fill(gru.candidateBiases.begin(), gru.candidateBiases.end(), 1.0F);
        for (size_t unit = 0; unit < kGruState; ++unit) {
            gru.outputWeights[2 * unit] = -0.1F;
            gru.outputWeights[2 * unit + 1] = 0.1F;
        }
        gru.outputBiases = {0.0F, 6.0F};
        TestKit::WriteFile(mResources / "e2e.model", gru.ToBytes());
        mResources.EditJson("wakeup_config.json", [](Json::Value& root) {
            Json::Value& set = root["LPE2EDecoderParams"];
            set["E2ENpuComputeType"] = 3;  // the GRU on the CPU
            set["E2ENpuModelName"] = "/e2e.model";
            set["E2ENpuModelId"] = "e2e";
            set["Dimension"] = 10;
            set["LastStateSize"] = static_cast<Json::UInt>(kGruState);
            set["ModelType"] = 1;  // reports as soon as it hears the phrase
            Json::Value other;
            for (const Json::Value& value :
                 {Json::Value(0), Json::Value(""), Json::Value(""), Json::Value(0)}) {
                other.append(value);
            }
            Json::Value wake;
            for (const Json::Value& value : {Json::Value(1), Json::Value(kWakePhrase),
                                             Json::Value("(ke1)^(wa1)^(ke1)^(wa1)"), Json::Value(0.5)}) {
                wake.append(value);
            }
            set["OutConfig"].append(other);
            set["OutConfig"].append(wake);
        });
    }

    Json::Value InitRequestWithEndToEnd() const {
        Json::Value request = InitRequest();
        request["kws2_support_e2e"] = true;
        return request;
    }

    static constexpr size_t kGruState = 8;
};

// With "enable_write_e2e" the end-to-end child hears the audio in couple mode, also after a boundary
// result; in the other modes the normal child still wakes.
TEST_F(PhoneCompositeWithEndToEndTest, TheEndToEndChildWakesInCoupleMode) {
    TestEngine engine(InitRequestWithEndToEnd());
    struct Case {
        int mode;
        bool endToEnd;  // the end-to-end child gives the result
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.mode);
        SetMode(engine, c.mode);
        ASSERT_EQ(engine.Start(StartRequest()), 0);
        if (c.mode >= 2) {
            ExpectWakeup(Hear(engine, "wake-1", ENGINE_EVENT_BOUNDARY_RESULT), kBoundaryChild);
        }
        engine->SetParameter(c.endToEnd ? R"({"enable_write_e2e": true})" : R"({"enable_write_e2e": false})");
        const Json::Value result = Hear(engine, "wake-2", ENGINE_EVENT_RESULT);
        ExpectWakeup(result, c.endToEnd ? kEndToEndChild : kNormalChild);
        // The network's score, sigmoid(6.2 + 0.1 |state| ...), is far above the normal child's.
        EXPECT_EQ(result["score"].asDouble() > 0.99, c.endToEnd);
        StopAndDrain(engine);
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 1U);
        engine->SetParameter(R"({"enable_write_e2e": false})");
    }
}

// With "UnconfidentWord" an end-to-end wake-up waits for the normal child: the phrase that both hear
// wakes with the network's score, another phrase of the normal child is unconfident. Each child hears
// its audio to the end of the input, and the end-to-end child's thread ends before the normal child
// hears anything, so that its result comes first.
TEST_F(PhoneCompositeWithEndToEndTest, AnEndToEndWakeUpWaitsForTheNormalChild) {
    TestEngine engine(InitRequestWithEndToEnd());
    SetMode(engine, 1);
    engine->SetParameter(R"({"UnconfidentWord": true})");
    Json::Value start = StartRequest();
    start["auto_quit"] = false;
    const auto ends = [](const std::vector<bool>& hints) {
        return static_cast<size_t>(std::count(hints.begin(), hints.end(), false));
    };
    for (const char* clip : {"wake-1", "lamp"}) {
        SCOPED_TRACE(clip);
        ASSERT_EQ(engine.Start(start), 0);
        const size_t endsBefore = ends(engine.Events().Accelerations());
        engine->SetParameter(R"({"enable_write_e2e": true})");
        engine.Write(Clip("wake-2"));
        engine.EndInput();
        engine.Events().WaitForAccelerations(
            [&](const std::vector<bool>& hints) { return ends(hints) > endsBefore; });
        engine.Drain();
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 0U);
        engine->SetParameter(R"({"enable_write_e2e": false})");
        engine.Write(Clip(clip));
        engine.EndInput();
        const Json::Value result = engine.Events().Next(ENGINE_EVENT_RESULT).Json();
        if (std::string(clip) == "wake-1") {
            // The normal child's result, with the network's channel and score.
            ExpectWakeup(result, kEndToEndChild);
            EXPECT_GT(result["score"].asDouble(), 0.99);
            EXPECT_TRUE(result.isMember("word_extra_info"));
        } else {
            EXPECT_EQ(result["result_type"], "unconfident");
            EXPECT_EQ(result["word"], "打开客厅灯");
            EXPECT_EQ(result["channel"], kNormalChild);
            EXPECT_LT(result["score"].asDouble(), 0.99);
        }
        StopAndDrain(engine);
        EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 1U);
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
