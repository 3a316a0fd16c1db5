// The multi-channel keyword scenario with a TDNN decoder on each channel, through the built library:
// one wake-up for a phrase that every channel hears, from the channel that heard it best.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Audio;
using TestKit::Clip;
using TestKit::Event;
using TestKit::Silence;
using TestKit::TestEngine;
using TestKit::TestResources;

constexpr int kScenario = 407;
constexpr int kReportScenario = 405;
// 20 ms of every channel at a time, paced so that the decoders never fall three chunks behind.
constexpr std::chrono::milliseconds kPace{25};

// `clip` with white noise at `snrDb` below its mean power; the same noise each time.
Audio WithNoise(const Audio& clip, double snrDb) {
    double power = 0;
    for (int16_t sample : clip) {
        power += static_cast<double>(sample) * sample;
    }
    power /= static_cast<double>(clip.size());
    const double amplitude = std::sqrt(3 * power / std::pow(10, snrDb / 10));  // uniform noise: A^2 / 3
    uint32_t state = 12345;
    Audio noisy(clip.size());
    for (size_t i = 0; i < clip.size(); ++i) {
        state = state * 1664525U + 1013904223U;
        const double unit = static_cast<double>(state) / UINT32_MAX * 2 - 1;
        const double value = clip[i] + amplitude * unit;
        noisy[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, value)));
    }
    return noisy;
}

class MultiChannelWakeTest : public testing::Test {
protected:
    Json::Value InitRequest(int channels) const {
        Json::Value request = mResources.InitRequest(kScenario);
        request["channel_cnt"] = channels;
        return request;
    }

    // Runs one recognition over `channels` and stops it; returns the results. The engine's lexicon
    // update, by which the events are drained, may not overlap a later start, so the engine is done.
    static std::vector<Event> Recognize(TestEngine& engine, const std::vector<Audio>& channels,
                                        const Json::Value& start = {}) {
        EXPECT_EQ(engine.Start(start), 0);
        engine.WriteChannels(channels, kPace);
        engine.WriteChannels({Silence(600), Silence(600)}, kPace);
        engine->StopRecognize();
        engine.Drain();
        return engine.Events().All(ENGINE_EVENT_RESULT);
    }

    TestResources mResources;
};

TEST_F(MultiChannelWakeTest, TheBetterOfTwoChannelsWakesOnce) {
    const Audio clip = Clip("wake-1");
    for (const bool cleanFirst : {false, true}) {
        SCOPED_TRACE(cleanFirst);
        TestEngine engine(InitRequest(2));
        const Audio clean = WithNoise(clip, 30);
        const Audio noisy = WithNoise(clip, -3);
        const int better = cleanFirst ? 0 : 1;
        const std::vector<Event> results = Recognize(
            engine, cleanFirst ? std::vector<Audio>{clean, noisy} : std::vector<Audio>{noisy, clean});

        ASSERT_EQ(results.size(), 1U);
        const Json::Value result = results[0].Json();
        EXPECT_EQ(result["result_type"], "wakeup");
        EXPECT_EQ(result["word"], "柯瓦柯瓦");
        EXPECT_EQ(result["scenario_type"], kScenario);
        EXPECT_EQ(result["channel"], better);
        const Json::Value& entries = result["ResultInfo"];
        ASSERT_EQ(entries.size(), 2U);
        for (const Json::Value& entry : entries) {
            EXPECT_EQ(entry["decoder_type_id"], 0);
        }
        const Json::Value& best = entries[0]["ChannelNum"] == better ? entries[0] : entries[1];
        EXPECT_EQ(best["ChannelNum"], better);
        EXPECT_EQ(best["Word"], "柯瓦柯瓦");
        EXPECT_DOUBLE_EQ(best["Score"].asDouble(), result["score"].asDouble());
        EXPECT_GT(result["energy"].asDouble(), 0);
        EXPECT_DOUBLE_EQ(best["Energy"].asDouble(), result["energy"].asDouble());
        const unsigned start = best["word_start_frame"].asUInt();
        const unsigned end = best["word_end_frame"].asUInt();
        EXPECT_LT(start, end);
        EXPECT_LE(end, 200U);
    }
}

// The sample allows two channels: a host that asks for three gets two, and its audio is read as two.
TEST_F(MultiChannelWakeTest, MoreChannelsThanTheConfigurationAllowsAreLoweredToIt) {
    TestEngine engine(InitRequest(3));
    const Audio clip = Clip("wake-1");
    const std::vector<Event> results = Recognize(engine, {WithNoise(clip, -3), WithNoise(clip, 30)});

    ASSERT_EQ(results.size(), 1U);
    const Json::Value result = results[0].Json();
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["channel"], 1);
    EXPECT_EQ(result["ResultInfo"].size(), 2U);
}

TEST_F(MultiChannelWakeTest, WakesAfterCatchingUpWithSoundWordBounds) {
    TestEngine engine(InitRequest(2));
    TestKit::LogCapture log;
    const Audio clip = Clip("wake-2");
    // Silence written at once puts the decoders many chunks behind; the first speech makes them catch
    // up, which resets their searches and counts the chunks they skipped.
    ASSERT_EQ(engine.Start(), 0);
    engine.WriteChannels({Silence(2000), Silence(2000)});
    engine.WriteChannels({WithNoise(clip, 30), WithNoise(clip, -3)}, kPace);
    engine.WriteChannels({Silence(600), Silence(600)}, kPace);
    engine->StopRecognize();
    engine.Drain();
    EXPECT_TRUE(log.Contains("decoding progress accumulated"));
    const std::vector<Event> results = engine.Events().All(ENGINE_EVENT_RESULT);

    // The skipped chunks move the channels' counts apart by up to a chunk, so the channel that wakes
    // second may answer the composite before its own wake-up; the better of those weighed is named.
    ASSERT_EQ(results.size(), 1U);
    const Json::Value result = results[0].Json();
    EXPECT_EQ(result["result_type"], "wakeup");
    ASSERT_EQ(result["ResultInfo"].size(), 2U);
    const Json::Value* best = nullptr;
    for (const Json::Value& entry : result["ResultInfo"]) {
        if (best == nullptr || entry["Score"].asDouble() > (*best)["Score"].asDouble()) {
            best = &entry;
        }
        if (entry["Word"].asString().empty()) {
            continue;
        }
        SCOPED_TRACE(entry.toStyledString());
        const unsigned start = entry["word_start_frame"].asUInt();
        const unsigned end = entry["word_end_frame"].asUInt();
        // The phrase lasts about a second, and ends within the window of 200 frames.
        EXPECT_LT(start, end);
        EXPECT_GT(end - start, 60U);
        EXPECT_EQ(end + entry["word_end_to_end_frame"].asUInt(), 200U);
        EXPECT_GT(entry["Energy"].asDouble(), 0);
    }
    EXPECT_EQ(result["channel"], (*best)["ChannelNum"]);
    EXPECT_DOUBLE_EQ(result["score"].asDouble(), (*best)["Score"].asDouble());
}

TEST_F(MultiChannelWakeTest, ReportsTheAudioOfTheChannelThatWoke) {
    mResources.EditJson("wakeup_config.json", [](Json::Value& root) {
        Json::Value row;
        row.append(0.3);
        row.append(1);
        root["HotWordsCloudThres"].append(row);
    });
    // In this scenario every wake-up is also reported.
    Json::Value init = InitRequest(2);
    init["scenario_type"] = kReportScenario;
    TestEngine engine(init);
    int length = 7;
    EXPECT_EQ(engine->GetCloudReportData(0, 0, length), nullptr);
    EXPECT_EQ(length, 7);

    ASSERT_EQ(engine.Start(), 0);
    engine->SetParameter(R"({"CloudSwitch": true})");
    const Audio clip = Clip("wake-1");
    const std::vector<Audio> channels = {WithNoise(clip, -3), WithNoise(clip, 30)};
    engine.WriteChannels(channels, kPace);
    engine.WriteChannels({Silence(600), Silence(600)}, kPace);
    engine.Drain();
    const Json::Value report = engine.Events().Next(ENGINE_EVENT_REPORT_RESULT).Json();
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_REPORT_RESULT), 1U);
    EXPECT_EQ(report["result_type"], "report");
    EXPECT_EQ(report["report_type"], "tdnn");
    EXPECT_EQ(report["decoder_type_id"], 0);
    const unsigned id = report["DecoderId"].asUInt();
    const int channel = report["channel"].asInt();
    ASSERT_TRUE(channel == 0 || channel == 1);

    // 75 buffers of 40 ms: the last 3 s up to two chunks after the wake-up, from the clip's channel.
    std::shared_ptr<unsigned char> pcm = engine->GetCloudReportData(id, channel, length);
    ASSERT_NE(pcm, nullptr);
    ASSERT_EQ(length, 96000);
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.get());
    const size_t count = static_cast<size_t>(length) / sizeof(int16_t);
    size_t first = 0;
    while (first < count && samples[first] == 0) {
        ++first;
    }
    ASSERT_LT(first + 640, count);
    const Audio& heard = channels[static_cast<size_t>(channel)];
    const Audio piece(samples + first, samples + first + 640);
    const auto found = std::search(heard.begin(), heard.end(), piece.begin(), piece.end());
    EXPECT_NE(found, heard.end());
    const Audio& other = channels[static_cast<size_t>(1 - channel)];
    EXPECT_EQ(std::search(other.begin(), other.end(), piece.begin(), piece.end()), other.end());

    // Nothing for another channel of that child, for an unknown child or for a negative channel.
    for (const auto& [decoder, asked] :
         {std::pair<unsigned, int>{id, 1 - channel}, {19, channel}, {id, -1}}) {
        length = 7;
        EXPECT_EQ(engine->GetCloudReportData(decoder, asked, length), nullptr);
        EXPECT_EQ(length, 7);
    }

    // The host may fetch it after the recognition has ended.
    const std::vector<unsigned char> saved(pcm.get(), pcm.get() + length);
    engine->StopRecognize();
    length = 7;
    pcm = engine->GetCloudReportData(id, channel, length);
    ASSERT_NE(pcm, nullptr);
    ASSERT_EQ(length, 96000);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), pcm.get()));
}

// Each channel's block lies at the host's offset plus blocks of the host's count. Numbers that put a
// write, or a block of it, outside the buffer are refused before anything is read, and a recognition
// that had them still wakes as any other.
TEST_F(MultiChannelWakeTest, AWriteOutsideItsBufferIsRefusedAndChangesNothing) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        int length;
        int offset;
        int count;
        const char* log;
    };
    const std::vector<Case> cases = {
        {kMax, kMax - 100, 1280, "buffer overflow"},
        {kMax, kMax - 100, 50, "offset error: block 1"},  // less than a block of each channel
        {kMax, kMax, 1280, "buffer overflow"},
        {kMax, 1, kMax, "buffer overflow"},
        {1280, 640, 1280, "buffer overflow"},
        {1280, -640, 1280, "offset error"},
        {1280, kMin, 1280, "offset error"},
        {1280, 1281, 0, "offset error"},  // an end of the input outside the buffer
        {-1, 0, 1280, "offset error"},
    };
    TestEngine engine(InitRequest(2));
    ASSERT_EQ(engine.Start(), 0);
    std::vector<unsigned char> pcm(1280);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << ", " << c.offset << ", " << c.count);
        TestKit::LogCapture log;
        engine->WriteAudio(pcm.data(), c.length, c.offset, c.count);
        EXPECT_TRUE(log.Contains(c.log));
    }
    const Audio clip = Clip("wake-1");
    engine.WriteChannels({WithNoise(clip, 30), WithNoise(clip, -3)}, kPace);
    engine.WriteChannels({Silence(600), Silence(600)}, kPace);
    engine->StopRecognize();
    engine.Drain();
    const std::vector<Event> results = engine.Events().All(ENGINE_EVENT_RESULT);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].Json()["result_type"], "wakeup");
    EXPECT_EQ(results[0].Json()["channel"], 0);
}

TEST_F(MultiChannelWakeTest, ChildrenThatThisLibraryLacksFailTheInitialisation) {
    for (const int type : {6}) {
        SCOPED_TRACE(type);
        mResources.EditJson("wakeup_config.json", [&](Json::Value& root) {
            Json::Value row;
            for (const int value : {type, 2, 1, 0}) {
                row.append(value);
            }
            row.append(true);
            root["CompositeParam"]["DecoderInfo"][1] = row;
        });
        TestKit::LogCapture log;
        TestEngine engine;
        EXPECT_NE(engine.Init(InitRequest(2)), 0);
        EXPECT_TRUE(log.Contains("unknown decoder type " + std::to_string(type)));
    }
}

TEST_F(MultiChannelWakeTest, StartsStopsAndCancelsAsOftenAsAsked) {
    TestEngine engine(InitRequest(2));
    const Audio clip = Clip("wake-1");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(engine.Start(), 0);
        engine->SetParameter(R"({"CloudSwitch": true})");
        engine.WriteChannels({clip, clip});
        engine->CancelRecognize();
        ASSERT_EQ(engine.Start(), 0);
        engine->SetParameter(R"({"CloudSwitch": false})");
        engine.WriteChannels({Silence(400), Silence(400)});
        engine->StopRecognize();
    }
    // Still decodes as the first time.
    const std::vector<Event> results = Recognize(engine, {WithNoise(clip, 30), WithNoise(clip, -3)});
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].Json()["channel"], 0);
}

TEST_F(MultiChannelWakeTest, OneChannelStillWakes) {
    TestEngine engine(InitRequest(1));
    const std::vector<Event> results = Recognize(engine, {Clip("wake-3-noisy")});
    ASSERT_EQ(results.size(), 1U);
    const Json::Value result = results[0].Json();
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["channel"], 0);
    EXPECT_EQ(result["ResultInfo"].size(), 1U);
}

TEST_F(MultiChannelWakeTest, ADigitallySilentChannelHoldsBackNoWakeup) {
    // The silent channel's child counts no chunks before it hears speech, so it could never reach the
    // chunk at which the other one woke; asked, it answers with nothing. Auto-quit does not end the
    // children of this scenario. With the shortest silence limit the child feeds the silence after
    // it, and counts from there.
    struct Case {
        bool autoQuit;
        int silenceLimitMs;  // 0: the configured one, longer than the recognition
    };
    const Audio clip = Clip("wake-1");
    for (const Case& c : std::vector<Case>{{true, 0}, {false, 0}, {true, 500}}) {
        SCOPED_TRACE(testing::Message() << "auto-quit " << c.autoQuit << ", limit " << c.silenceLimitMs);
        TestEngine engine(InitRequest(2));
        if (c.silenceLimitMs > 0) {
            engine->SetParameter(R"({"vad_front_wait_ms": )" + std::to_string(c.silenceLimitMs) + "}");
        }
        Json::Value start;
        start["auto_quit"] = c.autoQuit;
        const std::vector<Event> results = Recognize(engine, {clip, Audio(clip.size())}, start);

        ASSERT_EQ(results.size(), 1U);
        const Json::Value result = results[0].Json();
        EXPECT_EQ(result["result_type"], "wakeup");
        EXPECT_EQ(result["word"], "柯瓦柯瓦");
        EXPECT_EQ(result["channel"], 0);
        const Json::Value& entries = result["ResultInfo"];
        ASSERT_EQ(entries.size(), 2U);
        for (const Json::Value& entry : entries) {
            EXPECT_EQ(entry["Word"], entry["ChannelNum"] == 0 ? "柯瓦柯瓦" : "");
        }
    }
}

TEST_F(MultiChannelWakeTest, NearMissesAndChatterWakeNothing) {
    TestEngine engine(InitRequest(2));
    const std::vector<Event> results = Recognize(engine, {Clip("near-miss"), Clip("chatter")});
    EXPECT_THAT(results, testing::IsEmpty());
}

TEST_F(MultiChannelWakeTest, LowThresholdReportsOfTheChosenChannelGoOutAsTheChildWroteThem) {
    // A wake phrase deep in noise passes only the low threshold; a near miss not even that.
    const std::vector<Audio> channels = {Clip("near-miss"), WithNoise(Clip("wake-1"), -8)};
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        TestEngine engine(InitRequest(2));
        ASSERT_EQ(engine.Start(), 0);
        if (enabled) {
            engine->SetParameter(R"({"lowThresReportEnabled": true, "lowThresReportChannel": 1})");
        }
        engine.WriteChannels(channels, kPace);
        engine.WriteChannels({Silence(600), Silence(600)}, kPace);
        engine->StopRecognize();
        engine.Drain();
        const std::vector<Event> results = engine.Events().All(ENGINE_EVENT_RESULT);
        if (!enabled) {
            EXPECT_THAT(results, testing::IsEmpty());
            continue;
        }
        ASSERT_FALSE(results.empty());
        for (const Event& event : results) {
            const Json::Value result = event.Json();
            SCOPED_TRACE(event.text);
            EXPECT_EQ(result["result_type"], "low_thres_report");
            EXPECT_EQ(result["word"], "柯瓦柯瓦");
            EXPECT_EQ(result["channel"], 1);
            // The child's own keys, which a wake-up of the composite never carries.
            EXPECT_EQ(result["pinyin"], "(ke1)^(wa1)^(ke1)^(wa1)");
            EXPECT_TRUE(result.isMember("DecoderId"));
            EXPECT_TRUE(result.isMember("trunk_cnt_decoded"));
            EXPECT_FALSE(result.isMember("ResultInfo"));
            EXPECT_GT(result["score"].asDouble(), 0);
        }
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
