// The multi-channel keyword scenario with a TDNN decoder on each channel, through the built library:
// one wake-up for a phrase that every channel hears, from the channel that heard it best.
#include <chrono>
#include <cmath>
#include <cstdint>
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

    // Runs one recognition over `channels` and stops it; returns the results.
    std::vector<Event> Recognize(TestEngine& engine, const std::vector<Audio>& channels,
                                 const Json::Value& start = {}) {
        EXPECT_EQ(engine.Start(start), 0);
        engine.WriteChannels(channels, kPace);
        engine.WriteChannels({Silence(600), Silence(600)}, kPace);
        engine.Drain();
        std::vector<Event> results = engine.Events().All(ENGINE_EVENT_RESULT);
        engine->StopRecognize();
        engine.Drain();
        return results;
    }

    TestResources mResources;
};

TEST_F(MultiChannelWakeTest, TheBetterOfTwoChannelsWakesOnce) {
    TestEngine engine(InitRequest(2));
    const Audio clip = Clip("wake-1");
    for (const bool cleanFirst : {false, true}) {
        SCOPED_TRACE(cleanFirst);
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
    engine.Drain();
    EXPECT_TRUE(log.Contains("decoding progress accumulated"));
    const std::vector<Event> results = engine.Events().All(ENGINE_EVENT_RESULT);
    engine->StopRecognize();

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

TEST_F(MultiChannelWakeTest, OneChannelStillWakes) {
    TestEngine engine(InitRequest(1));
    const std::vector<Event> results = Recognize(engine, {Clip("wake-3-noisy")});
    ASSERT_EQ(results.size(), 1U);
    const Json::Value result = results[0].Json();
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["channel"], 0);
    EXPECT_EQ(result["ResultInfo"].size(), 1U);
}

TEST_F(MultiChannelWakeTest, NearMissesAndChatterWakeNothing) {
    TestEngine engine(InitRequest(2));
    const std::vector<Event> results = Recognize(engine, {Clip("near-miss"), Clip("chatter")});
    EXPECT_THAT(results, testing::IsEmpty());
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
