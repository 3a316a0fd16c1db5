// Spoken commands through the built library: the multi-channel scenario with a command decoder over both
// channels, on stand-in networks whose outputs follow from their inputs (kit/SemanticFolder.h). To them
// loud noise is speech and digital silence is not, and every 160 ms chunk of speech is one more token.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/CommandEngine.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Audio;
using TestKit::CommandEngine;
using TestKit::Event;
using TestKit::Join;
using TestKit::Silence;

// Drives whole engines from audio to reported JSON: a test initialises a CommandEngine, starts it,
// feeds one Audio per channel through Say or Write, and collects the reports with WaitForCommands.
// Changes to the files of the engine's folder come before the Start that is to meet them, while
// ForceIntent may also follow it, ahead of the audio it governs. With the folder's own dictionary,
// intent n is reported as 命令n, so the word shows which decision reached the host. Where no intent
// is forced, the number follows from the tokens heard.
constexpr int kScenario = CommandEngine::kScenario;
constexpr unsigned kChannels = CommandEngine::kChannels;
constexpr std::chrono::milliseconds kPace{25};  // for a TDNN sibling, which must not fall behind

// `speechMs` of speech after `leadMs` of silence.
Audio Command(size_t leadMs, size_t speechMs) {
    return Join({Silence(leadMs), TestKit::Noise(speechMs)});
}

TEST(SpokenCommandTest, ACommandOnChannelOneIsReportedWithItsChineseText) {
    CommandEngine commands;
    ASSERT_EQ(commands.Init(), 0);
    commands.folder.ForceIntent(5);
    ASSERT_EQ(commands.Start(), 0);
    // One Audio per channel, in channel order, and both last 1100 ms: the 300 ms lead and 800 ms
    // of speech match the plain silence. 800 ms is five chunks of 160 ms, well above the two
    // tokens that are too few to classify.
    ASSERT_TRUE(commands.Say({Silence(1100), Command(300, 800)}));
    const std::vector<Json::Value> results = commands.WaitForCommands(1);
    ASSERT_EQ(results.size(), 1U);
    const Json::Value& result = results[0];
    EXPECT_EQ(result["word"], "命令5");
    EXPECT_EQ(result["channel"], 1);
    EXPECT_EQ(result["result_type"], "wakeup");
    // The score is a float widened to double, so the expected value takes the same path. The
    // double literal 0.99 is a different number, and an exact comparison with it would fail.
    EXPECT_EQ(result["score"].asDouble(), static_cast<double>(0.99F));
    EXPECT_EQ(result["energy"].asDouble(), 0.0);
    EXPECT_EQ(result["engine_type"], "local_engine");
    EXPECT_EQ(result["scenario_type"], kScenario);
    const Json::Value& infos = result["ResultInfo"];
    // The silent channel keeps its entry, with an empty word and a zero score, so an entry's index
    // equals its channel number.
    ASSERT_EQ(infos.size(), kChannels);
    EXPECT_EQ(infos[0]["ChannelNum"], 0);
    EXPECT_EQ(infos[0]["Word"], "");
    EXPECT_EQ(infos[0]["Score"].asDouble(), 0.0);
    EXPECT_EQ(infos[1]["ChannelNum"], 1);
    EXPECT_EQ(infos[1]["Word"], "命令5");
    EXPECT_EQ(infos[1]["Score"], result["score"]);
    commands.engine->StopRecognize();
}

// Nothing is reported for a command of two tokens, which is not classified, nor for intent 8; what is said
// next is.
TEST(SpokenCommandTest, TwoTokensAndIntentEightGiveNothing) {
    CommandEngine commands;
    ASSERT_EQ(commands.Init(), 0);
    ASSERT_EQ(commands.Start(), 0);
    // An intent is forced ahead of the audio it is for. Should the short command be classified
    // after all, it would show up as 命令3 instead of vanishing unnoticed.
    commands.folder.ForceIntent(3);
    ASSERT_TRUE(commands.Say({Silence(600), Command(300, 200)}));  // two chunks of speech at most
    commands.folder.ForceIntent(8);
    ASSERT_TRUE(commands.Say({Silence(1100), Command(300, 800)}));
    commands.folder.ForceIntent(4);
    ASSERT_TRUE(commands.Say({Silence(1100), Command(300, 800)}));
    // The third command bounds the wait for something that must not happen: a report of either
    // earlier command would stand in the results in place of 命令4 or beside it.
    const std::vector<Json::Value> results = commands.WaitForCommands(1);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0]["word"], "命令4");
    EXPECT_EQ(results[0]["channel"], 1);
    commands.engine->StopRecognize();
}

// Each channel's tokens are its own: the longer command has more of them, and so the later intent.
TEST(SpokenCommandTest, ChannelsThatEnd100MsApartEachGiveTheirOwnCommand) {
    CommandEngine commands;
    ASSERT_EQ(commands.Init(), 0);
    ASSERT_EQ(commands.Start(), 0);
    // Both channels last 2000 ms. Channel 0 speaks from 1100 to 1900 ms and channel 1 from 700 to
    // 2000 ms, so channel 1 starts first but ends 100 ms later, and the reports are expected in
    // the order of the ends.
    ASSERT_TRUE(commands.Say({Join({Command(1100, 800), Silence(100)}), Command(700, 1300)}));
    const std::vector<Json::Value> results = commands.WaitForCommands(2);
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0]["channel"], 0);
    EXPECT_EQ(results[1]["channel"], 1);
    // Turns "命令5" into 5. The prefix is cut by its size in bytes, which is what substr counts, not
    // by its two characters.
    const auto intent = [](const Json::Value& result) {
        const std::string word = result["word"].asString();
        EXPECT_THAT(word, testing::StartsWith("命令"));
        return std::stoi(word.substr(std::string("命令").size()));
    };
    // No intent is forced here. Speech of 800 ms against 1300 ms is about five chunks against
    // eight, so tokens mixed between the channels would upset this order.
    EXPECT_GT(intent(results[1]), intent(results[0]));
    for (const Json::Value& result : results) {
        const Json::Value& infos = result["ResultInfo"];
        ASSERT_EQ(infos.size(), kChannels);
        EXPECT_EQ(infos[result["channel"].asUInt()]["Word"], result["word"]);
        // The other channel's index, which holds for two channels only: 1 - 0 is 1 and 1 - 1 is 0.
        // The size check above keeps to that.
        EXPECT_EQ(infos[1 - result["channel"].asUInt()]["Word"], "");
    }
    commands.engine->StopRecognize();
}

// The command decoder never answers the composite's synchronisation, so it must not hold the TDNN
// siblings' wake-up back.
TEST(SpokenCommandTest, ATdnnSiblingStillWakes) {
    CommandEngine commands({CommandEngine::Row(CommandEngine::kTdnn, false),
                            CommandEngine::Row(CommandEngine::kCommands, true)});
    ASSERT_EQ(commands.Init(), 0);
    commands.folder.ForceIntent(6);
    ASSERT_EQ(commands.Start(), 0);
    ASSERT_TRUE(commands.Say({TestKit::Clip("wake-1"), Command(300, 800)}, kPace));
    // A wake-up of the TDNN sibling is told from a command by its lack of "report_type". It is
    // awaited on its own, since the command may be reported first and the wake-ups below would
    // then be counted too early.
    commands.engine.Events().WaitUntil([&](const std::vector<Event>& events) {
        return std::any_of(events.begin(), events.end(), [](const Event& event) {
            return event.type == ENGINE_EVENT_RESULT && !event.Json().isMember("report_type");
        });
    });
    const std::vector<Json::Value> results = commands.WaitForCommands(1);
    std::vector<Json::Value> wakeups;
    for (const Event& event : commands.engine.Events().All(ENGINE_EVENT_RESULT)) {
        if (!event.Json().isMember("report_type")) {
            wakeups.push_back(event.Json());
        }
    }
    ASSERT_EQ(wakeups.size(), 1U);
    EXPECT_EQ(wakeups[0]["result_type"], "wakeup");
    EXPECT_EQ(wakeups[0]["word"], "柯瓦柯瓦");
    EXPECT_EQ(wakeups[0]["channel"], 0);
    // Searched for by channel rather than taken as the first result, because the wake clip on
    // channel 0 is sound to the command decoder as well and may give a command of its own.
    const auto onChannelOne = std::find_if(results.begin(), results.end(),
                                           [](const Json::Value& result) { return result["channel"] == 1; });
    ASSERT_NE(onChannelOne, results.end());
    EXPECT_EQ((*onChannelOne)["word"], "命令6");
    commands.engine->StopRecognize();
}

// Each engine's command decoder keeps the dictionary of its own folder, so one that stops and starts
// again takes nothing from another that is in the middle of a command.
TEST(SpokenCommandTest, AnEngineThatRestartsLeavesAnotherEnginesDictionaryAlone) {
    CommandEngine first;
    CommandEngine second;
    std::string chinese;
    // Twelve lines, one per intent from 0 to 11, with another prefix than the first engine's
    // dictionary. A word looked up in the wrong dictionary is then visible by its prefix, not only
    // by its number.
    for (int intent = 0; intent < 12; ++intent) {
        chinese += "指令" + std::to_string(intent) + "\n";
    }
    second.folder.Write("semantic_chinese_command.txt", chinese);
    first.folder.ForceIntent(2);
    second.folder.ForceIntent(7);
    ASSERT_EQ(first.Init(), 0);
    ASSERT_EQ(second.Init(), 0);
    ASSERT_EQ(first.Start(), 0);
    ASSERT_EQ(second.Start(), 0);

    const Audio command = Join({Command(1100, 800), Silence(1000)});
    // The command speaks from 1100 to 1900 ms, so the cut at 1500 ms leaves 400 ms of speech on
    // either side. The first engine is thus in mid-command while the second reports, stops and
    // starts. The offset is in samples, hence the factor.
    const Audio started(command.begin(), command.begin() + 1500 * TestKit::kSamplesPerMs);
    const Audio rest(command.begin() + 1500 * TestKit::kSamplesPerMs, command.end());
    ASSERT_TRUE(first.Write({started, Silence(1500)}));
    ASSERT_TRUE(second.Say({Silence(1100), Command(300, 800)}));
    ASSERT_EQ(second.WaitForCommands(1).size(), 1U);
    second.engine->StopRecognize();
    ASSERT_EQ(second.Start(), 0);
    // The rest lasts 1400 ms, and channel 1 gets silence of the same length, converted back from
    // samples to milliseconds.
    ASSERT_TRUE(first.Write({rest, Silence(rest.size() / TestKit::kSamplesPerMs)}));
    ASSERT_TRUE(second.Say({Command(300, 800), Silence(1100)}));

    const std::vector<Json::Value> firstResults = first.WaitForCommands(1);
    ASSERT_EQ(firstResults.size(), 1U);
    EXPECT_EQ(firstResults[0]["word"], "命令2");
    EXPECT_EQ(firstResults[0]["channel"], 0);
    const std::vector<Json::Value> secondResults = second.WaitForCommands(1);
    ASSERT_EQ(secondResults.size(), 1U);
    EXPECT_EQ(secondResults[0]["word"], "指令7");
    // The second engine's command before its restart was on channel 1, so channel 0 shows that
    // this result belongs to the command after it.
    EXPECT_EQ(secondResults[0]["channel"], 0);
    first.engine->StopRecognize();
    second.engine->StopRecognize();
}

// The command decoder logs its own stop and cancel, and that its thread was joined.
TEST(SpokenCommandTest, StopAndCancelSayThatTheThreadWasJoined) {
    struct Case {
        bool stop;
        std::vector<std::string> lines;  // in this order, from each command child
    };
    const Case cases[] = {
        {true, {"StopDecoding", "stop mDecoderThread join success"}},
        {false, {"CancelDecoding", "cancel mDecoderThread join success"}},
    };
    CommandEngine commands;
    ASSERT_EQ(commands.Init(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        ASSERT_EQ(commands.Start(), 0);
        // Captured only from here on, after the start, so that the lines collected come from this
        // case's stop or cancel.
        const TestKit::LogCapture log;
        if (c.stop) {
            commands.engine->StopRecognize();
        } else {
            commands.engine->CancelRecognize();
        }
        ASSERT_TRUE(log.WaitFor(c.lines.back()));
        std::vector<std::string> lines;
        for (const TestKit::LogCapture::Line& line : log.Lines()) {
            for (const std::string& text : c.lines) {
                // The text must end the line, after a colon and a space. The size is compared
                // first, because the subtraction below is unsigned and would wrap for a shorter
                // line.
                const std::string end = ": " + text;
                if (line.tag == "SemanticCmdDecoder" && line.text.size() >= end.size() &&
                    line.text.compare(line.text.size() - end.size(), end.size(), end) == 0) {
                    lines.push_back(text);
                }
            }
        }
        // Without this, a log with no matching line would pass, as the loop below would check
        // nothing.
        ASSERT_FALSE(lines.empty());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i], c.lines[i % c.lines.size()]) << i;
        }
    }
}

// A start on broken command resources fails with event 11, and one on the mended files decodes as ever.
TEST(SpokenCommandTest, BrokenResourcesFailTheStart) {
    struct Case {
        const char* name;
        // Runs between Init, which has to succeed, and Start, which has to fail on the damaged
        // file.
        std::function<void(CommandEngine&)> damage;
        const char* logged;
    };
    const Case cases[] = {
        {"a vocabulary without [UNK]",
         [](CommandEngine& commands) { commands.folder.Write("vocab.txt", "[PAD]\nt100\nt101\n"); },
         "CreateTransMap fail"},
        {"sizes given as a text",
         [](CommandEngine& commands) {
             commands.folder.config["Encoder"]["InputSizes"] = "4096";
             commands.folder.WriteConfig();
         },
         "invalid model config"},
        {"a cache map that reaches past its cache",
         [](CommandEngine& commands) {
             commands.folder.config["Encoder"]["CacheMap"][0][1] = 2;
             commands.folder.WriteConfig();
         },
         "encode cache map does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandEngine commands;
        ASSERT_EQ(commands.Init(), 0);
        c.damage(commands);
        const TestKit::LogCapture log;
        EXPECT_EQ(commands.Start(), ENGINE_ERROR_FAILED);
        EXPECT_EQ(commands.engine.Events().Count(ENGINE_EVENT_ERROR), 1U);
        EXPECT_TRUE(log.Contains(c.logged));
    }

    CommandEngine commands;
    ASSERT_EQ(commands.Init(), 0);
    // A copy by value, which the edit below leaves as it was. Writing it back mends the file for
    // the same engine, so the second start also shows that a failed one leaves the engine usable.
    const Json::Value config = commands.folder.config;
    commands.folder.config["Vad"]["computeAsyn"] = "no";
    commands.folder.WriteConfig();
    EXPECT_EQ(commands.Start(), ENGINE_ERROR_FAILED);
    commands.folder.config = config;
    commands.folder.WriteConfig();
    commands.folder.ForceIntent(1);
    ASSERT_EQ(commands.Start(), 0);
    ASSERT_TRUE(commands.Say({Command(300, 800), Silence(1100)}));
    const std::vector<Json::Value> results = commands.WaitForCommands(1);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0]["word"], "命令1");
    commands.engine->StopRecognize();
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
