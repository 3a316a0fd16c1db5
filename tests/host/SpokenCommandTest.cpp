// Spoken commands through the built library: the multi-channel scenario with a command decoder over both
// channels, on stand-in networks whose outputs follow from their inputs (kit/SemanticFolder.h). To them
// loud noise is speech and digital silence is not, and every 160 ms chunk of speech is one more token.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/LogCapture.h"
#include "kit/SemanticFolder.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Audio;
using TestKit::Event;
using TestKit::Join;
using TestKit::SemanticFolder;
using TestKit::Silence;
using TestKit::TestEngine;
using TestKit::TestResources;

constexpr int kScenario = 407;
constexpr unsigned kChannels = 2;
constexpr size_t kFrameMs = 10;                 // one feature frame
constexpr size_t kWarmUpFrames = 2;             // before the first features
constexpr size_t kPieceMs = 1000;               // well inside the decoder's pool of 125 blocks of 20 ms
constexpr std::chrono::milliseconds kPace{25};  // for a TDNN sibling, which must not fall behind
constexpr int kTdnn = 0;
constexpr int kCommands = 5;

Audio Noise(size_t ms) {
    static std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    Audio audio(ms * TestKit::kSamplesPerMs);
    for (int16_t& value : audio) {
        value = static_cast<int16_t>(sample(random));
    }
    return audio;
}

// `speechMs` of speech after `leadMs` of silence.
Audio Command(size_t leadMs, size_t speechMs) {
    return Join({Silence(leadMs), Noise(speechMs)});
}

// A row of "DecoderInfo": decoder type, first channel, channel count, first block, one child for all.
Json::Value Row(int type, bool batch) {
    Json::Value row(Json::arrayValue);
    for (const int value : {type, 0, static_cast<int>(kChannels), 0}) {
        row.append(value);
    }
    row.append(batch);
    return row;
}

// An engine of the multi-channel scenario whose resource folder also holds the command chain. It writes
// in pieces and waits until the command decoder has heard each, so that its pool never overflows and a
// test knows when everything said has been decoded.
class CommandEngine {
public:
    explicit CommandEngine(std::vector<Json::Value> rows = {Row(kCommands, true)}) {
        mResources.EditJson("wakeup_config.json", [&](Json::Value& root) {
            Json::Value& infos = root["CompositeParam"]["DecoderInfo"] = Json::Value(Json::arrayValue);
            for (const Json::Value& row : rows) {
                infos.append(row);
            }
        });
    }

    void Init() {
        Json::Value request = mResources.InitRequest(kScenario);
        request["channel_cnt"] = kChannels;
        ASSERT_EQ(mEngine.Init(request), 0);
    }

    int Start() {
        mRunsAtStart = mFolder.vad.Runs();
        mFrames = 0;
        return mEngine.Start();
    }

    // Then a second of silence on every channel, after which any command has been reported.
    void Say(std::vector<Audio> channels, std::chrono::milliseconds pace = {}) {
        size_t longest = 0;
        for (const Audio& channel : channels) {
            longest = std::max(longest, channel.size());
        }
        for (Audio& channel : channels) {
            channel.resize(longest, 0);
            channel.insert(channel.end(), 1000 * TestKit::kSamplesPerMs, 0);
        }
        Write(channels, pace);
    }

    // Writes the audio as it stands, and waits until the decoder has heard it.
    void Write(const std::vector<Audio>& channels, std::chrono::milliseconds pace = {}) {
        const size_t piece = kPieceMs * TestKit::kSamplesPerMs;
        for (size_t first = 0; first < channels.front().size(); first += piece) {
            std::vector<Audio> pieces;
            for (const Audio& channel : channels) {
                const size_t end = std::min(channel.size(), first + piece);
                pieces.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(first),
                                    channel.begin() + static_cast<std::ptrdiff_t>(end));
            }
            mEngine.WriteChannels(pieces, pace);
            mFrames += pieces.front().size() / (kFrameMs * TestKit::kSamplesPerMs);
            // The voice-activity model runs once every kVadFrames frames, after the first two.
            const size_t runs =
                mFrames > kWarmUpFrames ? (mFrames - kWarmUpFrames) / SemanticFolder::kVadFrames : 0;
            ASSERT_TRUE(mFolder.vad.WaitForRuns(mRunsAtStart + runs));
        }
    }

    // The command results among `events`, oldest first.
    static std::vector<Json::Value> Commands(const std::vector<Event>& events) {
        std::vector<Json::Value> commands;
        for (const Event& event : events) {
            if (event.type != ENGINE_EVENT_RESULT) {
                continue;
            }
            const Json::Value result = event.Json();
            if (result["report_type"] == "multi_channel_report") {
                commands.push_back(result);
            }
        }
        return commands;
    }

    // Waits for `count` command results, and returns all once the engine has delivered every event.
    std::vector<Json::Value> WaitForCommands(size_t count) {
        mEngine.Events().WaitUntil(
            [count](const std::vector<Event>& events) { return Commands(events).size() >= count; });
        mEngine.Drain();
        return Commands(mEngine.Events().All());
    }

    TestResources mResources;
    SemanticFolder mFolder{kChannels, mResources.Path()};
    TestEngine mEngine;

private:
    size_t mRunsAtStart = 0;
    size_t mFrames = 0;
};

TEST(SpokenCommandTest, ACommandOnChannelOneIsReportedWithItsChineseText) {
    CommandEngine commands;
    commands.Init();
    commands.mFolder.ForceIntent(5);
    ASSERT_EQ(commands.Start(), 0);
    commands.Say({Silence(1100), Command(300, 800)});
    const std::vector<Json::Value> results = commands.WaitForCommands(1);
    ASSERT_EQ(results.size(), 1U);
    const Json::Value& result = results[0];
    EXPECT_EQ(result["word"], "命令5");
    EXPECT_EQ(result["channel"], 1);
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["score"].asDouble(), static_cast<double>(0.99F));
    EXPECT_EQ(result["energy"].asDouble(), 0.0);
    EXPECT_EQ(result["engine_type"], "local_engine");
    EXPECT_EQ(result["scenario_type"], kScenario);
    const Json::Value& infos = result["ResultInfo"];
    ASSERT_EQ(infos.size(), kChannels);
    EXPECT_EQ(infos[0]["ChannelNum"], 0);
    EXPECT_EQ(infos[0]["Word"], "");
    EXPECT_EQ(infos[0]["Score"].asDouble(), 0.0);
    EXPECT_EQ(infos[1]["ChannelNum"], 1);
    EXPECT_EQ(infos[1]["Word"], "命令5");
    EXPECT_EQ(infos[1]["Score"], result["score"]);
    commands.mEngine->StopRecognize();
}

// Nothing is reported for a command of two tokens, which is not classified, nor for intent 8; what is said
// next is.
TEST(SpokenCommandTest, TwoTokensAndIntentEightGiveNothing) {
    CommandEngine commands;
    commands.Init();
    ASSERT_EQ(commands.Start(), 0);
    commands.mFolder.ForceIntent(3);
    commands.Say({Silence(600), Command(300, 200)});  // two chunks of speech at most
    commands.mFolder.ForceIntent(8);
    commands.Say({Silence(1100), Command(300, 800)});
    commands.mFolder.ForceIntent(4);
    commands.Say({Silence(1100), Command(300, 800)});
    const std::vector<Json::Value> results = commands.WaitForCommands(1);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0]["word"], "命令4");
    EXPECT_EQ(results[0]["channel"], 1);
    commands.mEngine->StopRecognize();
}

// Each channel's tokens are its own: the longer command has more of them, and so the later intent.
TEST(SpokenCommandTest, ChannelsThatEnd100MsApartEachGiveTheirOwnCommand) {
    CommandEngine commands;
    commands.Init();
    ASSERT_EQ(commands.Start(), 0);
    commands.Say({Join({Command(1100, 800), Silence(100)}), Command(700, 1300)});
    const std::vector<Json::Value> results = commands.WaitForCommands(2);
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0]["channel"], 0);
    EXPECT_EQ(results[1]["channel"], 1);
    const auto intent = [](const Json::Value& result) {
        const std::string word = result["word"].asString();
        EXPECT_THAT(word, testing::StartsWith("命令"));
        return std::stoi(word.substr(std::string("命令").size()));
    };
    EXPECT_GT(intent(results[1]), intent(results[0]));
    for (const Json::Value& result : results) {
        const Json::Value& infos = result["ResultInfo"];
        ASSERT_EQ(infos.size(), kChannels);
        EXPECT_EQ(infos[result["channel"].asUInt()]["Word"], result["word"]);
        EXPECT_EQ(infos[1 - result["channel"].asUInt()]["Word"], "");
    }
    commands.mEngine->StopRecognize();
}

// The command decoder never answers the composite's synchronisation, so it must not hold the TDNN
// siblings' wake-up back.
TEST(SpokenCommandTest, ATdnnSiblingStillWakes) {
    CommandEngine commands({Row(kTdnn, false), Row(kCommands, true)});
    commands.Init();
    commands.mFolder.ForceIntent(6);
    ASSERT_EQ(commands.Start(), 0);
    commands.Say({TestKit::Clip("wake-1"), Command(300, 800)}, kPace);
    commands.mEngine.Events().WaitUntil([&](const std::vector<Event>& events) {
        return std::any_of(events.begin(), events.end(), [](const Event& event) {
            return event.type == ENGINE_EVENT_RESULT && !event.Json().isMember("report_type");
        });
    });
    const std::vector<Json::Value> results = commands.WaitForCommands(1);
    std::vector<Json::Value> wakeups;
    for (const Event& event : commands.mEngine.Events().All(ENGINE_EVENT_RESULT)) {
        if (!event.Json().isMember("report_type")) {
            wakeups.push_back(event.Json());
        }
    }
    ASSERT_EQ(wakeups.size(), 1U);
    EXPECT_EQ(wakeups[0]["result_type"], "wakeup");
    EXPECT_EQ(wakeups[0]["word"], "柯瓦柯瓦");
    EXPECT_EQ(wakeups[0]["channel"], 0);
    const auto onChannelOne = std::find_if(results.begin(), results.end(),
                                           [](const Json::Value& result) { return result["channel"] == 1; });
    ASSERT_NE(onChannelOne, results.end());
    EXPECT_EQ((*onChannelOne)["word"], "命令6");
    commands.mEngine->StopRecognize();
}

// Each engine's command decoder keeps the dictionary of its own folder, so one that stops and starts
// again takes nothing from another that is in the middle of a command.
TEST(SpokenCommandTest, AnEngineThatRestartsLeavesAnotherEnginesDictionaryAlone) {
    CommandEngine first;
    CommandEngine second;
    std::string chinese;
    for (int intent = 0; intent < 12; ++intent) {
        chinese += "指令" + std::to_string(intent) + "\n";
    }
    second.mFolder.Write("semantic_chinese_command.txt", chinese);
    first.mFolder.ForceIntent(2);
    second.mFolder.ForceIntent(7);
    first.Init();
    second.Init();
    ASSERT_EQ(first.Start(), 0);
    ASSERT_EQ(second.Start(), 0);

    const Audio command = Join({Command(1100, 800), Silence(1000)});
    const Audio started(command.begin(), command.begin() + 1500 * TestKit::kSamplesPerMs);
    const Audio rest(command.begin() + 1500 * TestKit::kSamplesPerMs, command.end());
    first.Write({started, Silence(1500)});
    second.Say({Silence(1100), Command(300, 800)});
    ASSERT_EQ(second.WaitForCommands(1).size(), 1U);
    second.mEngine->StopRecognize();
    ASSERT_EQ(second.Start(), 0);
    first.Write({rest, Silence(rest.size() / TestKit::kSamplesPerMs)});
    second.Say({Command(300, 800), Silence(1100)});

    const std::vector<Json::Value> firstResults = first.WaitForCommands(1);
    ASSERT_EQ(firstResults.size(), 1U);
    EXPECT_EQ(firstResults[0]["word"], "命令2");
    EXPECT_EQ(firstResults[0]["channel"], 0);
    const std::vector<Json::Value> secondResults = second.WaitForCommands(1);
    ASSERT_EQ(secondResults.size(), 1U);
    EXPECT_EQ(secondResults[0]["word"], "指令7");
    EXPECT_EQ(secondResults[0]["channel"], 0);
    first.mEngine->StopRecognize();
    second.mEngine->StopRecognize();
}

// A start on broken command resources fails with event 11, and one on the mended files decodes as ever.
TEST(SpokenCommandTest, BrokenResourcesFailTheStart) {
    struct Case {
        const char* name;
        std::function<void(CommandEngine&)> damage;
        const char* logged;
    };
    const Case cases[] = {
        {"a vocabulary without [UNK]",
         [](CommandEngine& commands) { commands.mFolder.Write("vocab.txt", "[PAD]\nt100\nt101\n"); },
         "CreateTransMap fail"},
        {"sizes given as a text",
         [](CommandEngine& commands) {
             commands.mFolder.config["Encoder"]["InputSizes"] = "4096";
             commands.mFolder.WriteConfig();
         },
         "invalid model config"},
        {"a cache map that reaches past its cache",
         [](CommandEngine& commands) {
             commands.mFolder.config["Encoder"]["CacheMap"][0][1] = 2;
             commands.mFolder.WriteConfig();
         },
         "encode cache map does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandEngine commands;
        commands.Init();
        c.damage(commands);
        const TestKit::LogCapture log;
        EXPECT_EQ(commands.Start(), ENGINE_ERROR_FAILED);
        EXPECT_EQ(commands.mEngine.Events().Count(ENGINE_EVENT_ERROR), 1U);
        EXPECT_TRUE(log.Contains(c.logged));
    }

    CommandEngine commands;
    commands.Init();
    const Json::Value config = commands.mFolder.config;
    commands.mFolder.config["Vad"]["computeAsyn"] = "no";
    commands.mFolder.WriteConfig();
    EXPECT_EQ(commands.Start(), ENGINE_ERROR_FAILED);
    commands.mFolder.config = config;
    commands.mFolder.WriteConfig();
    commands.mFolder.ForceIntent(1);
    ASSERT_EQ(commands.Start(), 0);
    commands.Say({Command(300, 800), Silence(1100)});
    const std::vector<Json::Value> results = commands.WaitForCommands(1);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0]["word"], "命令1");
    commands.mEngine->StopRecognize();
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
