// Scenario 407 with an end-to-end row beside the TDNN channels, through the built library: the
// end-to-end child's wake-up names the channel it heard, and a mistaken command on a TDNN channel vetoes it.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>
#include <murmel/LexiconInfo.h>

#include "kit/Files.h"
#include "kit/GruModel.h"
#include "kit/StandInModel.h"
#include "kit/TestEngine.h"

namespace {

using AudioEngine::Speech::Asr::ENGINE_EVENT_REPORT_RESULT;
using AudioEngine::Speech::Asr::ENGINE_EVENT_RESULT;
using AudioEngine::Speech::Asr::LexiconInfo;
using TestKit::Audio;
using TestKit::Clip;
using TestKit::Event;
using TestKit::Join;
using TestKit::Silence;
using TestKit::Tensors;
using TestKit::TestEngine;
using TestKit::TestResources;

constexpr int kScenario = 407;
constexpr int kE2EType = 4;
constexpr char kWake[] = "柯瓦柯瓦";
constexpr char kMistaken[] = "声音小一点";
// 20 ms of every channel at a time, paced so that the decoders never fall three chunks behind.
constexpr std::chrono::milliseconds kPace{25};

// The first MFCC coefficient of a frame, which follows the loudness: below -10 in the clips' quiet parts,
// above -5 in their speech, and below -5 throughout in a clip at a tenth of its level.
constexpr float kLoudCepstrum = -5;
constexpr float kQuiet = 0.1F;
constexpr float kSpeechCepstrum = -10;  // of any speech at full level
constexpr uint32_t kStateSize = 4;

// A stand-in for the keyword network of a batch of two: a channel wakes once, after five loud 100 ms
// pieces in a row, counted in the recurrent state.
std::unique_ptr<TestKit::StandInModel> LoudnessModel(const std::string& path) {
    auto fired = std::make_shared<std::array<std::atomic<bool>, 2>>();
    return std::make_unique<TestKit::StandInModel>(
        path, std::vector<uint32_t>{2 * 50 * 4, 2 * kStateSize * 4},
        std::vector<uint32_t>{2 * 2 * 4, 2 * kStateSize * 4}, [fired](const Tensors& in, Tensors& out) {
            for (size_t j = 0; j < 2; ++j) {
                float cepstrum = 0;
                for (size_t frame = 0; frame < 5; ++frame) {
                    cepstrum += in[0].Data<float>()[50 * j + 10 * frame] / 5;
                }
                const float loud = cepstrum > kLoudCepstrum ? in[1].Data<float>()[kStateSize * j] + 1 : 0;
                out[1].Data<float>()[kStateSize * j] = loud;
                const bool wakes = loud >= 5 && !(*fired)[j].exchange(true);
                out[0].Data<float>()[2 * j + 1] = wakes ? 10.0F : -10.0F;
            }
            return 0;
        });
}

// Like LoudnessModel, but waking after every five loud pieces of a channel.
std::unique_ptr<TestKit::StandInModel> BurstModel(const std::string& path) {
    return std::make_unique<TestKit::StandInModel>(
        path, std::vector<uint32_t>{2 * 50 * 4, 2 * kStateSize * 4},
        std::vector<uint32_t>{2 * 2 * 4, 2 * kStateSize * 4}, [](const Tensors& in, Tensors& out) {
            for (size_t j = 0; j < 2; ++j) {
                float cepstrum = 0;
                for (size_t frame = 0; frame < 5; ++frame) {
                    cepstrum += in[0].Data<float>()[50 * j + 10 * frame] / 5;
                }
                float loud = cepstrum > kLoudCepstrum ? in[1].Data<float>()[kStateSize * j] + 1 : 0;
                const bool wakes = loud >= 5;
                loud = wakes ? 0 : loud;
                out[1].Data<float>()[kStateSize * j] = loud;
                out[0].Data<float>()[2 * j + 1] = wakes ? 10.0F : -10.0F;
            }
            return 0;
        });
}

// A stand-in for the keyword network of a batch of two that wakes once on channel 0, on the first quiet
// piece after eight loud ones: at the end of a phrase, whatever its own streams and resets did meanwhile.
std::unique_ptr<TestKit::StandInModel> EndOfPhraseModel(const std::string& path) {
    auto loudRuns = std::make_shared<std::atomic<int>>(0);
    auto fired = std::make_shared<std::atomic<bool>>(false);
    return std::make_unique<TestKit::StandInModel>(
        path, std::vector<uint32_t>{2 * 50 * 4, 2 * kStateSize * 4},
        std::vector<uint32_t>{2 * 2 * 4, 2 * kStateSize * 4},
        [loudRuns, fired](const Tensors& in, Tensors& out) {
            float cepstrum = 0;
            for (size_t frame = 0; frame < 5; ++frame) {
                cepstrum += in[0].Data<float>()[10 * frame] / 5;
            }
            const bool loud = cepstrum > kSpeechCepstrum;
            const bool wakes = !loud && *loudRuns >= 8 && !fired->exchange(true);
            *loudRuns += loud ? 1 : 0;
            out[0].Set<float>({0, wakes ? 10.0F : -10.0F, 0, -10.0F});
            return 0;
        });
}

// A GRU whose state follows the loudness of the latest frame: a score of +10 for the wake phrase while
// it is loud, -10 while it is quiet.
TestKit::GruModel LoudnessGru() {
    TestKit::GruModel gru(1);
    gru.gateBiases = {0, -30};       // the update gate stays shut: the state is the new candidate
    gru.candidateWeights[0] = 0.5F;  // from the first coefficient
    gru.candidateBiases = {-0.5F * kLoudCepstrum};
    gru.outputWeights = {0, 10};
    return gru;
}

// `clip` at a fraction of its level: speech that the TDNN children still decode, but not loud enough
// for the end-to-end network.
Audio Scaled(const Audio& clip, float factor) {
    Audio scaled(clip.size());
    std::transform(clip.begin(), clip.end(), scaled.begin(), [factor](int16_t sample) {
        return static_cast<int16_t>(static_cast<float>(sample) * factor);
    });
    return scaled;
}

class EndToEndChannelTest : public testing::Test {
protected:
    // Adds an end-to-end row for channels 2 and 3, fed with the audio of channels 0 and 1.
    void AddEndToEndRow(bool batch, int computeType, uint32_t stateSize, int firstChannel = 2) const {
        mResources.EditJson("wakeup_config.json", [&](Json::Value& root) {
            Json::Value row;
            for (const int value : {kE2EType, firstChannel, 2, 0}) {
                row.append(value);
            }
            row.append(batch);
            root["CompositeParam"]["DecoderInfo"].append(row);
            Json::Value& e2e = root["E2EDecoderParams"];
            e2e["E2ENpuComputeType"] = computeType;
            e2e["NpuImplementorType"] = 1;
            e2e["E2ENpuLibraryPath"] = TestKit::ThirdNpuLibraryPath();
            e2e["E2ENpuComputeAsyn"] = true;
            e2e["E2ENpuModelName"] = "/e2e.model";
            e2e["E2ENpuModelId"] = "e2e";
            e2e["Dimension"] = 10;
            e2e["LastStateSize"] = stateSize;
            Json::Value& rows = e2e["OutConfig"];
            rows = Json::Value(Json::arrayValue);
            rows.append(TestKit::ParseJson(R"([0, "", "", 0.0])"));
            rows.append(TestKit::ParseJson(R"([1, "柯瓦柯瓦", "ke1 wa1 ke1 wa1", 0.9])"));
        });
    }

    Json::Value InitRequest() const {
        Json::Value request = mResources.InitRequest(kScenario);
        request["channel_cnt"] = 2;
        return request;
    }

    // One recognition of the two channels, stopped after some silence; its results.
    static std::vector<Event> Recognize(TestEngine& engine, const std::vector<Audio>& channels) {
        EXPECT_EQ(engine.Start(TestKit::ParseJson(R"({"auto_quit": false})")), 0);
        engine.WriteChannels(channels, kPace);
        engine.WriteChannels({Silence(600), Silence(600)}, kPace);
        engine->StopRecognize();
        engine.Drain();
        return engine.Events().All(ENGINE_EVENT_RESULT);
    }

    // A wake-up of the end-to-end child on `channel`, which the other channel's child did not hear.
    static void ExpectEndToEndWakeup(const Json::Value& result, int channel, int otherType = 0) {
        SCOPED_TRACE(result.toStyledString());
        EXPECT_EQ(result["result_type"], "wakeup");
        EXPECT_EQ(result["word"], kWake);
        EXPECT_EQ(result["channel"], channel);
        EXPECT_GT(result["score"].asDouble(), 0.99);
        const Json::Value& entries = result["ResultInfo"];
        ASSERT_EQ(entries.size(), 2U);
        for (const Json::Value& entry : entries) {
            const bool woke = entry["ChannelNum"] == channel;
            EXPECT_EQ(entry["decoder_type_id"], woke ? kE2EType : otherType);
            EXPECT_EQ(entry["Word"], woke ? kWake : "");
        }
    }

    TestResources mResources;
};

TEST_F(EndToEndChannelTest, TheEndToEndWakeupNamesTheChannelThatHeardIt) {
    // The chatter wakes no TDNN channel; the stand-in network wakes on it. The other channel hears a
    // quiet near miss, which its TDNN child decodes without waking.
    AddEndToEndRow(true, 0, kStateSize);
    for (const int heard : {0, 1}) {
        SCOPED_TRACE(heard);
        const auto fresh = LoudnessModel(mResources / "e2e.model");
        TestEngine engine(InitRequest());
        std::vector<Audio> channels(2, Scaled(Clip("near-miss"), kQuiet));
        channels[static_cast<size_t>(heard)] = Clip("chatter");
        const std::vector<Event> results = Recognize(engine, channels);
        ASSERT_EQ(results.size(), 1U);
        ExpectEndToEndWakeup(results[0].Json(), heard);
        EXPECT_GT(fresh->Runs(), 0U);
    }
}

TEST_F(EndToEndChannelTest, TheSecondStrategyReportsTheEndToEndWakeup) {
    mResources.EditJson("wakeup_config.json", [](Json::Value& root) {
        root["CompositeParam"]["CompositeWakeupStrategy"] = 1;
        root["CompositeParam"]["DecoderInfo"] = Json::Value(Json::arrayValue);
    });
    AddEndToEndRow(true, 0, kStateSize, 0);
    const auto model = LoudnessModel(mResources / "e2e.model");
    TestEngine engine(InitRequest());
    const std::vector<Event> results = Recognize(engine, {Silence(4000), Clip("chatter")});
    ASSERT_EQ(results.size(), 1U);
    ExpectEndToEndWakeup(results[0].Json(), 1, kE2EType);
}

TEST_F(EndToEndChannelTest, ReportsTheAudioOfTheEndToEndChannelAndHoldsTheNextReport) {
    // A report for every wake-up of the chatter, unless the hold of "CloudReportParams" writes lets only
    // the first through.
    struct Case {
        int hold;
        bool several;
    };
    const Audio chatter = Clip("chatter");
    for (const Case& c : std::vector<Case>{{100000, false}, {0, true}}) {
        SCOPED_TRACE(c.hold);
        mResources.EditJson("wakeup_config.json", [&](Json::Value& root) {
            root["CloudReportParams"][0] = c.hold;
            root["E2EDecoderCloudThres"] = TestKit::ParseJson("[[0.5], [0.5]]");
        });
        AddEndToEndRow(true, 0, kStateSize);
        const auto model = BurstModel(mResources / "e2e.model");
        TestEngine engine(InitRequest());
        ASSERT_EQ(engine.Start(TestKit::ParseJson(R"({"auto_quit": false})")), 0);
        engine.WriteChannels({Silence(4000), chatter}, kPace);
        engine.WriteChannels({Silence(600), Silence(600)}, kPace);
        engine.Drain();
        const std::vector<Event> reports = engine.Events().All(ENGINE_EVENT_REPORT_RESULT);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.size() > 1, c.several);
        const Json::Value report = reports.back().Json();
        EXPECT_EQ(report["result_type"], "report");
        EXPECT_EQ(report["report_type"], "e2e");
        EXPECT_EQ(report["decoder_type_id"], kE2EType);
        EXPECT_EQ(report["word"], kWake);
        ASSERT_EQ(report["channel"], 3);

        // 75 buffers of the child's second channel, which heard the chatter.
        int length = 7;
        std::shared_ptr<unsigned char> pcm =
            engine->GetCloudReportData(report["DecoderId"].asUInt(), 3, length);
        ASSERT_NE(pcm, nullptr);
        ASSERT_EQ(length, 96000);
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.get());
        const size_t count = static_cast<size_t>(length) / sizeof(int16_t);
        size_t loud = 0;
        while (loud < count && std::abs(samples[loud]) < 1000) {
            ++loud;
        }
        ASSERT_LT(loud + 640, count);
        const Audio piece(samples + loud, samples + loud + 640);
        EXPECT_NE(std::search(chatter.begin(), chatter.end(), piece.begin(), piece.end()), chatter.end());
        engine->StopRecognize();
        mResources.EditJson("wakeup_config.json",
                            [](Json::Value& root) { root["CompositeParam"]["DecoderInfo"].resize(1); });
    }
}

TEST_F(EndToEndChannelTest, TheGruWakesOnItsOwnChannelInEachSingleRow) {
    AddEndToEndRow(false, 3, 1);
    TestKit::WriteFile(mResources / "e2e.model", LoudnessGru().ToBytes());
    TestEngine engine(InitRequest());
    const std::vector<Event> results =
        Recognize(engine, {Scaled(Clip("near-miss"), kQuiet), Clip("chatter")});
    // The GRU wakes on every loud piece, so the phrase may be reported more than once.
    ASSERT_FALSE(results.empty());
    for (const Event& result : results) {
        ExpectEndToEndWakeup(result.Json(), 1);
    }
}

// The keyword graph of the sample with 声音小一点 as a second phrase.
void AddMistakenCommandToGraph(const TestResources& resources) {
    TestEngine builder(resources.InitRequest(401));
    LexiconInfo info = TestKit::SamplePhraseRequest(resources.Path(), {kWake, kMistaken});
    ASSERT_TRUE(builder->UpdateLexiconSync(info));
}

TEST_F(EndToEndChannelTest, AMistakenCommandOnATdnnChannelVetoesTheEndToEndWakeup) {
    // Channel 0 holds a phrase, at whose end the end-to-end child wakes. The TDNN child of that channel
    // counts its chunks from the first speech on, the end-to-end child from the first audio, so the
    // composite waits for the TDNN child beyond the phrase; its wake-up on the command falls into that
    // wait, and vetoes. The silent channel answers at once.
    AddMistakenCommandToGraph(mResources);
    AddEndToEndRow(true, 0, kStateSize);
    struct Case {
        const char* name;
        const char* clip;
        size_t results;
    };
    for (const Case& c :
         std::vector<Case>{{"a command", "volume-down", 0}, {"a near miss", "near-miss", 1}}) {
        SCOPED_TRACE(c.name);
        const auto model = EndOfPhraseModel(mResources / "e2e.model");
        TestEngine engine(InitRequest());
        const std::vector<Event> results =
            Recognize(engine, {Clip(c.clip), Join({Silence(5000), Scaled(Clip("near-miss"), kQuiet)})});
        ASSERT_EQ(results.size(), c.results);
        if (c.results == 1) {
            ExpectEndToEndWakeup(results[0].Json(), 0);
        }
        EXPECT_GT(model->Runs(), 0U);
    }
}

}  // namespace
