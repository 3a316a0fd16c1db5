/*
 * Drives the decoder from raw multi-channel audio to the JSON results it reports, and checks when
 * it may be started, stopped, released and loaded again. A test builds noise or silence for its
 * channels, and Speak interleaves them, writes them and waits on the folder's VAD run count. The
 * listener gathers the results behind a mutex, and the test then compares them. Make has to come
 * before InitDecoder, and InitDecoder before StartDecoding, which returns false without it or once
 * the decoder is released.
 */
#include <random>
#include <sstream>

#include <gmock/gmock.h>
#include <json/reader.h>

#include "kit/LogCapture.h"
#include "kit/SemanticFolder.h"
#include "semantic/SemanticCmdDecoder.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::SemanticFolder;

// At two bytes a sample this is 640 bytes, the size that the tests pass to InitBufferQueue.
constexpr size_t kBlockSamples = 320;  // 20 ms of one channel
// Samples in one millisecond, so the audio runs at 16 kHz: Add(true, 800) appends 12800 samples.
constexpr int kMs = 16;

// Records the results, and lets the test wait for them.
class Results : public AsrDecoderListener {
public:
    // Parses the text at once, so a result that is not valid JSON throws here and not in a later
    // comparison. Events of other types are dropped, which lets the tests count results by the
    // size of the list.
    void Notify(int type, int /*first*/, int /*second*/, std::string text) override {
        std::lock_guard lock(mMutex);
        if (type == ASR_EVENT_RESULT) {
            Json::Value json;
            std::istringstream stream(text);
            stream >> json;
            mResults.push_back(json);
        }
    }
    void SetAcceleration(bool) override {}

    // Returns a copy made under the lock, so the test can go through it while the decoder is still
    // running and may add more.
    std::vector<Json::Value> All() {
        std::lock_guard lock(mMutex);
        return mResults;
    }

private:
    std::mutex mMutex;
    std::vector<Json::Value> mResults;
};

// Loud noise for speech, digital silence otherwise.
class Speaker {
public:
    // Silence draws nothing from the generator, so the noise that follows is the same however long
    // the silence before it is.
    void Add(bool speech, int ms) {
        for (int i = 0; i < ms * kMs; ++i) {
            mSamples.push_back(speech ? static_cast<int16_t>(mNoise(mRandom)) : int16_t{0});
        }
    }
    std::vector<int16_t> mSamples;

private:
    // The fixed seed makes each run of the tests hear the same noise. Each new Speaker starts from
    // it again, so two channels built alike hold equal samples.
    std::mt19937 mRandom{7};
    std::uniform_int_distribution<int> mNoise{-8000, 8000};
};

// Interleaves the channels' audio in 20 ms blocks, channel after channel, as a multi-channel write does.
std::vector<unsigned char> Interleave(const std::vector<Speaker>& channels) {
    // The length of the first channel sets the number of blocks for all of them. A remainder
    // shorter than 320 samples is left out by the loop condition.
    const size_t samples = channels.front().mSamples.size();
    std::vector<unsigned char> bytes;
    for (size_t block = 0; block + kBlockSamples <= samples; block += kBlockSamples) {
        for (const Speaker& channel : channels) {
            const auto* first = reinterpret_cast<const unsigned char*>(channel.mSamples.data() + block);
            bytes.insert(bytes.end(), first, first + kBlockSamples * sizeof(int16_t));
        }
    }
    return bytes;
}

class SemanticCmdDecoderTest : public testing::Test {
protected:
    // Gives the decoder its queue, listener and resource folder but leaves InitDecoder to the
    // test, so that a test can also check what happens without it. A failed ASSERT leaves only
    // this helper, not the test that called it.
    void Make(unsigned channels, SemanticFolder& folder) {
        mDecoder = std::make_unique<SemanticCmdDecoder>(0, 0, static_cast<int>(channels));
        mDecoder->SetDataChannelNum(static_cast<int>(channels));
        ASSERT_EQ(mDecoder->InitBufferQueue(640), 0);
        mDecoder->SetListener(mResults);
        DecoderResourceConfigs configs;
        configs.SetResourcePaths("", folder.Path(), folder.Path(), "");
        mDecoder->SetLoadResource(nullptr, configs);
    }

    // Writes the audio, then a second of silence, and waits until the decoder has heard all of it.
    void Speak(SemanticCmdDecoder& decoder, SemanticFolder& folder, std::vector<Speaker> channels) {
        // The wait below counts VAD runs, not results. The added second puts the end of the speech
        // well before the end of the audio, so that the command can be closed and reported within
        // the runs waited for.
        for (Speaker& channel : channels) {
            channel.Add(false, 1000);
        }
        const std::vector<unsigned char> bytes = Interleave(channels);
        // Read before the write, because the decoder may start on the audio at once, and runs made
        // before the count was taken would be missed.
        const size_t runsBefore = folder.vad.Runs();
        decoder.WriteAudio(bytes.data(), static_cast<int>(bytes.size()), 0, static_cast<int>(bytes.size()));
        // Counts steps of 10 ms, or 160 samples. Speech of 1100 ms plus the added second is 33600
        // samples, which makes 210 steps; two are taken off and 208 frames are divided into VAD
        // windows, rounding down.
        const size_t frames = channels.front().mSamples.size() / (kMs * 10);
        ASSERT_TRUE(folder.vad.WaitForRuns(runsBefore + (frames - 2) / SemanticFolder::kVadFrames));
    }

    static Speaker Command(int silenceMs, int speechMs) {
        Speaker speaker;
        speaker.Add(false, silenceMs);
        speaker.Add(true, speechMs);
        return speaker;
    }

    static Speaker Quiet(int ms) {
        Speaker speaker;
        speaker.Add(false, ms);
        return speaker;
    }

    // Members are destroyed in reverse order, so the decoder goes first, while the folder and this
    // reference to the listener still exist. Keep mDecoder last.
    SemanticFolder mFolder{2};
    std::shared_ptr<Results> mResults = std::make_shared<Results>();
    std::unique_ptr<SemanticCmdDecoder> mDecoder;
};

TEST_F(SemanticCmdDecoderTest, ReportsTheCommandOfTheChannelThatSpoke) {
    Make(2, mFolder);
    EXPECT_FALSE(mDecoder->StartDecoding());  // not initialised
    ASSERT_TRUE(mDecoder->InitDecoder(nullptr));
    {
        // A second InitDecoder succeeds without loading the models again, which shows in the load
        // message being absent from this fresh capture.
        const TestKit::LogCapture log;
        ASSERT_TRUE(mDecoder->InitDecoder(nullptr));
        EXPECT_FALSE(log.Contains("load npu computer info success"));
    }
    ASSERT_TRUE(mDecoder->StartDecoding());
    // Both channels last 1100 ms: 300 ms of silence and 800 ms of noise match the quiet channel.
    Speak(*mDecoder, mFolder, {Quiet(1100), Command(300, 800)});
    const std::vector<Json::Value> results = mResults->All();
    ASSERT_EQ(results.size(), 1U);
    const Json::Value& result = results[0];
    EXPECT_EQ(result["channel"].asUInt(), 1U);
    EXPECT_EQ(result["report_type"].asString(), "multi_channel_report");
    EXPECT_EQ(result["result_type"].asString(), "wakeup");
    // The score is a float widened to double, so it differs slightly from the double 0.99. The
    // cast gives the expected value the same rounding, and an exact comparison holds.
    EXPECT_EQ(result["score"].asDouble(), static_cast<double>(0.99F));
    EXPECT_EQ(result["energy"].asDouble(), 0.0);
    EXPECT_THAT(result["word"].asString(), testing::StartsWith("命令"));
    // The list has an entry for each channel, also for the silent one, whose word is empty and
    // whose score is zero. The top-level word and score repeat those of the channel that spoke.
    const Json::Value& infos = result["ResultInfo"];
    ASSERT_EQ(infos.size(), 2U);
    EXPECT_EQ(infos[0]["ChannelNum"].asUInt(), 0U);
    EXPECT_EQ(infos[0]["Word"].asString(), "");
    EXPECT_EQ(infos[0]["Score"].asDouble(), 0.0);
    EXPECT_EQ(infos[1]["Word"], result["word"]);
    EXPECT_EQ(infos[1]["Score"], result["score"]);
    mDecoder->StopDecoding();
    mDecoder->ReleaseDecoder();
}

TEST_F(SemanticCmdDecoderTest, TwoTokensOrIntentEightGiveNothing) {
    Make(2, mFolder);
    ASSERT_TRUE(mDecoder->InitDecoder(nullptr));
    ASSERT_TRUE(mDecoder->StartDecoding());
    Speak(*mDecoder, mFolder, {Quiet(600), Command(300, 200)});  // two chunks of speech at most
    EXPECT_TRUE(mResults->All().empty());
    mFolder.ForceIntent(8);
    Speak(*mDecoder, mFolder, {Quiet(1100), Command(300, 800)});
    EXPECT_TRUE(mResults->All().empty());
    // The same audio now gives a command, so the empty list before it was due to the forced intent
    // and not to a decoder that had stopped working.
    mFolder.ForceIntent(-1);
    Speak(*mDecoder, mFolder, {Quiet(1100), Command(300, 800)});
    EXPECT_EQ(mResults->All().size(), 1U);
    mDecoder->CancelDecoding();
    mDecoder->ReleaseDecoder();
}

TEST_F(SemanticCmdDecoderTest, ChannelsThatEnd100MsApartEachGiveTheirCommand) {
    Make(2, mFolder);
    ASSERT_TRUE(mDecoder->InitDecoder(nullptr));
    ASSERT_TRUE(mDecoder->StartDecoding());
    Speaker late = Command(300, 900);
    Speaker early = Command(300, 800);
    // Pads the channel to 1200 ms, the length of the other. Its speech ends at 1100 ms and the
    // other's at 1200 ms, so channel 0 has to report first.
    early.Add(false, 100);
    Speak(*mDecoder, mFolder, {early, late});
    const std::vector<Json::Value> results = mResults->All();
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0]["channel"].asUInt(), 0U);
    EXPECT_EQ(results[1]["channel"].asUInt(), 1U);
    mDecoder->StopDecoding();
    mDecoder->ReleaseDecoder();
}

TEST_F(SemanticCmdDecoderTest, AReleasedDecoderReloadsAndDecodesAgain) {
    Make(2, mFolder);
    for (int round = 0; round < 3; ++round) {
        const TestKit::LogCapture log;
        ASSERT_TRUE(mDecoder->InitDecoder(nullptr));
        EXPECT_TRUE(log.Contains("load npu computer info success model name : Vad"));
        ASSERT_TRUE(mDecoder->StartDecoding());
        if (round == 1) {
            ASSERT_TRUE(mDecoder->StartDecoding());  // joins the running thread, and starts afresh
        }
        Speak(*mDecoder, mFolder, {Command(300, 800), Quiet(1100)});
        // The listener is kept over the rounds, so the results add up: one after the first round,
        // three after the last.
        EXPECT_EQ(mResults->All().size(), static_cast<size_t>(round + 1));
        if (round == 0) {
            mDecoder->StopDecoding();
        } else if (round == 1) {
            mDecoder->CancelDecoding();
        }
        // A new capture, begun after the stop or cancel, holds only what the release logs. Rounds
        // 0 and 1 have ended the thread already, so only round 2 leaves a thread for
        // ReleaseDecoder to join.
        const TestKit::LogCapture released;
        mDecoder->ReleaseDecoder();  // in the last round, while the thread runs
        EXPECT_EQ(released.Contains("release mDecoderThread join success"), round == 2);
        EXPECT_FALSE(mDecoder->StartDecoding());
    }
}

TEST_F(SemanticCmdDecoderTest, DropsTheShortLastBufferAndRefusesMissingResources) {
    Make(2, mFolder);
    ASSERT_TRUE(mDecoder->InitDecoder(nullptr));
    ASSERT_TRUE(mDecoder->StartDecoding());
    const TestKit::LogCapture log;
    const std::vector<unsigned char> bytes(1000, 0);
    // One 20 ms block of two channels takes 1280 bytes, so 1000 bytes do not fill a buffer.
    mDecoder->WriteAudio(bytes.data(), 1000, 0, 1000);
    mDecoder->WriteAudio(bytes.data(), 0, 0, 0);  // the end of the input
    Speak(*mDecoder, mFolder, {Quiet(300), Quiet(300)});
    mDecoder->StopDecoding();
    mDecoder->ReleaseDecoder();
    EXPECT_TRUE(log.Contains("invalid samplebuffer size 1000"));

    // Removed only after the release, since an initialised decoder would not load the folder again
    // and so would not notice the missing file.
    std::remove((mFolder / "vocab.txt").c_str());
    EXPECT_FALSE(mDecoder->InitDecoder(nullptr));
    EXPECT_TRUE(log.Contains("Init SemanticDictionary failed"));
    EXPECT_FALSE(mDecoder->StartDecoding());
}

// Each decoder keeps the dictionary of its own folder, however the other starts and stops.
TEST_F(SemanticCmdDecoderTest, DecodersOfTwoFoldersKeepTheirOwnDictionaries) {
    SemanticFolder other(1);
    std::string chinese;
    for (int intent = 0; intent < 12; ++intent) {
        chinese += "指令" + std::to_string(intent) + "\n";
    }
    // Has to be written before InitDecoder loads the folder. The different first characters then
    // tell which dictionary a result came from.
    other.Write("semantic_chinese_command.txt", chinese);
    SemanticCmdDecoder second(1, 0, 1);
    ASSERT_EQ(second.InitBufferQueue(640), 0);
    second.SetListener(mResults);
    DecoderResourceConfigs configs;
    configs.SetResourcePaths("", other.Path(), other.Path(), "");
    second.SetLoadResource(nullptr, configs);

    Make(2, mFolder);
    ASSERT_TRUE(mDecoder->InitDecoder(nullptr));
    ASSERT_TRUE(mDecoder->StartDecoding());
    ASSERT_TRUE(second.InitDecoder(nullptr));
    ASSERT_TRUE(second.StartDecoding());
    // Both decoders report to the same listener. Each Speak waits for its own folder's VAD before
    // the next begins, and this gives the three results a fixed order.
    Speak(second, other, {Command(300, 800)});
    second.StopDecoding();
    second.ReleaseDecoder();  // while the first decodes
    Speak(*mDecoder, mFolder, {Command(300, 800), Quiet(1100)});
    ASSERT_TRUE(second.InitDecoder(nullptr));
    ASSERT_TRUE(second.StartDecoding());
    Speak(second, other, {Command(300, 800)});
    const std::vector<Json::Value> results = mResults->All();
    ASSERT_EQ(results.size(), 3U);
    EXPECT_THAT(results[0]["word"].asString(), testing::StartsWith("指令"));
    EXPECT_THAT(results[1]["word"].asString(), testing::StartsWith("命令"));
    EXPECT_THAT(results[2]["word"].asString(), testing::StartsWith("指令"));
    second.StopDecoding();
    second.ReleaseDecoder();
    mDecoder->StopDecoding();
    mDecoder->ReleaseDecoder();
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
