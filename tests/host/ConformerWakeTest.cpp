// The streaming conformer decoder as the multi-channel composite's child, through the built library,
// with a stand-in encoder on the NPU stand-in that hears tones as units.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <fst/const-fst.h>
#include <fst/vector-fst.h>
#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>
#include <murmel/LexiconInfo.h>

#include "kit/ConformerStandIn.h"
#include "kit/LogCapture.h"
#include "kit/StandInModel.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Audio;
using TestKit::Event;
using TestKit::Silence;
using TestKit::Tensors;
using TestKit::TestEngine;
using TestKit::TestResources;

using TestKit::Conformer::DefaultPhrase;
using TestKit::Conformer::InBlocks;
using TestKit::Conformer::kBlockMs;
using TestKit::Conformer::kChannels;
using TestKit::Conformer::kIndexLength;
using TestKit::Conformer::kMaskLength;
using TestKit::Conformer::kUnitCount;
using TestKit::Conformer::kUnits;
using TestKit::Conformer::PacedWriter;
using TestKit::Conformer::Row;
using TestKit::Conformer::Search;
using TestKit::Conformer::Tone;
using TestKit::Conformer::Units;
using TestKit::Conformer::WakePhraseRequest;

class ConformerWakeTest : public testing::Test, public TestKit::Conformer::StandIn {};

TEST_F(ConformerWakeTest, DefaultPhraseOnTheSecondChannelWakesOnceWithThatChannel) {
    TestEngine engine(InitRequest());
    const std::vector<Event> results =
        Recognize(engine, {Silence(1500), TestKit::Join({Silence(300), DefaultPhrase()})});
    ASSERT_EQ(results.size(), 1U);
    const Json::Value result = results[0].Json();
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["word"], "柯瓦柯瓦");
    EXPECT_EQ(result["channel"], 1);
    // Every token of the phrase was heard with the stand-in's probability.
    EXPECT_NEAR(result["score"].asDouble(), 0.95, 1e-5);
    EXPECT_GT(result["energy"].asDouble(), 15.0);
    EXPECT_GT(model->Runs(), 0U);
}

TEST_F(ConformerWakeTest, WeakSlowOrOutdoneDefaultPhrasesDoNotWake) {
    struct Case {
        const char* name;
        float probability;
        double amplitude;
        int gapMs;
        int spanLimit;  // output frames; the phrase with 400 ms gaps spans 45
        bool similarWordListed;
        double threshold;  // the least token probability
        size_t wakeups;
    };
    const Case cases[] = {
        {"slow, within the span", 0.95F, 8000, 400, 75, false, 0.5, 1},
        {"too long a span", 0.95F, 8000, 400, 40, false, 0.5, 0},
        {"low probability", 0.3F, 8000, 100, 75, false, 0.5, 0},
        {"low energy", 0.95F, 60, 100, 75, false, 0.5, 0},
        {"a similar word, not listed", 0.95F, 8000, 100, 75, false, 0.3, 1},
        {"a stronger similar word", 0.95F, 8000, 100, 75, true, 0.3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probability = c.probability;
        resources.EditJson("wakeup_config.json", [&c](Json::Value& root) {
            Json::Value& config = root["StreamConformerConfig"];
            config["ConformerDecoderParms"][16] = c.spanLimit;
            for (Json::Value& row : config["CtcWordsThres"]) {
                row = Row({c.threshold, c.threshold, c.threshold, c.threshold, c.threshold, c.threshold,
                           c.threshold});
            }
            config["PrefixSimilarWords"] = Json::Value(Json::objectValue);
            if (c.similarWordListed) {
                config["PrefixSimilarWords"]["柯瓦柯达"] = Row({"(ke1)^(wa1)^(ke1)^(da3)"});
            }
        });
        TestEngine engine(InitRequest());
        const bool similar = std::string(c.name).find("similar") != std::string::npos;
        // The last tone, da3, is heard as wa1 less surely than as da3.
        const Audio phrase =
            similar ? Units({1, 2, 1, 3}, c.amplitude, c.gapMs) : DefaultPhrase(c.amplitude, c.gapMs);
        ambiguous = similar;
        const std::vector<Event> results =
            Recognize(engine, {TestKit::Join({Silence(300), phrase}), Silence(300)});
        EXPECT_EQ(results.size(), c.wakeups);
    }
}

TEST_F(ConformerWakeTest, FailingInferencesAfterAWakeupGiveNoSecondOne) {
    TestEngine engine(InitRequest());
    ASSERT_EQ(engine.Start(), 0);
    PacedWriter writer(engine, *model);
    writer.Write({TestKit::Join({Silence(300), DefaultPhrase()}), Silence(300)});
    writer.Write({Silence(600), Silence(600)});
    EXPECT_EQ(engine.Events().Next(ENGINE_EVENT_RESULT).Json()["result_type"], "wakeup");
    const size_t runs = model->Runs();
    fail = true;
    writer.Write({Silence(2000), Silence(2000)});
    ASSERT_TRUE(model->WaitForRuns(runs + 8));
    engine->StopRecognize();
    engine.Drain();
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RESULT), 1U);
}

// What a run of the encoder was given, channel by channel.
struct RunInputs {
    std::vector<float> mask;     // of channel 0; the others are alike
    std::vector<float> inverse;  // of the mask
    std::vector<int32_t> index;  // of channel 0
    bool channelsAlike = true;
};

RunInputs Read(const Tensors& in, bool masks) {
    RunInputs run;
    const size_t at = masks ? 3 : 1;
    const std::vector<int32_t> index = in[at].Get<int32_t>();
    run.index.assign(index.begin(), index.begin() + kIndexLength);
    run.channelsAlike = std::equal(run.index.begin(), run.index.end(), index.begin() + kIndexLength);
    if (masks) {
        const std::vector<float> mask = in[1].Get<float>();
        const std::vector<float> inverse = in[2].Get<float>();
        run.mask.assign(mask.begin(), mask.begin() + kMaskLength);
        run.inverse.assign(inverse.begin(), inverse.begin() + kMaskLength);
        run.channelsAlike =
            run.channelsAlike && std::equal(run.mask.begin(), run.mask.end(), mask.begin() + kMaskLength);
    }
    return run;
}

// The positions of the c-th chunk (from 1) of a pipeline that started clean: the 25 cached ones before
// the window's 23 new ones, counted from the stream's offset, none below 0.
std::vector<int32_t> IndexOfChunk(int c, int startOffset) {
    std::vector<int32_t> index;
    index.reserve(kIndexLength);
    for (int k = 0; k < static_cast<int>(kIndexLength); ++k) {
        index.push_back(std::max(0, startOffset + 23 * (c - 1) - 25 + k));
    }
    return index;
}

// Without initial caches, the c-th chunk attends to the output frames of the chunks before it (up to
// five) and to its own five.
std::vector<float> MaskOfChunk(int c) {
    const int cached = 5 * std::min(c - 1, 5);
    std::vector<float> mask(kMaskLength, 0.0F);
    std::fill(mask.end() - 5 - cached, mask.end(), 1.0F);
    return mask;
}

std::vector<float> Inverse(std::vector<float> mask) {
    for (float& value : mask) {
        value = 1.0F - value;
    }
    return mask;
}

TEST_F(ConformerWakeTest, PhraseAcrossThePipelineSwapWakesOnceAndEachPipelineKeepsItsPositions) {
    // The back-trace pipeline starts clean with chunk 6 and takes over with chunk 11, which ends at
    // 2250 ms; the phrase runs from 1300 to 2500 ms.
    MakeModel(true);
    resources.EditJson("wakeup_config.json", [](Json::Value& root) {
        Json::Value& parms = root["StreamConformerConfig"]["ConformerDecoderParms"];
        parms[11] = 10;
        parms[12] = 5;
        parms[15] = true;
    });
    model->RecordInputs();
    const TestKit::LogCapture log;
    TestEngine engine(InitRequest());
    ASSERT_EQ(engine.Start(), 0);
    PacedWriter writer(engine, *model, 10, 5);
    writer.Write({Silence(1300), TestKit::Join({Silence(1300), DefaultPhrase()})});
    writer.Write({Silence(600), Silence(600)});
    // 15 chunks in 3100 ms, five of them twice; the next window would begin after them.
    writer.Settle();
    ASSERT_EQ(model->Runs(), 20U);
    engine->StopRecognize();
    engine.Drain();

    const std::vector<Event> results = engine.Events().All(ENGINE_EVENT_RESULT);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].Json()["channel"], 1);
    EXPECT_TRUE(log.Contains("reset backtrace chunk cmpl, decode chunk cnt: 11,"));

    // Runs: chunks 1 to 5 on the primary pipeline; chunks 6 to 10 on both, the primary one first; then
    // chunk 11 on the former back-trace pipeline, five chunks into its stream.
    struct Expected {
        int chunkOfPipeline;
        int startOffset;
    };
    std::vector<Expected> expected;
    for (int c = 1; c <= 10; ++c) {
        expected.push_back({c, 0});
        if (c >= 6) {
            expected.push_back({c - 5, 0});
        }
    }
    expected.push_back({6, 0});
    const std::vector<Tensors> inputs = model->Inputs();
    ASSERT_GE(inputs.size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        const RunInputs run = Read(inputs[r], true);
        EXPECT_TRUE(run.channelsAlike);
        EXPECT_EQ(run.index, IndexOfChunk(expected[r].chunkOfPipeline, expected[r].startOffset));
        EXPECT_EQ(run.mask, MaskOfChunk(expected[r].chunkOfPipeline));
        EXPECT_EQ(run.inverse, Inverse(MaskOfChunk(expected[r].chunkOfPipeline)));
    }
}

TEST_F(ConformerWakeTest, WithInitialCachesTheFirstChunkAttendsToEveryPosition) {
    MakeModel(true);
    resources.Write("condict/kws2_domainDict_29.dat", "0.25 0.5 0.75 1\n");
    resources.EditJson("wakeup_config.json", [](Json::Value& root) {
        root["StreamConformerConfig"]["ConformerDecoderParms"][15] = true;
    });
    model->RecordInputs();
    TestEngine engine(InitRequest());
    ASSERT_EQ(engine.Start(), 0);
    PacedWriter writer(engine, *model);
    writer.Write({Silence(500), Silence(500)});
    ASSERT_TRUE(model->WaitForRuns(2));
    engine->StopRecognize();

    const std::vector<Tensors> inputs = model->Inputs();
    const RunInputs first = Read(inputs[0], true);
    std::vector<int32_t> every(kIndexLength);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(first.index, every);
    EXPECT_EQ(first.mask, std::vector<float>(kMaskLength, 1.0F));
    EXPECT_EQ(first.inverse, std::vector<float>(kMaskLength, 0.0F));
    // The offset moved on by the window, 48 + 23 - 25.
    const RunInputs second = Read(inputs[1], true);
    EXPECT_EQ(second.index.front(), 23);
    EXPECT_EQ(second.index.back(), 70);
    // Each channel's slice of the cache starts as the file's values.
    EXPECT_EQ(inputs[0][4].Get<float>(), (std::vector<float>{0.25F, 0.5F, 0.75F, 1, 0.25F, 0.5F, 0.75F, 1}));
}

TEST_F(ConformerWakeTest, PhraseThatEndsInTheShortLastChunkWakes) {
    // 1440 ms give six chunks and 22 frames more; the last unit begins after what the sixth chunk reads,
    // so only the padded last window can hear it.
    const TestKit::LogCapture log;
    TestEngine engine(InitRequest());
    ASSERT_EQ(engine.Start(), 0);
    PacedWriter writer(engine, *model);
    const Audio phrase = DefaultPhrase();
    writer.Write(
        {Silence(1440), TestKit::Join({Silence(340), Audio(phrase.begin(), phrase.end() - 100 * 16)})});
    writer.Settle();
    engine.EndInput();
    engine.Events().Next(ENGINE_EVENT_RESULT);
    engine->StopRecognize();
    engine.Drain();
    const std::vector<Event> results = engine.Events().All(ENGINE_EVENT_RESULT);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].Json()["result_type"], "wakeup");
    EXPECT_EQ(results[0].Json()["channel"], 1);
    EXPECT_TRUE(log.Contains("end of utterance, infer succ"));
    EXPECT_EQ(model->Runs(), 7U);
}

TEST_F(ConformerWakeTest, WfstSearchWakesOnTheGraphThatAnUpdateBuilt) {
    TestKit::Conformer::AddDictionaries(resources);
    // The graph as the update wrote it, and as a const FST, as a delivered graph may be.
    for (const std::pair<int, bool>& run : {std::pair(1, false), std::pair(10, false), std::pair(10, true)}) {
        const int nbest = run.first;
        const bool asConst = run.second;
        SCOPED_TRACE(testing::Message() << nbest << (asConst ? " const" : " vector"));
        SetSearch(Search::kWfst, nbest);
        const TestKit::LogCapture log;
        TestEngine engine(InitRequest());
        LexiconInfo info = WakePhraseRequest(resources, "柯打开柯");
        ASSERT_TRUE(engine->UpdateLexiconSync(info));
        if (asConst) {
            const std::string graph = info.mLexiconPath + "/wakeup.fst";
            const std::unique_ptr<fst::StdVectorFst> written(fst::StdVectorFst::Read(graph));
            ASSERT_NE(written, nullptr);
            ASSERT_TRUE(fst::StdConstFst(*written).Write(graph));
        }
        const std::vector<Event> results =
            Recognize(engine, {Silence(300), TestKit::Join({Silence(300), Units({1, 3, 4, 1})})});
        ASSERT_EQ(results.size(), 1U);
        EXPECT_EQ(results[0].Json()["result_type"], "wakeup");
        EXPECT_EQ(results[0].Json()["word"], "柯打开柯");
        EXPECT_EQ(results[0].Json()["channel"], 1);
        EXPECT_TRUE(
            log.Contains("stream conformer decoder ctc wfst params: [" + std::to_string(nbest) + ".0"));
    }
}

// The search scores graph label l with the model's output l - 1, so a graph's labels are 1 to the unit
// count; the unit table here also names the sentence mark, one past the encoder's units.
TEST_F(ConformerWakeTest, WfstStartRefusesAGraphWithInputLabelsBeyondItsUnitTable) {
    SetSearch(Search::kWfst);
    const std::string refusal = "wakeup graph refused, its input label";
    for (const int label : {static_cast<int>(kUnitCount) + 1, static_cast<int>(kUnitCount) + 2}) {
        SCOPED_TRACE(label);
        fst::StdVectorFst graph;
        graph.AddStates(3);
        graph.SetStart(0);
        graph.AddArc(0, fst::StdArc(1, 1, 0, 1));
        graph.AddArc(1, fst::StdArc(label, 0, 0, 2));
        graph.SetFinal(2, 0);
        ASSERT_TRUE(graph.Write(resources / "fst/wakeup.fst"));
        const TestKit::LogCapture log;
        TestEngine engine(InitRequest());
        const bool beyond = label > static_cast<int>(kUnitCount) + 1;
        EXPECT_EQ(engine.Start() != 0, beyond);
        engine->CancelRecognize();
        engine.Drain();
        EXPECT_EQ(log.Contains(refusal + " " + std::to_string(label)), beyond);
    }
}

TEST_F(ConformerWakeTest, SettingsWithoutEncoderCachesFailTheStart) {
    resources.EditJson("wakeup_config.json", [](Json::Value& root) {
        root["StreamConformerConfig"]["CacheSizes"] = Json::Value(Json::arrayValue);
    });
    const TestKit::LogCapture log;
    TestEngine engine(InitRequest());
    EXPECT_NE(engine.Start(), 0);
    EXPECT_TRUE(log.Contains("cache is empty"));
    EXPECT_EQ(model->Runs(), 0U);
}

TEST_F(ConformerWakeTest, ReportsTheWakeupWithTheAudioOfItsChannel) {
    TestEngine engine(InitRequest());
    ASSERT_EQ(engine.Start(), 0);
    // Turned on after the start, as a host may.
    engine->SetParameter(R"({"CloudSwitch": true})");
    PacedWriter writer(engine, *model);
    const Audio heard = TestKit::Join({Silence(300), DefaultPhrase(), Silence(600)});
    writer.Write({Silence(heard.size() / TestKit::kSamplesPerMs), heard});
    writer.Settle();
    engine.Drain();
    const Json::Value report = engine.Events().Next(ENGINE_EVENT_REPORT_RESULT).Json();
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_REPORT_RESULT), 1U);
    EXPECT_EQ(report["result_type"], "report");
    EXPECT_EQ(report["report_type"], "conformer");
    EXPECT_EQ(report["word"], "柯瓦柯瓦");
    EXPECT_EQ(report["channel"], 1);

    // 150 blocks of 20 ms, the last 3 s up to two chunks after the wake-up, from the channel that woke:
    // what is not silence is the channel's audio as it was written.
    int length = 0;
    const std::shared_ptr<unsigned char> pcm =
        engine->GetCloudReportData(report["DecoderId"].asUInt(), 1, length);
    ASSERT_NE(pcm, nullptr);
    ASSERT_EQ(length, 96000);
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.get());
    const size_t count = static_cast<size_t>(length) / sizeof(int16_t);
    const size_t first = static_cast<size_t>(
        std::find_if(samples, samples + count, [](int16_t v) { return v != 0; }) - samples);
    ASSERT_LT(first + 640, count);
    const auto found = std::search(heard.begin(), heard.end(), samples + first, samples + first + 640);
    ASSERT_NE(found, heard.end());
    const size_t at = static_cast<size_t>(found - heard.begin());
    const size_t common = std::min(count - first, heard.size() - at);
    EXPECT_TRUE(std::equal(samples + first, samples + first + common,
                           heard.begin() + static_cast<std::ptrdiff_t>(at)));
    engine->StopRecognize();
}

// The short word 打开, da3 kai1, and the phrase 打开柯 that may begin with it.
void AddShortWord(const TestResources& resources) {
    resources.EditJson("wakeup_config.json", [](Json::Value& root) {
        Json::Value& config = root["StreamConformerConfig"]["ShortWordsWakeupConfig"];
        // On; judged two chunks after it is first heard; beginning window and span limit 50 frames;
        // beginning, one-shot probability and energy; margins; no interception.
        config["ShortWordsParams"] = Row({true, 2, 50, 50, 0.5, 17.5, 0.5, 17.0, 200, 100, false});
        config["ShortWordsMapCfg"]["打开"] = Row({"(da3)^(kai1)"});
        config["ShortWordsWakeupThres"] = Row({0.5, 0.5, 0.5, 0.5});
        config["ShortWordsEnergyThres"] = Row({15, 15, 15, 15});
        config["ShortWordsPartialMatchBlackList"] = Row({"(da3)^(kai1)^(ke1)"});
        config["ShortWordsBlackListWordsThres"] =
            Row({Row({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5})});
        config["ShortWordsBlackListEnergyThres"] = Row({Row({15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15})});
        // Frame offset, left and right context, top k: the windows look at the frames the stand-in reads.
        config["ShortWordsEnergyCalcParams"] = Row({Row({0, 2, 2, 3}), Row({0, 2, 2, 3}), Row({0, 2, 2, 3})});
    });
}

TEST_F(ConformerWakeTest, ShortWordWakesTwoChunksAfterItIsHeardAndNotBeforeABlackListedPhrase) {
    AddShortWord(resources);
    struct Case {
        const char* name;
        Audio heard;
        size_t wakeups;
    };
    // 打开 from 300 to 700 ms: its second unit is first named in chunk 3, which ends at 650 ms.
    const Case cases[] = {
        {"alone", TestKit::Join({Silence(300), Units({3, 4}, 8000, 0)}), 1},
        {"continued into the black-listed phrase", TestKit::Join({Silence(300), Units({3, 4, 1}, 8000, 0)}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestKit::LogCapture log;
        TestEngine engine(InitRequest());
        engine->SetParameter(R"({"ShortWordsParams": true})");
        const std::vector<Event> results = Recognize(engine, {Silence(300), c.heard});
        ASSERT_EQ(results.size(), c.wakeups);
        if (c.wakeups > 0) {
            const Json::Value result = results[0].Json();
            EXPECT_EQ(result["result_type"], "wakeup");
            EXPECT_EQ(result["word"], "打开");
            EXPECT_EQ(result["channel"], 1);
            EXPECT_TRUE(log.Contains("conformer recognize success, short word wakeup, 0, 1, 5,"));
            // Both count milliseconds up to 100 after the judging chunk, the start from 200 before the
            // first unit and the end from the last unit's window, so they differ by
            // 10 x (4 x 5 + 7) + 15 + 2 x 200: the units' onsets are five output frames apart.
            for (const Json::Value& entry : result["ResultInfo"]) {
                if (entry["ChannelNum"] == 1) {
                    EXPECT_EQ(entry["word_start_frame"].asInt() - entry["word_end_frame"].asInt(), 685);
                }
            }
        }
    }
}

// An end-to-end child beside the conformer, on channels 2 and 3 with audio of their own: a stand-in
// network that wakes once, on the fifth 100 ms piece of sound on its first channel.
// The conformer reads its set from the host's lexicon folder, or from the folder shipped with the resources
// where the host's holds none of its words. A start that turns to the shipped folder lets go of the host's:
// holding it, the start would not wait for the shipped folder's set lock, which another process holds, and
// would fail. It waits instead, and starts once the lock is free.
TEST_F(ConformerWakeTest, AStartThatFallsBackWaitsForTheSetLockOfTheShippedFolder) {
    const std::string host = resources / "user/";
    std::filesystem::create_directory(host);
    Json::Value request = InitRequest();
    request["lexicon_path"] = host;
    TestEngine engine(request);
    const TestKit::LogCapture log;
    // The lock of a description of the folder that the library did not open, as another process's is.
    const int shipped = open((resources / "fst").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(shipped, 0);
    ASSERT_EQ(flock(shipped, LOCK_EX), 0);
    engine->StartRecognize(R"({"scenario_type": 405})");
    const bool waited = log.WaitFor("waiting for the set lock of another process");
    close(shipped);
    EXPECT_TRUE(waited);
    const Event event = engine.Events().Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR});
    EXPECT_EQ(event.type, ENGINE_EVENT_RECOGNITION_STARTED);
    EXPECT_TRUE(log.Contains("use offline lexicon"));
    engine->CancelRecognize();
    engine.Drain();
}

class ConformerBesideEndToEndTest : public ConformerWakeTest {
protected:
    using Blocks = std::vector<std::vector<Audio>>;
    static constexpr uint32_t kState = 4;

    void SetUp() override {
        AddShortWord(resources);
        resources.EditJson("wakeup_config.json", [](Json::Value& root) {
            root["CompositeParam"]["DecoderInfo"].append(Row({4, 2, 2, 2, true}));
            Json::Value& e2e = root["E2EDecoderParams"];
            e2e["E2ENpuComputeType"] = 0;
            e2e["NpuImplementorType"] = 1;
            e2e["E2ENpuLibraryPath"] = TestKit::ThirdNpuLibraryPath();
            e2e["E2ENpuComputeAsyn"] = true;
            e2e["E2ENpuModelName"] = "/e2e.model";
            e2e["E2ENpuModelId"] = "e2e";
            e2e["Dimension"] = 10;
            e2e["LastStateSize"] = kState;
            e2e["OutConfig"] = Row({Row({0, "", "", 0.0}), Row({1, "柯瓦柯瓦", "ke1 wa1 ke1 wa1", 0.9})});
        });
        e2eModel = std::make_unique<TestKit::StandInModel>(
            resources / "e2e.model", std::vector<uint32_t>{2 * 50 * 4, 2 * kState * 4},
            std::vector<uint32_t>{2 * 2 * 4, 2 * kState * 4}, [this](const Tensors& in, Tensors& out) {
                // The first cepstral coefficient of five frames: far below -100 only in digital silence.
                float cepstrum = 0;
                for (size_t frame = 0; frame < 5; ++frame) {
                    cepstrum += in[0].Data<float>()[10 * frame] / 5;
                }
                const float sounding = cepstrum > -100 ? in[1].Data<float>()[0] + 1 : 0;
                std::vector<float> state(2 * kState, 0.0F);
                state[0] = sounding;
                out[1].Set<float>(state);
                const bool wakes = sounding >= 5 && !e2eFired.exchange(true);
                out[0].Set<float>({0, wakes ? 10.0F : -10.0F, 0, -10.0F});
                return 0;
            });
    }

    // Writes 20 ms of all four channels at a time, paced on both networks; the end-to-end network
    // runs once per 100 ms, twice a chunk, and is kept within 300 ms of the audio.
    void Write(PacedWriter& writer, const std::vector<Audio>& channels) {
        const Blocks blocks = InBlocks(channels);
        Write(writer, blocks.begin(), blocks.end());
    }

    void Write(PacedWriter& writer, Blocks::const_iterator first, Blocks::const_iterator last) {
        for (; first != last; ++first) {
            writer.Write(*first);
            mWrittenMs += kBlockMs;
            if (mWrittenMs > 300) {
                EXPECT_TRUE(e2eModel->WaitForRuns(mE2EBase + (mWrittenMs - 300) / 100));
            }
        }
    }

    std::atomic<bool> e2eFired{false};
    std::unique_ptr<TestKit::StandInModel> e2eModel;
    size_t mE2EBase = 0;
    size_t mWrittenMs = 0;
};

TEST_F(ConformerBesideEndToEndTest, APendingShortWordInterceptsTheEndToEndWakeup) {
    // 打开 on channel 1 from 1300 ms is named in chunk 8 (to 1650 ms) and judged four chunks later. The
    // end-to-end network hears sound from 1300 ms and wakes in its chunk 9 (to 1800 ms), while the short
    // word is pending: the conformer then holds that wake-up back and goes on to wake on its own.
    // Without interception it answers with its last result and starts afresh, which forgets the short
    // word. The audio stops twice, so that the conformer has named the word before the end-to-end
    // wake-up comes, and has not judged it before it answers.
    const Audio word = TestKit::Join({Silence(1300), Units({3, 4}, 8000, 0)});
    const Audio sound = TestKit::Join({Silence(1300), Tone(1, 700)});
    struct Case {
        bool intercepts;
        std::vector<std::string> words;  // of the wake-ups, in order
    };
    for (const Case& c : {Case{false, {"柯瓦柯瓦"}}, Case{true, {"打开"}}}) {
        SCOPED_TRACE(c.intercepts);
        resources.EditJson("wakeup_config.json", [&](Json::Value& root) {
            Json::Value& params = root["StreamConformerConfig"]["ShortWordsWakeupConfig"]["ShortWordsParams"];
            params[1] = 4;
            params[10] = c.intercepts;
        });
        e2eFired = false;
        mE2EBase = e2eModel->Runs();
        mWrittenMs = 0;
        const TestKit::LogCapture log;
        Json::Value request = resources.InitRequest(407);
        request["channel_cnt"] = kChannels;
        TestEngine engine(request);
        engine->SetParameter(R"({"ShortWordsParams": true})");
        ASSERT_EQ(engine.Start(), 0);
        PacedWriter writer(engine, *model);
        const Blocks blocks = InBlocks({Silence(3000), word, sound, Silence(3000)});
        const auto at = [&](size_t ms) {
            return blocks.begin() + static_cast<std::ptrdiff_t>(ms / kBlockMs);
        };
        Write(writer, at(0), at(1700));
        writer.Settle();
        Write(writer, at(1700), at(2000));
        ASSERT_TRUE(log.WaitFor("handle e2e and conformer composite, cmpl"));
        Write(writer, at(2000), blocks.end());
        // A child answers the composite only as it decodes, so the last wake-up needs audio to go on.
        const auto results = [&] { return engine.Events().Count(ENGINE_EVENT_RESULT); };
        for (int piece = 0; piece < 250 && results() < c.words.size(); ++piece) {
            Write(writer, {Silence(kBlockMs), Silence(kBlockMs), Silence(kBlockMs), Silence(kBlockMs)});
        }
        writer.Settle();
        engine->StopRecognize();
        engine.Drain();

        std::vector<std::string> words;
        for (const Event& event : engine.Events().All(ENGINE_EVENT_RESULT)) {
            const Json::Value result = event.Json();
            EXPECT_EQ(result["result_type"], "wakeup");
            words.push_back(result["word"].asString());
            // The end-to-end channel 2 is the second of the first channel.
            EXPECT_EQ(result["channel"], words.back() == "打开" ? 1 : 0);
        }
        EXPECT_EQ(words, c.words);
        EXPECT_TRUE(e2eFired);
        EXPECT_EQ(log.Contains("conformer reset sync chunk for intercept e2e"), c.intercepts);
        EXPECT_EQ(log.Contains("e2e wakeup failed, conformer contain intercept info"), c.intercepts);
    }
}

TEST_F(ConformerWakeTest, AMistakenCommandThatIsNoTargetWordWakesNothing) {
    // 打开 is a mistaken command and none of the graph's own words, so the conformer's match of it is
    // refused; the default phrase still wakes.
    resources.Write("wakeup_config2.json", R"j({"mistake_cmd_word_list": {"打开": ["(da3)^(kai1)"]}})j");
    {
        const TestKit::LogCapture log;
        TestEngine engine(InitRequest());
        const std::vector<Event> results =
            Recognize(engine, {Silence(300), TestKit::Join({Silence(300), Units({3, 4})})});
        EXPECT_TRUE(results.empty());
        EXPECT_TRUE(log.Contains("conformer recognize success, mistake word wakeup"));
        EXPECT_TRUE(log.Contains("composite wakeup, conformer mistake wakeup, no need wakeup"));
    }
    TestEngine engine(InitRequest());
    const std::vector<Event> results =
        Recognize(engine, {Silence(1500), TestKit::Join({Silence(300), DefaultPhrase()})});
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].Json()["word"], "柯瓦柯瓦");
}

// The conformer takes its target words from the keyword set's address map, whose keys the keyword dictionary
// reads: the sample's reads 瓦 alone as wa3 and only the default phrase as a whole with wa1. Where the
// conformer's own dictionaries read each character as it does, every phrase of the units wakes, wherever its
// units stand, in either search.
TEST_F(ConformerWakeTest, APhraseWakesWhereTheConformersDictionaryReadsItAsTheKeywordDictionaryDoes) {
    std::string units;
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        units += std::string(u == 2 ? "wa3" : kUnits[u].name) + " " + std::to_string(u) + "\n";
    }
    resources.Write("condict/kws2_domainDict_24.dat",
                    units + "<sos/eos> " + std::to_string(kUnitCount) + "\n");
    resources.Write("condict/kws2_domainDict_28.dat", "ke1 1\nwa3 2\nda3 3\nkai1 4\n");
    resources.Write("condict/kws2_domainDict_27.dat",
                    "\\data\\\nngram 1=5\n-99 <s>\n-1 ke1\n-1 wa3\n-1 da3\n-1 kai1\n");
    resources.Write("condict/kws2_domainDict_25.dat", "打\tda3\n开\tkai1\n柯\tke1\n瓦\twa3\n");
    resources.Write("condict/kws2_domainDict_26.dat", "\n");
    struct Case {
        const char* phrase;
        std::initializer_list<uint32_t> units;
    };
    const Case cases[] = {{"柯打开瓦", {1, 3, 4, 2}},
                          {"柯瓦打开", {1, 2, 3, 4}},
                          {"瓦打开柯", {2, 3, 4, 1}},
                          {"打开柯瓦", {3, 4, 1, 2}}};
    for (const Search search : {Search::kPrefix, Search::kWfst}) {
        SetSearch(search);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.phrase << (search == Search::kPrefix ? ", prefix search" : ", WFST search"));
            TestEngine engine(InitRequest());
            LexiconInfo info = WakePhraseRequest(resources, c.phrase);
            ASSERT_TRUE(engine->UpdateLexiconSync(info));
            const std::vector<Event> results =
                Recognize(engine, {Silence(300), TestKit::Join({Silence(300), Units(c.units)})});
            ASSERT_EQ(results.size(), 1U);
            EXPECT_EQ(results[0].Json()["word"], c.phrase);
            EXPECT_EQ(results[0].Json()["channel"], 1);
        }
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
