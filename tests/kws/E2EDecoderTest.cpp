// The end-to-end keyword decoder through its decoder interface: both decoding modes, on the GRU computer
// and on the NPU stand-ins, with the network's side worked out here.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <json/value.h>

#include "config/AsrEventType.h"
#include "config/LocalAsrEngineParams.h"
#include "decoder/SilenceDetector.h"
#include "frontend/MfccProcessor.h"
#include "kit/Audio.h"
#include "kit/Files.h"
#include "kit/GruModel.h"
#include "kit/LogCapture.h"
#include "kit/StandInModel.h"
#include "kit/TestResources.h"
#include "kws/E2EDecoder.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Audio;
using TestKit::Tensors;

constexpr unsigned kDecoderId = 3;
constexpr int kFirstChannel = 2;
// 20 ms at 16 kHz. A window of the front end spans two hops, so neighbouring frames share one.
constexpr size_t kHopSamples = 320;
constexpr size_t kChunkHops = 10;  // of the default 200 ms chunk
constexpr uint32_t kStateSize = 4;
constexpr char kWake[] = "柯瓦柯瓦";

struct Event {
    int type;
    std::string text;
    Json::Value Json() const { return TestKit::ParseJson(text); }
};

// Records the decoder's notifications and lets the test wait for them.
class Events : public AsrDecoderListener {
public:
    void Notify(int type, int /*first*/, int /*second*/, std::string text) override {
        std::lock_guard lock(mMutex);
        mEvents.push_back({type, std::move(text)});
        mChanged.notify_all();
    }
    void SetAcceleration(bool on) override {
        std::lock_guard lock(mMutex);
        mAccelerations.push_back(on);
        mChanged.notify_all();
    }

    // False after two minutes.
    bool WaitFor(const std::function<bool(const std::vector<Event>&)>& done) {
        // `done` runs with the mutex held, and the mutex is not recursive. It must work on the
        // vector it is given and not call Results() or All(), which is why Of() is static and
        // takes the events as an argument.
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::minutes(2), [&] { return done(mEvents); });
    }
    bool WaitForResults(size_t count) {
        return WaitFor(
            [count](const std::vector<Event>& all) { return Of(all, ASR_EVENT_RESULT).size() >= count; });
    }

    // Until the decode thread has ended by itself, as it withdraws its hint.
    bool WaitForThreadEnd() {
        std::unique_lock lock(mMutex);
        // An empty list means that no thread has started yet, and a last entry of true that one is
        // still running. Only a last entry of false shows a thread that started and ended.
        return mChanged.wait_for(lock, std::chrono::minutes(2),
                                 [&] { return !mAccelerations.empty() && !mAccelerations.back(); });
    }

    std::vector<Event> Results() const {
        std::lock_guard lock(mMutex);
        return Of(mEvents, ASR_EVENT_RESULT);
    }
    std::vector<Event> All() const {
        std::lock_guard lock(mMutex);
        return mEvents;
    }
    std::vector<bool> Accelerations() const {
        std::lock_guard lock(mMutex);
        return mAccelerations;
    }

    static std::vector<Event> Of(const std::vector<Event>& all, int type) {
        std::vector<Event> some;
        std::copy_if(all.begin(), all.end(), std::back_inserter(some),
                     [&](const Event& e) { return e.type == type; });
        return some;
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Event> mEvents;
    std::vector<bool> mAccelerations;
};

// The classes of the network: 0 for anything else, 1 for the wake phrase.
std::shared_ptr<LocalAsrEngineParams> Params(int computeType, double thres) {
    auto params = std::make_shared<LocalAsrEngineParams>();
    NevoAiConfParams& conf = params->mE2EConfParams;
    conf.mComputeType = computeType;
    conf.mInitType = 0;
    conf.mLoadAsyn = true;
    conf.mComputeAsyn = true;
    conf.mModelName = "/e2e.model";
    conf.mModelId = "e2e";
    conf.mDimension = 10;
    conf.mLastStateSize = kStateSize;
    conf.mOutDimension = 2;
    conf.mOutJudges = {{0, "", "", 0}, {1, kWake, "ke1 wa1 ke1 wa1", thres}};
    return params;
}

double Sigmoid(double x) {
    // For two classes, the softmax probability of the second is the sigmoid of the difference of
    // their scores. Scores of 0 and 2 give about 0.88.
    return 1 / (1 + std::exp(-x));
}

// Noise of `amplitude`, different for each seed.
Audio Noise(size_t samples, int amplitude, uint32_t seed) {
    Audio audio(samples);
    for (int16_t& sample : audio) {
        seed = seed * 1664525U + 1013904223U;
        // The upper 16 bits are never negative after the shift, so the remainder lies in 0 to 2 *
        // amplitude. For 300 that is 0 to 600, moved to -300 to 300. The unsigned arithmetic of
        // the seed wraps by definition, so a seed gives the same noise on each run.
        sample = static_cast<int16_t>(static_cast<int32_t>(seed >> 16U) % (2 * amplitude + 1) - amplitude);
    }
    return audio;
}

// The MFCC front end as the decoder is to configure it.
class Mfcc {
public:
    Mfcc() {
        FeatureOptions options;
        options.melBankOptions = {40, 512, 16000, 40, 7800};
        // 640 samples are the 40 ms window. The 10 in the options below is the number of
        // coefficients and has to equal mDimension in Params(), or the expected frames would not
        // line up with the decoder's.
        options.windowOptions = {"hanning", 640, 1024};
        options.dctOptions = {40, 10};
        EXPECT_TRUE(mProcessor.Init(options));
    }

    // The frame of the 40 ms window that ends with `hop`, after `previous`.
    std::vector<float> Frame(const int16_t* previous, const int16_t* hop) {
        // Zeroed at first, so that a null `previous` leaves a silent first half, as at the start
        // of a stream. Both pointers must have 320 samples behind them.
        std::vector<short> window(2 * kHopSamples, 0);
        if (previous != nullptr) {
            std::copy_n(previous, kHopSamples, window.begin());
        }
        std::copy_n(hop, kHopSamples, window.begin() + kHopSamples);
        std::vector<float> frame;
        EXPECT_TRUE(mProcessor.Compute(window, 640, frame));
        return frame;
    }

private:
    MfccProcessor mProcessor;
};

class E2EDecoderTest : public testing::Test {
protected:
    // A decoder of `channels` interleaved channels, wired as its composite wires it.
    void Make(int channels) {
        // Replaces the decoder of an earlier round, and hands the new one whichever listener
        // mEvents holds now. A loop that wants separate events therefore assigns a new Events
        // before it gets here.
        mDecoder = std::make_unique<E2EDecoder>(kDecoderId, kFirstChannel, channels);
        mDecoder->SetDataChannelNum(channels);
        mDecoder->SetVoiceDetector(std::make_shared<SilenceDetector>());
        mDecoder->SetListener(mEvents);
        ASSERT_EQ(mDecoder->InitBufferQueue(125), 0);
        mChannels = channels;
    }

    bool Init(const std::shared_ptr<LocalAsrEngineParams>& params, bool batch, int gain = 1) {
        // The batch flag and the gain are set before the post processor, the resources and the
        // initialisation. Only the result of InitDecoder() is returned, so that a test can expect
        // a refusal there, while a failure of the two steps before it is an error in any test.
        DecExtFunction ext;
        ext.mFlags[DecExtFunction::kFullReset] = batch;
        ext.mExtParam = gain;
        mDecoder->SetDecExtFunction(ext);
        EXPECT_TRUE(mDecoder->SetPostProcessor(407));
        DecoderResourceConfigs configs;
        // The model folder is mDir, and Params() names the model "/e2e.model". Tests therefore
        // write their models to mDir / "e2e.model".
        configs.SetResourcePaths("", mDir.Path(), mDir.Path(), mDir.Path());
        EXPECT_TRUE(mDecoder->LoadResource(configs, params));
        return mDecoder->InitDecoder(params);
    }

    bool Start(const std::shared_ptr<LocalAsrEngineParams>& params, bool batch, int gain = 1) {
        return Init(params, batch, gain) && mDecoder->StartDecoding();
    }

    // 20 ms of every channel at a time, as the composite writes them.
    void Write(const std::vector<Audio>& channels, size_t fromHop, size_t hops) {
        std::vector<int16_t> block;
        for (size_t hop = fromHop; hop < fromHop + hops; ++hop) {
            block.clear();
            for (const Audio& channel : channels) {
                // A block holds 320 samples of the first channel, then 320 of the next, so two
                // channels make 1280 bytes. Each channel must be at least fromHop + hops hops
                // long, as nothing pads it here.
                block.insert(block.end(), channel.begin() + hop * kHopSamples,
                             channel.begin() + (hop + 1) * kHopSamples);
            }
            const int bytes = static_cast<int>(block.size() * sizeof(int16_t));
            mDecoder->WriteAudio(reinterpret_cast<const unsigned char*>(block.data()), bytes, 0, bytes);
        }
    }

    // A write of no bytes marks the end of the input. The pointer still refers to a real byte.
    void EndInput() {
        const unsigned char nothing = 0;
        mDecoder->WriteAudio(&nothing, 0, 0, 0);
    }

    // Members are destroyed in reverse order, so the decoder goes before its listener and the
    // model folder. A model owned by a test's body goes earlier still, so such a test stops or
    // cancels the decoder itself.
    TestKit::TempDir mDir;
    std::shared_ptr<Events> mEvents = std::make_shared<Events>();
    std::unique_ptr<E2EDecoder> mDecoder;
    int mChannels = 1;
};

// ---- The double stream ----

// A recurrent network that counts its runs in its state, and gives the wake class of channel
// `target` the logit count - `bias`: the class passes Sigmoid(k - 0.5 - bias) on the run that sees
// count k.
std::unique_ptr<TestKit::StandInModel> CountingModel(const std::string& path, int channels, int target,
                                                     float bias = 0) {
    const auto k = static_cast<uint32_t>(channels);
    // Per channel the first input is 50 floats, five frames of ten coefficients, and the second is
    // the state. The outputs are two class scores and the next state. Sizes are in bytes, hence
    // the factor 4.
    return std::make_unique<TestKit::StandInModel>(
        path, std::vector<uint32_t>{k * 50 * 4, k * kStateSize * 4},
        std::vector<uint32_t>{k * 2 * 4, k * kStateSize * 4},
        [channels, target, bias](const Tensors& in, Tensors& out) {
            for (int j = 0; j < channels; ++j) {
                const float count = in[1].Data<float>()[j * kStateSize];
                out[1].Data<float>()[j * kStateSize] = count + 1;
                // A score of -100 has a sigmoid of practically zero, so the other channels do not
                // wake. A `target` of -1 equals no channel, and the model then never wakes at all.
                out[0].Data<float>()[2 * j + 1] = j == target ? count - bias : -100.0F;
            }
            return 0;
        });
}

class DoubleStreamTest : public E2EDecoderTest, public testing::WithParamInterface<int> {
protected:
    std::shared_ptr<LocalAsrEngineParams> NpuParams(double thres) const {
        auto params = Params(0, thres);
        params->mE2EConfParams.mImplementorType = GetParam();
        // Implementor 1 needs this path to get a computer, as the test with a missing library
        // shows. It is set for both kinds, so that one set-up serves them.
        params->mE2EConfParams.mLibraryPath = TestKit::ThirdNpuLibraryPath();
        return params;
    }

    // Writes chunk after chunk, no faster than the first stream runs, and waits until all are decoded.
    void WriteChunks(const TestKit::StandInModel& model, size_t chunks) {
        // All channels carry the same noise. That is enough here, because the counting model looks
        // at its state and not at the audio.
        const std::vector<Audio> channels(static_cast<size_t>(mChannels),
                                          Noise(chunks * kChunkHops * kHopSamples, 300, 1));
        for (size_t c = 0; c < chunks; ++c) {
            Write(channels, c * kChunkHops, kChunkHops);
            // A chunk of ten hops is two runs of five frames for the first stream alone. Once the
            // second stream has joined, a chunk brings four runs, so this is a lower bound and the
            // writer may get somewhat ahead of the decoder.
            ASSERT_TRUE(model.WaitForRuns(2 * (c + 1)));
        }
        EndInput();
        ASSERT_TRUE(mEvents->WaitForThreadEnd());
    }

    // The chunks at which the decoder reported a wake-up.
    std::vector<unsigned> WakeChunks() const {
        std::vector<unsigned> chunks;
        for (const Event& event : mEvents->Results()) {
            const Json::Value result = event.Json();
            for (const Json::Value& row : result["BatchResultInfo"]) {
                if (row["result_type"] == "wakeup") {
                    // Channels are reported by their absolute number. These tests let the second
                    // of two channels wake, which is kFirstChannel + 1 = 3.
                    EXPECT_EQ(row["channel"].asInt(), kFirstChannel + 1);
                    EXPECT_EQ(row["word"], kWake);
                    chunks.push_back(row["trunk_cnt_decoded"].asUInt());
                }
            }
        }
        return chunks;
    }
};

INSTANTIATE_TEST_SUITE_P(BackEnds, DoubleStreamTest, testing::Values(0, 1));

TEST_P(DoubleStreamTest, CarriesTheStateAndZeroesItEveryFourSecondsInEachStream) {
    // Two runs a chunk carry the count: the fifth run ends chunk 3, the 39th chunk 20. The count
    // never reaches 40, for each stream starts afresh every 200 hops (the second 100 hops later). A
    // wake-up starts both afresh, and in batch form the decoding goes on.
    struct Case {
        int count;
        std::vector<unsigned> chunks;
    };
    // The first run sees a count of 0, so the sixth sees 5 and is the second run of chunk 3, and
    // the fortieth sees 39 at the end of chunk 20. 200 hops are 40 runs, which see 0 to 39 and
    // never 40. Each wake-up restarts the count, hence the equal steps of 3 and 20 chunks.
    for (const Case& c : std::vector<Case>{{5, {3, 6, 9, 12}}, {39, {20, 40}}, {40, {}}}) {
        SCOPED_TRACE(c.count);
        Make(2);
        // With it the threshold is Sigmoid(1.5), about 0.82, in each case. The run before scores
        // Sigmoid(1), about 0.73, and the run itself Sigmoid(2), about 0.88. Without it,
        // Sigmoid(38.5) would round to 1 and leave nothing to tell the runs apart.
        const float bias = static_cast<float>(c.count - 2);  // keeps the threshold clear of 1
        const auto model = CountingModel(mDir / "e2e.model", 2, 1, bias);
        ASSERT_TRUE(Start(NpuParams(Sigmoid(c.count - 0.5 - bias)), true));
        WriteChunks(*model, c.count == 5 ? 12 : 42);
        mDecoder->StopDecoding();
        EXPECT_EQ(WakeChunks(), c.chunks);
        for (const Event& event : mEvents->Results()) {
            EXPECT_EQ(event.Json()["DecoderId"].asUInt(), kDecoderId);
        }
        mDecoder->ReleaseDecoder();
        mEvents = std::make_shared<Events>();
    }
}

TEST_P(DoubleStreamTest, AnswersASynchronisationPointAndStartsAfresh) {
    Make(2);
    const auto model = CountingModel(mDir / "e2e.model", 2, 1);
    ASSERT_TRUE(Start(NpuParams(Sigmoid(4.5)), true));
    // Set before any audio is written, so chunk 2 is certainly still ahead. The threshold needs a
    // count of 5, which would come in chunk 3. The fresh start after chunk 2 moves the sixth run
    // to the end of chunk 5.
    mDecoder->SetSyncChunk(2, 0);
    WriteChunks(*model, 5);
    mDecoder->StopDecoding();
    const std::vector<Event> events = mEvents->All();
    ASSERT_GE(events.size(), 3U);
    // The latest result, of chunk 2, then the signal; the wake-up comes three chunks after that.
    EXPECT_EQ(events[0].type, ASR_EVENT_RESULT);
    EXPECT_EQ(events[0].Json()["decoder_trunk_cnt_decoded"].asUInt(), 2U);
    // The fourth run has seen a count of 3, which is below the threshold of 4.5.
    EXPECT_EQ(events[0].Json()["BatchResultInfo"][1]["result_type"], "unconfident");
    EXPECT_EQ(events[1].type, ASR_EVENT_SYNC_CHUNK);
    EXPECT_EQ(events[1].text, "");
    EXPECT_EQ(WakeChunks(), std::vector<unsigned>{5});
}

TEST_P(DoubleStreamTest, ReportsTheAudioOfTheBatchTwoChunksLater) {
    Make(2);
    const auto model = CountingModel(mDir / "e2e.model", 2, 1);
    // Too high for a wake-up: the six runs of the first stream see at most 5, and Sigmoid(5) is
    // about 0.993. What comes back can then only be the report.
    auto params = NpuParams(0.9999);
    params->mE2ECloudThres = {0.0F, 0.0F};  // every chunk asks for a report
    params->mReportBlockNum = 75;
    ASSERT_TRUE(Start(params, true));
    // Different seeds and loudness, so that swapped channels would show in the comparison below.
    const std::vector<Audio> channels = {Noise(3 * kChunkHops * kHopSamples, 200, 5),
                                         Noise(3 * kChunkHops * kHopSamples, 900, 6)};
    for (size_t c = 0; c < 3; ++c) {
        Write(channels, c * kChunkHops, kChunkHops);
        ASSERT_TRUE(model->WaitForRuns(2 * (c + 1)));
    }
    ASSERT_TRUE(mEvents->WaitForResults(1));
    // Ends the decoding first, so that the number of results is final and the saved audio no
    // longer changes. Each of the three chunks asks for a report, yet one result is expected, that
    // of chunk 1.
    mDecoder->StopDecoding();
    const std::vector<Event> results = mEvents->Results();
    ASSERT_EQ(results.size(), 1U);
    // The second channel scores higher, so it alone is the report.
    const Json::Value report = results[0].Json();
    EXPECT_EQ(report["decoder_trunk_cnt_decoded"].asUInt(), 1U);
    EXPECT_EQ(report["BatchResultInfo"][0]["result_type"], "");
    EXPECT_EQ(report["BatchResultInfo"][1]["result_type"], "report");
    EXPECT_EQ(report["BatchResultInfo"][1]["report_type"], "e2e");

    // 75 buffers of both channels: the 15 that were decoded, then zeros.
    const ReportPcm pcm = mDecoder->GetReportPcm();
    // 2560 bytes are 640 samples, or 40 ms, of each of two channels. The three chunks written are
    // 30 hops, which make 15 such buffers.
    ASSERT_EQ(pcm.bytes, 75U * 2560U);
    std::vector<int16_t> expected;
    for (size_t hop = 0; hop < 3 * kChunkHops; ++hop) {
        for (const Audio& channel : channels) {
            expected.insert(expected.end(), channel.begin() + hop * kHopSamples,
                            channel.begin() + (hop + 1) * kHopSamples);
        }
    }
    // The audio is 30 * 2 * 320 = 19200 samples and the report 96000, so the last 76800 must be
    // zero.
    expected.resize(pcm.bytes / sizeof(int16_t), 0);
    std::vector<int16_t> saved(expected.size());
    std::memcpy(saved.data(), pcm.data.get(), pcm.bytes);
    EXPECT_TRUE(saved == expected);
}

TEST_P(DoubleStreamTest, EachStreamGetsTheFramesOfItsOwnWindows) {
    // Frame h of a channel is taken over hops h - 1 and h. The first stream starts with a zero half; the
    // second joins at hop 100, also with a zero half, while the first goes on over hop 99. Per chunk the
    // first stream's two runs come before the second's.
    constexpr size_t kChunks = 12;
    constexpr size_t kSecondFrom = 100;
    Make(2);
    const auto model = CountingModel(mDir / "e2e.model", 2, -1);  // never wakes
    // Before the start, as the comparison needs the inputs from the very first run on.
    model->RecordInputs();
    ASSERT_TRUE(Start(NpuParams(0.5), true));
    const std::vector<Audio> channels = {Noise(kChunks * kChunkHops * kHopSamples, 2500, 21),
                                         Noise(kChunks * kChunkHops * kHopSamples, 700, 22)};
    size_t runs = 0;
    for (size_t c = 0; c < kChunks; ++c) {
        Write(channels, c * kChunkHops, kChunkHops);
        // Chunks 0 to 9 lie before hop 100 and bring two runs each. Chunks 10 and 11 bring four
        // each, so the test ends with 28 runs. Waiting for the exact number keeps the inputs
        // complete when they are compared.
        runs += (c + 1) * kChunkHops > kSecondFrom ? 4 : 2;
        ASSERT_TRUE(model->WaitForRuns(runs));
    }
    mDecoder->StopDecoding();

    Mfcc mfcc;
    std::vector<std::vector<float>> expected;
    for (size_t c = 0; c < kChunks; ++c) {
        for (const size_t start : {size_t{0}, kSecondFrom}) {
            // The second condition skips the second stream until the chunk reaches beyond hop 100.
            // Its first piece is then hops 100 to 104 of chunk 10, listed after both pieces of the
            // first stream.
            for (size_t piece = 0; piece < 2 && (c + 1) * kChunkHops > start; ++piece) {
                std::vector<float> input(100);
                for (size_t j = 0; j < channels.size(); ++j) {
                    for (size_t i = 0; i < 5; ++i) {
                        const size_t hop = c * kChunkHops + piece * 5 + i;
                        // At hop 100 the two streams differ: the second has no previous hop and
                        // gets a zero half, while the first takes its window over hops 99 and 100.
                        const int16_t* previous =
                            hop == start ? nullptr : &channels[j][(hop - 1) * kHopSamples];
                        const auto frame = mfcc.Frame(previous, &channels[j][hop * kHopSamples]);
                        // The channels lie one after the other with 50 values each, and the frames
                        // within them with ten. Frame 2 of channel 1 starts at 70.
                        std::copy(frame.begin(), frame.end(), input.begin() + j * 50 + i * 10);
                    }
                }
                expected.push_back(input);
            }
        }
    }
    const auto inputs = model->Inputs();
    ASSERT_EQ(inputs.size(), expected.size());
    for (size_t run = 0; run < inputs.size(); ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(inputs[run][0].Get<float>(), expected[run]);
    }
}

TEST_F(E2EDecoderTest, TheGruWakesOnTheFirstHundredMillisecondsOfABatchOfOne) {
    // The first run: five frames of 40 ms windows from a zero half, the first hop silenced, and a zero
    // state.
    const TestKit::GruModel gru(kStateSize, 0.5F);
    TestKit::WriteFile(mDir / "e2e.model", gru.ToBytes());
    Audio audio = Noise(kChunkHops * kHopSamples, 3000, 9);
    Mfcc mfcc;
    Audio heard = audio;
    // Applied to a copy, since the decoder is given the unchanged audio and has to silence the
    // first hop itself.
    std::fill_n(heard.begin(), kHopSamples, 0);
    std::vector<float> frames;
    for (size_t hop = 0; hop < 5; ++hop) {
        const auto frame =
            mfcc.Frame(hop == 0 ? nullptr : &heard[(hop - 1) * kHopSamples], &heard[hop * kHopSamples]);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    std::vector<double> state(kStateSize, 0.0);
    const auto scores = gru.Run(frames, state);
    const double expected = Sigmoid(scores[1] - scores[0]);

    Make(1);
    // With a threshold of 0 any score wakes, so the test does not depend on what the GRU answers.
    // The score is then compared with the one worked out above.
    ASSERT_TRUE(Start(Params(3, 0.0), true));
    // Writes a whole chunk of 200 ms, although the expected score is that of its first half. A
    // decoder that went on to the second run before waking would report another score.
    Write({audio}, 0, kChunkHops);
    ASSERT_TRUE(mEvents->WaitForResults(1));
    mDecoder->StopDecoding();
    const Json::Value row = mEvents->Results().at(0).Json()["BatchResultInfo"][0];
    EXPECT_EQ(row["result_type"], "wakeup");
    EXPECT_EQ(row["trunk_cnt_decoded"].asUInt(), 1U);
    EXPECT_NEAR(row["score"].asDouble(), expected, 1e-4);
}

// ---- The sliding window ----

TEST_F(E2EDecoderTest, TheSlidingWindowAsksTheGruOnceAtTheEnd) {
    // Frame i comes from the window of hops i and i + 1; the first hop only primes the window. Missing
    // frames are zeros in front.
    const TestKit::GruModel gru(kStateSize, 0.5F);
    TestKit::WriteFile(mDir / "e2e.model", gru.ToBytes());
    // One hop gives no frame, so the window is all zeros. 60 hops give 59 frames behind 40 zero
    // frames. 130 give 129, of which the last 99 are kept.
    for (const size_t hops : {size_t{1}, size_t{60}, size_t{130}}) {
        SCOPED_TRACE(hops);
        const Audio audio = Noise(hops * kHopSamples, 2000, 3);
        Mfcc mfcc;
        std::vector<float> frames;
        for (size_t hop = 1; hop < hops; ++hop) {
            const auto frame =
                mfcc.Frame(hop == 1 ? nullptr : &audio[(hop - 1) * kHopSamples], &audio[hop * kHopSamples]);
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        if (frames.size() > 990) {
            // 990 values are 99 frames of ten. The oldest are dropped, as the window ends with the
            // newest audio.
            frames.erase(frames.begin(), frames.end() - 990);
        }
        frames.insert(frames.begin(), 990 - frames.size(), 0.0F);
        std::vector<double> state(kStateSize, 0.0);
        const auto scores = gru.Run(frames, state);

        Make(1);
        auto params = Params(3, 0.0);
        // Model type 0 without the batch flag selects the sliding window, which keeps no state
        // between runs. The expected score therefore starts from a zero state.
        params->mE2EConfParams.mModelType = 0;
        TestKit::LogCapture log;
        ASSERT_TRUE(Start(params, false));
        Write({audio}, 0, hops);
        EndInput();
        ASSERT_TRUE(mEvents->WaitForResults(1));
        mDecoder->StopDecoding();
        const std::vector<Event> results = mEvents->Results();
        ASSERT_EQ(results.size(), 1U);
        const Json::Value result = results[0].Json();
        EXPECT_EQ(result["result_type"], "wakeup");
        EXPECT_EQ(result["word"], kWake);
        EXPECT_EQ(result["channel"], kFirstChannel);
        EXPECT_EQ(result["trunk_cnt_decoded"].asUInt(), 0U);
        EXPECT_NEAR(result["score"].asDouble(), Sigmoid(scores[1] - scores[0]), 1e-4);
        // 100 hops give exactly 99 frames and fill the window. The message is expected from 101
        // hops on, so of the three lengths only 130 brings it.
        EXPECT_EQ(log.Contains("exceed 99"), hops > 100);
        EXPECT_EQ(mEvents->Accelerations(), (std::vector<bool>{true, false}));
        mDecoder->ReleaseDecoder();
        mEvents = std::make_shared<Events>();
    }
}

TEST_F(E2EDecoderTest, TheSlidingWindowScalesAndClampsBuffersOfAnyLength) {
    // Pieces that are not whole hops are joined; a gain of 3 clamps the loud samples.
    Audio audio = Noise(40 * kHopSamples, 16000, 4);
    // The answer is the same for any input, so the score is known to be Sigmoid(2). What the audio
    // became is checked on the recorded input instead.
    TestKit::StandInModel model(mDir / "e2e.model", {990 * 4}, {2 * 4}, [](const Tensors&, Tensors& out) {
        out[0].Set<float>({0, 2});
        return 0;
    });
    model.RecordInputs();
    Make(1);
    auto params = Params(0, 0.5);
    params->mE2EConfParams.mModelType = 0;
    ASSERT_TRUE(Start(params, false, 3));
    const auto* bytes = reinterpret_cast<const unsigned char*>(audio.data());
    const int total = static_cast<int>(audio.size() * sizeof(int16_t));
    for (int at = 0; at < total; at += 1000) {
        // 1000 bytes are 500 samples, which is no multiple of the 320 in a hop. The 25600 bytes go
        // out as 25 full pieces and one of 600, each given by its offset into the one buffer.
        mDecoder->WriteAudio(bytes, total, at, std::min(1000, total - at));
    }
    EndInput();
    ASSERT_TRUE(mEvents->WaitForResults(1));
    mDecoder->StopDecoding();
    EXPECT_NEAR(mEvents->Results().at(0).Json()["score"].asDouble(), Sigmoid(2), 1e-6);

    Audio scaled(audio.size());
    // The product is an int and cannot overflow before the clamp. A sample of 10922 becomes 32766,
    // and 10923 would be 32769 and is held at 32767.
    std::transform(audio.begin(), audio.end(), scaled.begin(),
                   [](int16_t s) { return static_cast<int16_t>(std::clamp(3 * s, -32768, 32767)); });
    Mfcc mfcc;
    // The last frame covers the last two hops, so it shows that the joined pieces kept their order
    // and their length.
    const auto last = mfcc.Frame(&scaled[38 * kHopSamples], &scaled[39 * kHopSamples]);
    const auto runs = model.Inputs();
    ASSERT_EQ(runs.size(), 1U);
    const std::vector<float> window = runs[0][0].Get<float>();
    ASSERT_EQ(window.size(), 990U);
    EXPECT_THAT(std::vector<float>(window.end() - 10, window.end()),
                testing::Pointwise(testing::FloatNear(1e-3F), last));
    // 39 frames, so 60 zero frames in front.
    EXPECT_TRUE(std::all_of(window.begin(), window.begin() + 600, [](float v) { return v == 0; }));
    EXPECT_NE(window[600], 0);
}

TEST_F(E2EDecoderTest, OnlyTheEndOfTheInputGivesTheSlidingWindowsResult) {
    // `end` acts between the audio and the end of the input. A null `type` means that no result
    // may come.
    struct Case {
        const char* name;
        int computeType;
        std::function<void(E2EDecoder&)> end;
        const char* type;
    };
    const TestKit::StandInModel model(mDir / "e2e.model", {990 * 4}, {2 * 4},
                                      [](const Tensors&, Tensors& out) {
                                          out[0].Set<float>({0, 2});
                                          return 0;
                                      });
    const std::vector<Case> cases = {
        {"end of input", 0, [](E2EDecoder&) {}, "wakeup"},
        {"stop", 0, [](E2EDecoder& d) { d.StopDecoding(); }, nullptr},
        {"cancel", 0, [](E2EDecoder& d) { d.CancelDecoding(); }, nullptr},
        {"no computer", 1, [](E2EDecoder&) {}, "no_speech"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1);
        auto params = Params(c.computeType, 0.5);
        params->mE2EConfParams.mModelType = 0;
        ASSERT_TRUE(Start(params, false));
        Write({Noise(20 * kHopSamples, 500, 2)}, 0, 20);
        c.end(*mDecoder);
        // Sent in every case, also after a stop or a cancel, where it must not bring a late
        // result.
        EndInput();
        if (c.type != nullptr) {
            ASSERT_TRUE(mEvents->WaitForResults(1));
        }
        // Ends the decoding before the results are counted, so that an expected count of 0 is
        // final.
        mDecoder->StopDecoding();
        const std::vector<Event> results = mEvents->Results();
        ASSERT_EQ(results.size(), c.type != nullptr ? 1U : 0U);
        if (c.type != nullptr) {
            const Json::Value result = results[0].Json();
            EXPECT_EQ(result["result_type"], c.type);
            EXPECT_EQ(result["channel"], kFirstChannel);
        }
        mDecoder->ReleaseDecoder();
        mEvents = std::make_shared<Events>();
    }
}

// ---- Set-up and its failures ----

TEST_F(E2EDecoderTest, RefusesSettingsThatItsBuffersCannotHold) {
    struct Case {
        const char* name;
        std::function<void(LocalAsrEngineParams&)> edit;
        bool batch;
        const char* log;
    };
    // Each edit breaks one setting, and the log text tells which check refused it. With two
    // classes the valid row indexes are 0 and 1, so an index of 2 is just beyond them. The 300 ms
    // asked for end up as the 280 ms in the case's name.
    const std::vector<Case> cases = {
        {"40 coefficients in the double stream",
         [](LocalAsrEngineParams& p) { p.mE2EConfParams.mDimension = 40; }, true,
         "e2e dimension 40 is invalid for double stream"},
        {"a chunk of 280 ms", [](LocalAsrEngineParams& p) { p.chunk_length_ms_ = 300; }, true,
         "is invalid for double stream"},
        {"a chunk of 280 ms with another model",
         [](LocalAsrEngineParams& p) {
             p.chunk_length_ms_ = 300;
             p.mE2EConfParams.mModelType = 1;
         },
         false, "is invalid for double stream"},
        {"no class", [](LocalAsrEngineParams& p) { p.mE2EConfParams.mOutDimension = 0; }, true,
         "init post processor fail"},
        {"a row beyond the classes",
         [](LocalAsrEngineParams& p) { p.mE2EConfParams.mOutJudges[1].index = 2; }, false,
         "init post processor fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestKit::LogCapture log;
        Make(2);
        // Without a computer no model file is needed, so a refusal comes from the settings alone.
        auto params = Params(1, 0.5);
        c.edit(*params);
        EXPECT_FALSE(Init(params, c.batch));
        EXPECT_TRUE(log.Contains(c.log));
        EXPECT_FALSE(mDecoder->StartDecoding());
        EXPECT_TRUE(log.Contains("E2EDecoder is not inited"));
    }
    // The same decoder starts once the settings are sound.
    auto params = Params(1, 0.5);
    // Uses the decoder that the last case left behind, to show that a refused initialisation does
    // not spoil a later one.
    ASSERT_TRUE(Start(params, true));
    mDecoder->StopDecoding();
}

TEST_F(E2EDecoderTest, AComputerThatCannotStartHandsItsPoolSlotBack) {
    // Every chunk tries again to make the computer. Forty failures pass the 30 computers of the
    // process, so each must give its slot back.
    TestKit::LogCapture log;
    Make(1);
    auto params = Params(0, 0.5);
    params->mE2EConfParams.mModelType = 1;  // the double stream, ending with the input
    params->mE2EConfParams.mImplementorType = 1;
    params->mE2EConfParams.mLibraryPath = mDir / "missing.so";
    const Audio audio = Noise(20 * kChunkHops * kHopSamples, 300, 7);
    for (int round = 0; round < 2; ++round) {
        // The start succeeds even without the library, because the computer is made later, while
        // chunks are decoded. The failure shows only in the log and in the "no_speech" result.
        ASSERT_TRUE(Start(params, false));
        Write({audio}, 0, 20 * kChunkHops);
        EndInput();
        ASSERT_TRUE(mEvents->WaitForResults(1));
        mDecoder->StopDecoding();
        EXPECT_EQ(mEvents->Results().at(0).Json()["result_type"], "no_speech");
        mDecoder->ReleaseDecoder();
        mEvents = std::make_shared<Events>();
        // The decoder is kept over both rounds and only its listener changes, so each round counts
        // its own results from zero.
        mDecoder->SetListener(mEvents);
    }
    EXPECT_TRUE(log.Contains("recreate nnet computer fail"));
    // The pool's own message would appear if failed computers kept their slots, as 40 attempts are
    // more than 30.
    EXPECT_FALSE(log.Contains("computer size exceed max size"));

    // A good library afterwards gets a computer.
    const auto model = CountingModel(mDir / "e2e.model", 1, 0);
    params->mE2EConfParams.mLibraryPath = TestKit::ThirdNpuLibraryPath();
    ASSERT_TRUE(Start(params, true));
    Write({audio}, 0, kChunkHops);
    // The model counts runs, so two of them prove that a computer was made and used.
    EXPECT_TRUE(model->WaitForRuns(2));
    mDecoder->CancelDecoding();
}

TEST_F(E2EDecoderTest, StartsStopsCancelsAndReleasesInAnyOrder) {
    const auto model = CountingModel(mDir / "e2e.model", 1, 0);
    Make(1);
    auto params = Params(0, 0.99);
    params->mE2EConfParams.mImplementorType = 1;
    params->mE2EConfParams.mLibraryPath = TestKit::ThirdNpuLibraryPath();
    const Audio audio = Noise(kChunkHops * kHopSamples, 300, 8);
    for (int round = 0; round < 3; ++round) {
        // In the first round nothing has started yet, and in later rounds the decoder has just
        // been released. Stopping and cancelling must do no harm in either state.
        mDecoder->StopDecoding();
        mDecoder->CancelDecoding();
        ASSERT_TRUE(Start(params, true));
        // A second initialisation ends the thread of the first.
        ASSERT_TRUE(mDecoder->InitDecoder(params) && mDecoder->StartDecoding());
        Write({audio}, 0, kChunkHops);
        mDecoder->CancelDecoding();
        mDecoder->CancelDecoding();
        // Starts again right after a double cancel, and in the middle round without the batch
        // form, so that both forms go through the sequence.
        ASSERT_TRUE(Start(params, round != 1));
        mDecoder->StopDecoding();
        mDecoder->ReleaseDecoder();
        mDecoder->ReleaseDecoder();
    }
    // Every thread that started withdrew its hint.
    const std::vector<bool> hints = mEvents->Accelerations();
    // One listener collects the hints of all three rounds. A thread that was replaced, cancelled
    // or stopped without withdrawing its hint would leave one true too many.
    EXPECT_EQ(std::count(hints.begin(), hints.end(), true), std::count(hints.begin(), hints.end(), false));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
