/*
 * Runs the whole streaming decoder on synthetic tones and checks which channels wake, and when. A
 * test writes PCM through the fixture's helpers, a scripted encoder turns the filter-bank frames
 * of each chunk into unit probabilities, and the decoder reports JSON results to a listener that
 * the test waits on. Results arrive while the test is still writing, so the listener is locked and
 * the encoder's switches are atomic. Each run follows the same order: set the parameters, start,
 * write audio, finish, and only then read the results.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include <gmock/gmock.h>
#include <json/json.h>

#include "conformer/ConformerScoreMatcher.h"
#include "conformer/StreamConformerDecoder.h"
#include "decoder/PostProcessor.h"
#include "decoder/SilenceDetector.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/StandInModel.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Tensors;

constexpr int kChannels = 2;
constexpr uint32_t kBins = 80;    // filter-bank values per frame
constexpr uint32_t kWindow = 23;  // W with the default options
// A window of 23 frames gives ((23 - 1) / 2 - 1) / 2 = 5 output frames.
constexpr uint32_t kOutFrames = 5;
constexpr uint32_t kUnits = 3;  // blank, ke1, wa1
constexpr uint32_t kCache = 4;  // floats per channel of the one cache
// 25 cached positions plus the 23 frames of the window.
constexpr uint32_t kIndexLength = 48;
constexpr int kSampleRate = 16000;
constexpr int kBlockSamples = 320;  // 20 ms of one channel in every buffer

// Collects the decoder's results; a wait gives up after two minutes.
class Results : public AsrDecoderListener {
public:
    void Notify(int type, int /*first*/, int /*second*/, std::string text) override {
        std::lock_guard lock(mMutex);
        mTypes.push_back(type);
        if (type == ASR_EVENT_RESULT) {
            Json::Value json;
            std::istringstream(text) >> json;
            mResults.push_back(json);
        }
        mChanged.notify_all();
    }
    // Acceleration going off is taken as the sign that the decoder has worked through its input;
    // going on again would take the sign back.
    void SetAcceleration(bool on) override {
        std::lock_guard lock(mMutex);
        mDone = !on;
        mChanged.notify_all();
    }
    bool WaitDone() {
        std::unique_lock lock(mMutex);
        // On a timeout wait_for returns the predicate's last value, so a decoder that hangs gives
        // false here instead of blocking the test run.
        return mChanged.wait_for(lock, std::chrono::minutes(2), [&] { return mDone; });
    }
    bool WaitForWakeups(size_t count) {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::minutes(2), [&] { return Wakeups().size() >= count; });
    }
    // The channels that woke, one entry per wake-up.
    std::vector<int> Wakeups() const {
        std::vector<int> channels;
        for (const Json::Value& result : mResults) {
            for (const Json::Value& channel : result["BatchResultInfo"]) {
                if (channel["result_type"].asString() == "wakeup") {
                    channels.push_back(channel["channel"].asInt());
                }
            }
        }
        return channels;
    }
    // The chunk count of the last result.
    unsigned LastChunk() {
        std::lock_guard lock(mMutex);
        // 0 stands for "no result yet".
        return mResults.empty() ? 0 : mResults.back()["decoder_trunk_cnt_decoded"].asUInt();
    }
    std::vector<int> WakeupsNow() {
        std::lock_guard lock(mMutex);
        return Wakeups();
    }
    bool WaitForEvent(int type) {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::minutes(2), [&] {
            return std::find(mTypes.begin(), mTypes.end(), type) != mTypes.end();
        });
    }
    // The event types in order, and the result type of channel 0 for each result.
    std::vector<int> Types() {
        std::lock_guard lock(mMutex);
        return mTypes;
    }
    std::vector<std::string> FirstChannelTypes() {
        std::lock_guard lock(mMutex);
        std::vector<std::string> types;
        for (const Json::Value& result : mResults) {
            types.push_back(result["BatchResultInfo"][0]["result_type"].asString());
        }
        return types;
    }
    // Result types of a channel that name a wake-up of any kind.
    size_t ShortWordWakeups(int channel) {
        std::lock_guard lock(mMutex);
        size_t count = 0;
        for (const Json::Value& result : mResults) {
            // Only the exact type "short_words_wakeup" counts. An intercepted or unconfident
            // result for the channel adds nothing.
            count +=
                result["BatchResultInfo"][channel]["result_type"].asString() == "short_words_wakeup" ? 1 : 0;
        }
        return count;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Json::Value> mResults;
    std::vector<int> mTypes;
    bool mDone = false;
};

// Accepts any resource and leaves the text it is handed unchanged, so the decoder can be set up
// without real post-processing data.
class NoPostProcessing : public PostProcessor {
public:
    bool InitProcessor(std::shared_ptr<KaldiDecoderResource>,
                       std::shared_ptr<LocalAsrEngineParams>) override {
        return true;
    }
    void PostProcess(const PostProcessInfo&, std::string&) override {}
};

// The wiring a composite gives its child.
class WiredDecoder : public StreamConformerDecoder {
public:
    WiredDecoder() : StreamConformerDecoder(7, 0, kChannels, 640) {
        SetDataChannelNum(kChannels);
        SetVoiceDetector(std::make_shared<SilenceDetector>());
        // `results` is declared below but already exists here, because default member initialisers
        // run before the constructor body.
        SetListener(results);
        InitBufferQueue(125);
        mPostProcessor = std::make_shared<NoPostProcessing>();
    }
    std::shared_ptr<Results> results = std::make_shared<Results>();
};

// A stand-in encoder: output frame m of a channel reads input frame 4m + 3. A frame with no energy is
// blank; otherwise a low tone is "ke1" and a high one "wa1", with the probability the test sets.
class StreamConformerDecoderTest : public testing::Test {
protected:
    // The byte sizes here must agree with those in MakeParams, because one set shapes the encoder
    // and the other tells the decoder what to expect. Chunk: 2 x 23 x 80 x 4 = 14720 bytes;
    // log-probabilities: 2 x 5 x 3 x 4 = 120.
    void SetUp() override {
        const uint32_t chunkBytes = kChannels * kWindow * kBins * 4;
        const uint32_t cacheBytes = kChannels * kCache * 4;
        const uint32_t logpBytes = kChannels * kOutFrames * kUnits * 4;
        model = std::make_unique<TestKit::StandInModel>(
            dir / "conformer.om", std::vector<uint32_t>{chunkBytes, kChannels * kIndexLength * 4, cacheBytes},
            std::vector<uint32_t>{logpBytes, cacheBytes}, [this](const Tensors& in, Tensors& out) {
                if (fail) {
                    return -1;
                }
                const float* chunk = in[0].Data<float>();
                float* logp = out[0].Data<float>();
                const float p = probability;
                for (uint32_t c = 0; c < kChannels; ++c) {
                    for (uint32_t m = 0; m < kOutFrames; ++m) {
                        // Channels lie one after the other, each 23 frames long. For m = 0 to 4
                        // this reads frames 3, 7, 11, 15 and 19. The next chunk starts 20 frames
                        // on, so its first read is frame 23 of the stream: the step of 4 goes on
                        // across chunks with no frame skipped or read twice.
                        const float* frame = chunk + (c * kWindow + 4 * m + 3) * kBins;
                        const float* peak = std::max_element(frame, frame + kBins);
                        float* unit = logp + (c * kOutFrames + m) * kUnits;
                        const bool voiced = *peak > 5.0F;
                        // The loudest bin decides the unit: the lower half of the 80 bins means
                        // "ke1", the upper half "wa1". The 500 Hz and 3000 Hz tones of Phrase have
                        // to land on different sides of bin 40.
                        const uint32_t spoken = peak - frame < 40 ? 1 : 2;
                        for (uint32_t u = 0; u < kUnits; ++u) {
                            // The three values add up to 1 in each case. A voiced frame with p =
                            // 0.95 leaves 0.04 for blank and 0.01 for the other unit; with p = 0.3
                            // blank gets 0.69 and is the likeliest. p must stay below 0.99, or the
                            // logarithm for blank is no longer finite.
                            const float prob = !voiced       ? (u == 0 ? 0.98F : 0.01F)
                                               : u == spoken ? p
                                               : u == 0      ? 0.99F - p
                                                             : 0.01F;
                            unit[u] = std::log(prob);
                        }
                    }
                }
                // The encoder keeps no history: each frame is judged alone, so a result can depend
                // on earlier chunks only through the decoder's own state.
                out[1].Set<float>(std::vector<float>(kChannels * kCache, 0.0F));
                return 0;
            });

        auto table = std::make_shared<fst::SymbolTable>();
        // AddSymbol numbers the units 0, 1, 2 in this order, which must match the columns the
        // encoder writes: blank first, then "ke1" and "wa1".
        for (const char* unit : {"<blank>", "ke1", "wa1"}) {
            table->AddSymbol(unit);
        }
        DecoderResourceConfigs configs;
        resource = std::make_shared<ConformerDecoderResource>(configs);
        resource->mSymbolTable = table;
        // The phrase has four syllables, the "ke1 wa1 ke1 wa1" that Phrase plays.
        resource->mWordsToText = {{kDefaultWakeupKey, "柯瓦柯瓦"}};
        resource->mWordsToId = {{kDefaultWakeupKey, 0}};

        params = MakeParams();
        configs.mResFolder = dir.Path();
        configs.mFstFolder = dir.Path();
        configs.mDataFolder = dir.Path();
        resourceConfigs = configs;
    }

    // The settings of a two-channel recognition with the default phrase.
    std::shared_ptr<LocalAsrEngineParams> MakeParams() const {
        const uint32_t chunkBytes = kChannels * kWindow * kBins * 4;
        const uint32_t cacheBytes = kChannels * kCache * 4;
        const uint32_t logpBytes = kChannels * kOutFrames * kUnits * 4;
        auto fresh = std::make_shared<LocalAsrEngineParams>();
        fresh->chunk_length_ms_ = 200;
        StreamConformerConfig& config = fresh->mStreamConformerConfig;
        config.mDecoderParms.channelCount = kChannels;
        config.mDecoderParms.listedWordCount = 1;
        // A trained encoder names a unit some frames after the sound, which the energy window's offset
        // makes up for; the stand-in names it at once, so its window must not look back.
        config.mDecoderParms.energyFrameOffset = 0;
        // Lists the chunk alone; the cache has its own list below, and the index input of the
        // encoder appears in neither.
        config.mInputSizes = {chunkBytes};
        config.mOutputSizes = {logpBytes};
        config.mCacheSizes = {cacheBytes};
        // Five rows are needed: InitDecoder refuses four. The probability 0.95 clears the 0.5
        // limit and 0.3 does not.
        config.mCtcWordsThres.assign(5, std::vector<float>(7, 0.5F));
        config.mCtcWordsEnergyThres.assign(5, std::vector<float>(7, 15.0F));
        // The same file name as the model that SetUp writes to the temporary folder, which
        // resourceConfigs points to.
        config.mNnetParams.mModelName = "conformer.om";
        config.mNnetParams.mModelId = "conformer";
        config.mNnetParams.mInitType = 1;
        config.mNnetParams.mComputeAsyn = true;
        return fresh;
    }

    // The resource has to be handed over before InitDecoder, which fails without one. The ASSERT
    // macros return without a value, so helpers that use them must be void.
    void Start(WiredDecoder& decoder) {
        DecExtFunction ext;  // the decoder may end with its input
        decoder.SetDecExtFunction(ext);
        decoder.SetLoadResource(resource, resourceConfigs);
        ASSERT_TRUE(decoder.InitDecoder(params));
        ASSERT_TRUE(decoder.StartDecoding());
    }

    // Milliseconds of a tone on one channel, silence on the other; 20 ms steps.
    void Tone(WiredDecoder& decoder, int channel, double hz, int ms, double amplitude = 8000) {
        // Samples are not interleaved: channel 0 fills the first 320 and channel 1 the next 320,
        // which makes 1280 bytes per write.
        std::vector<short> buffer(kChannels * kBlockSamples);
        // 200 ms are 3200 samples, or 10 buffers. A length that is not a multiple of 20 ms is
        // rounded up to a whole buffer, and 0 ms writes nothing.
        for (int at = 0; at < ms * kSampleRate / 1000; at += kBlockSamples) {
            std::fill(buffer.begin(), buffer.end(), 0);
            for (int i = 0; i < kBlockSamples; ++i) {
                buffer[channel * kBlockSamples + i] =
                    static_cast<short>(amplitude * std::sin(2 * M_PI * hz * (at + i) / kSampleRate));
            }
            decoder.WriteAudio(reinterpret_cast<const unsigned char*>(buffer.data()),
                               static_cast<int>(buffer.size() * 2), 0, static_cast<int>(buffer.size() * 2));
        }
    }
    void Silence(WiredDecoder& decoder, int ms) { Tone(decoder, 0, 0, ms, 0); }

    // "ke1 wa1 ke1 wa1", each 200 ms with `gapMs` between.
    void Phrase(WiredDecoder& decoder, int channel, double amplitude = 8000, int gapMs = 100) {
        for (int i = 0; i < 4; ++i) {
            Tone(decoder, channel, i % 2 == 0 ? 500 : 3000, 200, amplitude);
            Silence(decoder, gapMs);
        }
    }

    // The one-byte write with a zero last argument ends the input. The wait comes before the stop
    // so that the results still due for the tail are in the listener when the test reads them.
    void Finish(WiredDecoder& decoder) {
        const unsigned char end = 0;
        decoder.WriteAudio(&end, 1, 0, 0);
        ASSERT_TRUE(decoder.results->WaitDone());
        decoder.StopDecoding();
        decoder.ReleaseDecoder();
    }

    TestKit::TempDir dir;
    std::atomic<bool> fail{false};
    std::atomic<float> probability{0.95F};
    std::shared_ptr<ConformerDecoderResource> resource;
    DecoderResourceConfigs resourceConfigs;
    std::shared_ptr<LocalAsrEngineParams> params;
    std::unique_ptr<TestKit::StandInModel> model;
};

TEST_F(StreamConformerDecoderTest, DefaultPhraseOnSecondChannelWakesOnceWithThatChannel) {
    WiredDecoder decoder;
    Start(decoder);
    Silence(decoder, 300);
    Phrase(decoder, 1);
    Silence(decoder, 600);
    Finish(decoder);
    // Names the channel as well as the count: a second wake-up, or one on the silent channel,
    // would change the list.
    EXPECT_THAT(decoder.results->WakeupsNow(), testing::ElementsAre(1));
}

TEST_F(StreamConformerDecoderTest, WeakOrSlowPhrasesDoNotWake) {
    struct Case {
        const char* name;
        float probability;
        double amplitude;
        int gapMs;
        // One output frame covers 40 ms (a chunk moves on by 200 ms and gives 5). With 400 ms gaps
        // the last unit begins 3 x 600 = 1800 ms after the first, which is 45 frames: within 75,
        // beyond 40.
        int32_t spanLimit;  // output frames
        bool wakes;
    };
    // 400 ms gaps spread the four units over 45 output frames, 500 ms gaps over 55.
    for (const Case& c : {Case{"300 ms gaps, within the span", 0.95F, 8000, 300, 75, true},
                          Case{"400 ms gaps, within the span", 0.95F, 8000, 400, 75, true},
                          Case{"500 ms gaps, within the span", 0.95F, 8000, 500, 75, true},
                          Case{"too long a span", 0.95F, 8000, 400, 40, false},
                          Case{"low probability", 0.3F, 8000, 100, 75, false},
                          Case{"low energy", 0.95F, 60, 100, 75, false}}) {
        SCOPED_TRACE(c.name);
        probability = c.probability;
        // Must be set before Start, which passes the parameters to InitDecoder. Each case gets a
        // new decoder, so no units are left over from the case before.
        params->mStreamConformerConfig.mDecoderParms.defaultTimeInterval = c.spanLimit;
        WiredDecoder decoder;
        Start(decoder);
        Silence(decoder, 300);
        Phrase(decoder, 1, c.amplitude, c.gapMs);
        Silence(decoder, 400);
        Finish(decoder);
        EXPECT_EQ(decoder.results->WakeupsNow().size(), c.wakes ? 1U : 0U);
    }
}

TEST_F(StreamConformerDecoderTest, FailingInferencesAfterWakeupGiveNoSecondOne) {
    WiredDecoder decoder;
    Start(decoder);
    Silence(decoder, 300);
    Phrase(decoder, 0);
    Silence(decoder, 600);
    // The phrase must be fully decoded before the encoder starts to fail; otherwise the first
    // wake-up could be lost and the test would check nothing.
    ASSERT_TRUE(decoder.results->WaitForWakeups(1));
    fail = true;
    // Several chunks now fail in a row. If the scores of the last good run were searched again for
    // them, a second entry would appear in the list.
    Silence(decoder, 1000);
    Finish(decoder);
    EXPECT_THAT(decoder.results->WakeupsNow(), testing::ElementsAre(0));
}

TEST_F(StreamConformerDecoderTest, PhraseAcrossThePipelineSwapWakesOnce) {
    // The back-trace pipeline starts clean with chunk 6 and takes over at chunk 11, which ends at
    // 2250 ms; the phrase runs from 1300 to 2500 ms.
    params->mStreamConformerConfig.mDecoderParms.chunkLimit = 10;
    // 11 - 5 = 6. Chunk n ends at 200n + 50 ms, so chunk 6 ends at 1250 ms, before the phrase
    // starts, and the back-trace pipeline hears all of it. The fourth unit, from 2200 to 2400 ms,
    // lies across the swap at 2250 ms.
    params->mStreamConformerConfig.mDecoderParms.backTraceLead = 5;
    const TestKit::LogCapture log;
    WiredDecoder decoder;
    Start(decoder);
    Silence(decoder, 1300);
    Phrase(decoder, 1);
    Silence(decoder, 600);
    Finish(decoder);
    EXPECT_THAT(decoder.results->WakeupsNow(), testing::ElementsAre(1));
    // Shows that the swap really took place; without this the test would also pass if one pipeline
    // had heard the whole phrase.
    EXPECT_TRUE(log.Contains("reset backtrace chunk cmpl, decode chunk cnt: 11,"));
}

TEST_F(StreamConformerDecoderTest, PhraseEndingInTheShortLastChunkWakes) {
    // 1440 ms give six chunks and 22 frames; the last unit begins after what the sixth chunk reads.
    WiredDecoder decoder;
    // 340 + 4 x 200 + 3 x 100 = 1440 ms. The last unit starts at 1240 ms and the sixth chunk ends
    // at 1250 ms. Six steps of 20 frames use 120, and the 22 left are one short of a window.
    Start(decoder);
    Silence(decoder, 340);
    for (int i = 0; i < 4; ++i) {
        Tone(decoder, 1, i % 2 == 0 ? 500 : 3000, 200);
        // No gap after the last unit: the input ends with the tone itself.
        Silence(decoder, i < 3 ? 100 : 0);
    }
    Finish(decoder);
    EXPECT_THAT(decoder.results->WakeupsNow(), testing::ElementsAre(1));
    // A seventh chunk proves that the 22 frames were decoded and not thrown away at the end of the
    // input.
    EXPECT_EQ(decoder.results->LastChunk(), 7U);
}

TEST_F(StreamConformerDecoderTest, InitRefusesSettingsItCannotDecodeWith) {
    struct Case {
        const char* name;
        // Makes one setting unusable and leaves the others as MakeParams gives them, so a refusal
        // can be put down to that setting alone.
        std::function<void(StreamConformerConfig&)> change;
        const char* log = "stream conformer decoder params is invalid";
    };
    const std::vector<Case> cases{
        {"channel count", [](StreamConformerConfig& c) { c.mDecoderParms.channelCount = 1; }},
        {"no chunk limit", [](StreamConformerConfig& c) { c.mDecoderParms.chunkLimit = 0; }},
        {"lead above limit", [](StreamConformerConfig& c) { c.mDecoderParms.backTraceLead = 200; }},
        {"no listed words", [](StreamConformerConfig& c) { c.mDecoderParms.listedWordCount = 0; }},
        {"search type", [](StreamConformerConfig& c) { c.mDecoderParms.searchType = 2; }},
        {"too few threshold rows", [](StreamConformerConfig& c) { c.mCtcWordsThres.resize(4); }},
        {"no chunk frames", [](StreamConformerConfig& c) { c.mDecoderParms.chunkFrames = 0; }},
        {"no subsampling", [](StreamConformerConfig& c) { c.mDecoderParms.subsamplingFactor = 0; }},
        {"prefix beam 0", [](StreamConformerConfig& c) { c.mCtcPrefixDecodeParams.beam = 0; }},
        {"no input sizes", [](StreamConformerConfig& c) { c.mInputSizes.clear(); },
         "check stream conformer config failed"},
        // The log-probabilities would be carried as the first cache.
        {"no output sizes", [](StreamConformerConfig& c) { c.mOutputSizes.clear(); },
         "check stream conformer config failed"},
        // The encoder would run every chunk without its history.
        {"no cache sizes", [](StreamConformerConfig& c) { c.mCacheSizes.clear(); }, "cache is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = MakeParams();
        c.change(changed->mStreamConformerConfig);
        WiredDecoder decoder;
        decoder.SetLoadResource(resource, resourceConfigs);
        // One capture per case, so a message left by an earlier case cannot satisfy the check.
        const TestKit::LogCapture log;
        EXPECT_FALSE(decoder.InitDecoder(changed));
        EXPECT_TRUE(log.Contains(c.log));
        // A refused decoder must stay refused: starting it may not run with half of its settings.
        EXPECT_FALSE(decoder.StartDecoding());
    }
    // n-best is the WFST search's: the prefix search ignores it.
    auto nbest = MakeParams();
    nbest->mStreamConformerConfig.mCtcWfstDecodeParams.nbest = 0.0F;
    WiredDecoder decoder;
    decoder.SetLoadResource(resource, resourceConfigs);
    EXPECT_TRUE(decoder.InitDecoder(nbest));
    // The same settings object, now with the WFST search selected: the n-best of 0 that was
    // accepted above is refused.
    nbest->mStreamConformerConfig.mDecoderParms.searchType = 1;
    WiredDecoder wfst;
    wfst.SetLoadResource(resource, resourceConfigs);
    EXPECT_FALSE(wfst.InitDecoder(nbest));
    // `params` is valid here, so the failure comes from the resource that was not handed over.
    WiredDecoder noResource;
    const TestKit::LogCapture log;
    EXPECT_FALSE(noResource.InitDecoder(params));
    EXPECT_TRUE(log.Contains("conformer resource null"));
    EXPECT_TRUE(log.Contains("CreateBeamSearch allocate failed"));
}

// A sibling of type 4 that woke while a short word is pending is held back, and the pending word still
// wakes; any other sibling gets the last result, and the pipelines start again.
TEST_F(StreamConformerDecoderTest, SynchronisationPointWhileAShortWordIsPending) {
    StreamConformerConfig& config = params->mStreamConformerConfig;
    config.mShortWordsEnable = true;
    ShortWordsWakeupConfig& words = config.mShortWordsWakeupConfig;
    words.mShortWordsParams.enable = true;
    words.mShortWordsParams.interceptEnable = true;
    // The short word is the first half of the default phrase: one "ke1" followed by one "wa1".
    words.mShortWordsMapCfg = {{"柯瓦", {"(ke1)^(wa1)"}}};
    words.mWakeupThres = {0.5F, 0.5F, 0.5F, 0.5F};
    words.mEnergyThres = {15.0F, 15.0F, 15.0F, 15.0F};
    words.mEnergyCalcParams.assign(3, {0, 2, 2, 3});
    struct Case {
        // The type of the sibling that asks for the synchronisation point.
        unsigned requester;
        const char* answer;  // of channel 0
        size_t shortWordWakeups;
    };
    for (const Case& c : {Case{4, "intercep_e2e_wakeup", 1}, Case{0, "unconfident", 0}}) {
        SCOPED_TRACE(c.requester);
        WiredDecoder decoder;
        Start(decoder);
        // 柯瓦 from 300 to 700 ms on channel 1: entered with chunk 3, which ends at 650 ms, and judged
        // with chunk 5.
        Silence(decoder, 300);
        Tone(decoder, 1, 500, 200);
        Tone(decoder, 1, 3000, 200);
        // 700 ms have been written, and chunk 4 would need 850. After the third run the decoder
        // has nothing more to decode, so the request meets it with the short word entered but not
        // yet judged.
        ASSERT_TRUE(model->WaitForRuns(3));
        decoder.SetSyncChunk(3, c.requester);
        // 720 ms in total, still short of chunk 4: the point is handled before any further chunk
        // is decoded.
        Silence(decoder, 20);
        ASSERT_TRUE(decoder.results->WaitForEvent(ASR_EVENT_SYNC_CHUNK));
        // Brings the input to 1320 ms, past the end of chunk 5 at 1050 ms, where a word that is
        // still pending gets judged.
        Silence(decoder, 600);
        Finish(decoder);
        const std::vector<int> types = decoder.results->Types();
        const auto sync = std::find(types.begin(), types.end(), ASR_EVENT_SYNC_CHUNK);
        // Keeps `sync - 1` below inside the list.
        ASSERT_NE(sync, types.begin());
        // The answer has to come directly before the synchronisation event, so that a listener has
        // the result in hand when the event arrives.
        EXPECT_EQ(*(sync - 1), ASR_EVENT_RESULT);
        EXPECT_EQ(decoder.results->FirstChannelTypes().front(), c.answer);
        EXPECT_EQ(decoder.results->ShortWordWakeups(1), c.shortWordWakeups);
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
