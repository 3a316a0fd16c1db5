/*
 * Exercises the machinery around a decoder by way of CountingDecoder, whose decoding merely adds
 * up buffer lengths. Audio enters through WriteAudio, the decoding thread takes it out as buffers,
 * and DecoderEvents records the notifications for the test to wait on. A recognition needs
 * InitBufferQueue, InitDecoder and StartDecoding in that order, and ends with the input, a stop, a
 * cancel or an exception on the thread. The last test checks SilenceDetector directly, without a
 * decoder.
 */
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include <murmel/EngineTypes.h>

#include "DecoderKit.h"
#include "config/LocalAsrEngineParams.h"
#include "decoder/SilenceDetector.h"
#include "decoder/ThreadedDecoder.h"
#include "kaldi_ext/nnet2/DecodableNnet2Online.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::LogCapture;
using Utils::SampleBuffer;

// Counts the bytes it is given, and reports them as its result unless cancelled.
class CountingDecoder : public ThreadedDecoder {
public:
    // The body runs after the default member initialisers, so events and processor already exist
    // here although they are declared at the end of the class.
    CountingDecoder() : ThreadedDecoder("CountingDecoder", 7, 2, 1, kDefaultBufferSize) {
        SetVoiceDetector(std::make_shared<SilenceDetector>());
        SetListener(events);
        mPostProcessor = processor;
    }
    // Released here and not left to a base destructor, because the thread uses members of this
    // class, which are gone by the time a base destructor runs.
    ~CountingDecoder() override { ReleaseRecognition(); }

    void SetDecExtFunction(const DecExtFunction& ext) override { mDecodeMode = ext.mDecodeMode; }
    bool StartDecoding() override { return StartDecodeThread(); }
    void ReleaseDecoder() override { ReleaseRecognition(); }

    void DecodeThreadMain() override {
        // Turns acceleration on for the life of the thread function and off when it is left, which
        // gives the pair true, false that a test expects from one recognition.
        AccelerationHint hint(*mListener);
        // An empty lease ends the loop, be it for the end of the input, a stop or a cancel.
        while (BufferLease buffer = NextSampleBuffer({mAutoQuit})) {
            // Checked before the buffer is counted: with 0 the first buffer already fails and
            // bytes stays 0, while a negative value turns the failure off.
            if (throwAfter >= 0 && bytes >= throwAfter) {
                throwFailure();
            }
            bytes += buffer->mLength;
        }
        // A stop still reports the bytes counted so far; a cancel reports nothing.
        if (!mToCancel) {
            Notify(ASR_EVENT_RESULT, std::to_string(bytes));
        }
    }

    // The argument counts bytes, not samples: 1280 fills one buffer of a single channel, or 640
    // samples.
    void WriteSamples(size_t bytesToWrite) {
        const std::vector<unsigned char> audio(bytesToWrite, 1);
        WriteAudio(audio.data(), static_cast<int>(audio.size()), 0, static_cast<int>(audio.size()));
    }

    using AsrDecoder::DropDataAndChaseUp;
    using AsrDecoder::GetSelfDefWakeupWords;
    using AsrDecoder::IsDecodingDelayed;
    using AsrDecoder::TakeSyncChunk;
    uint32_t ChunkBytes() const { return mChunkBytes; }
    uint32_t ChunkSamples() const { return mChunkSamples; }
    bool HasEngineParams() const { return mEngineParams != nullptr; }
    void SetDecodeMode(int mode) { mDecodeMode = mode; }
    void DropPostProcessor() { mPostProcessor.reset(); }
    // Puts the same scripted processor back, for a recognition that follows a release.
    void Rewire() { mPostProcessor = processor; }

    std::shared_ptr<DecoderEvents> events = std::make_shared<DecoderEvents>();
    std::shared_ptr<ScriptedPostProcessor> processor = std::make_shared<ScriptedPostProcessor>();
    // Atomic because the decoding thread adds to it while the test may read it. It is not reset
    // between recognitions.
    std::atomic<int64_t> bytes{0};
    int64_t throwAfter = -1;
    std::function<void()> throwFailure = [] { throw std::runtime_error("decoding failed"); };
};

// A count of zero marks the end of the input. The pointer still has to be valid, since null data
// is refused.
void EndInput(CountingDecoder& decoder) {
    const unsigned char any = 0;
    decoder.WriteAudio(&any, 1, 0, 0);
}

std::shared_ptr<LocalAsrEngineParams> ChunkOf(int ms) {
    auto params = std::make_shared<LocalAsrEngineParams>();
    params->chunk_length_ms_ = ms;
    return params;
}

TEST(AsrDecoderTest, SizesTheChunkInWholeBuffersOfAllChannels) {
    struct Case {
        int channels;
        int ms;
        uint32_t bytes;  // 0: refused
    };
    // One channel takes 32 bytes per millisecond, so a buffer of 1280 bytes lasts 40 ms. 210 ms
    // would be 6720 bytes and is rounded down to 5 buffers, 6400 bytes. 39 ms is 1248 bytes, less
    // than one buffer, and is refused, as is a length that is zero, negative or too long, like
    // 1100 ms on two channels.
    const Case cases[] = {
        {1, 200, 6400}, {2, 200, 12800}, {1, 210, 6400}, {2, 1000, 64000}, {2, 1100, 0},
        {1, 39, 0},     {1, 40, 1280},   {1, 0, 0},      {1, -40, 0},
    };
    for (const Case& c : cases) {
        CountingDecoder decoder;
        decoder.SetDataChannelNum(c.channels);
        ASSERT_EQ(decoder.InitBufferQueue(125), 0);
        LogCapture log;
        EXPECT_EQ(decoder.InitDecoder(ChunkOf(c.ms)), c.bytes != 0) << c.channels << " x " << c.ms;
        EXPECT_EQ(decoder.ChunkBytes(), c.bytes) << c.channels << " x " << c.ms;
        EXPECT_EQ(decoder.ChunkSamples(), c.bytes / 2);
        // A refused initialisation must not leave the parameters behind, or the decoder would look
        // ready.
        EXPECT_EQ(decoder.HasEngineParams(), c.bytes != 0);
        EXPECT_EQ(log.Contains("chunk length is invalid, init decoder fail"), c.bytes == 0);
        // This size is per channel, so it stays the same with two channels, whose chunk is twice
        // as large.
        EXPECT_EQ(decoder.GetChannelBufferSize(), 1280U);
    }
}

TEST(AsrDecoderTest, InitialisationNeedsItsWiringAndABufferPoolBuiltOnce) {
    CountingDecoder decoder;
    // A count below one falls back to a single channel.
    for (const int channels : {0, -3}) {
        decoder.SetDataChannelNum(channels);
        EXPECT_EQ(decoder.GetDataChannelNum(), 1);
    }
    decoder.SetDataChannelNum(2);
    ASSERT_EQ(decoder.InitBufferQueue(10), 0);
    // The repeated call answers 0 as well and leaves the buffer size unchanged.
    ASSERT_EQ(decoder.InitBufferQueue(10), 0);
    EXPECT_EQ(decoder.GetChannelBufferSize(), 1280U);

    LogCapture log;
    // The null parameters are tried while the post-processor is still wired, and the missing
    // post-processor with valid parameters, so each refusal has a single cause.
    EXPECT_FALSE(decoder.InitDecoder(nullptr));
    decoder.DropPostProcessor();
    EXPECT_FALSE(decoder.InitDecoder(ChunkOf(200)));
    EXPECT_FALSE(decoder.HasEngineParams());
    EXPECT_TRUE(log.Contains("init decoder failed, invalid params"));

    // No scenario has a post-processor of its own in this library yet, or the factory gives one.
    const bool made = decoder.SetPostProcessor(401);
    // Either outcome is accepted, but the log has to agree with it: a refusal is logged, a success
    // is not.
    EXPECT_EQ(made, !log.Contains("post processor is null"));
    EXPECT_FALSE(decoder.SetPostProcessor(0));
}

TEST(AsrDecoderTest, MeasuresTheBacklogAndDropsAllButTheNewestChunk) {
    CountingDecoder decoder;
    ASSERT_EQ(decoder.InitBufferQueue(125), 0);
    ASSERT_TRUE(decoder.InitDecoder(ChunkOf(200)));
    decoder.SetDecodeMode(1);
    decoder.WriteSamples(64000);  // 10 chunks, 50 buffers
    // Ten chunks less the 6 passed in leave 4, which counts as a delay; 7 leave 3, which does not.
    EXPECT_TRUE(decoder.IsDecodingDelayed(6));
    EXPECT_FALSE(decoder.IsDecodingDelayed(7));
    EXPECT_FALSE(decoder.IsDecodingDelayed(10));
    decoder.SetDecodeMode(0);
    // In modes 0 and 4 even a backlog of all ten chunks is not a delay.
    EXPECT_FALSE(decoder.IsDecodingDelayed(0));
    decoder.SetDecodeMode(4);
    EXPECT_FALSE(decoder.IsDecodingDelayed(0));

    unsigned decoded = 2;
    // With 2 of 10 chunks decoded and the newest kept, 7 chunks or 35 buffers can go. The 2560
    // bytes passed in are 2 of these, so 33 buffers of 1280 bytes are dropped, and the counter
    // moves from 2 to 9 as if the 7 chunks had been decoded.
    EXPECT_EQ(decoder.DropDataAndChaseUp(decoded, 2560), 42240U);  // 35 - 2 buffers
    EXPECT_EQ(decoded, 9U);
    decoded = 10;
    // With all ten chunks decoded there is nothing to drop, and the counter stays put.
    EXPECT_EQ(decoder.DropDataAndChaseUp(decoded, 0), 0U);
    EXPECT_EQ(decoded, 10U);

    // The 17 buffers left are decoded.
    ASSERT_TRUE(decoder.StartDecoding());
    decoder.WriteAudio(nullptr, 0, 0, 0);  // refused: no data
    EndInput(decoder);
    EXPECT_EQ(decoder.events->Next(ASR_EVENT_RESULT).text, std::to_string(17 * 1280));
}

TEST(AsrDecoderTest, TakesTheSynchronisationPointOnce) {
    CountingDecoder decoder;
    EXPECT_FALSE(decoder.TakeSyncChunk(0));
    decoder.SetSyncChunk(5, 3);
    // Chunk 4 lies before the point at 5, which therefore stays pending. Chunk 6 is past it, gets
    // the second value, 3, and uses the point up, so asking again finds nothing.
    EXPECT_FALSE(decoder.TakeSyncChunk(4));
    EXPECT_EQ(decoder.TakeSyncChunk(6), 3U);
    EXPECT_FALSE(decoder.TakeSyncChunk(6));
    // At the top of the 32-bit range the comparison must not wrap around, and the largest value
    // must still be told apart from no point at all.
    decoder.SetSyncChunk(0xFFFFFFFE, 0xFFFFFFFF);
    EXPECT_EQ(decoder.TakeSyncChunk(0xFFFFFFFE), 0xFFFFFFFFU);
}

TEST(AsrDecoderTest, SetsTheProcessWideFrameSkipping) {
    CountingDecoder decoder;
    decoder.SetSkipFrame(true);
    EXPECT_TRUE(kaldi::nnet2::SkipFrameFlag);
    // The flag is a global of kaldi::nnet2, so it is left switched off for whichever test runs
    // next in the process.
    decoder.SetSkipFrame(false);
    EXPECT_FALSE(kaldi::nnet2::SkipFrameFlag);
}

TEST(AsrDecoderTest, ReadsTheFirstLineOfTheSelfDefinedWakeWords) {
    const TestKit::TempDir dir;
    // The answer stops before the first line break and does not include it.
    EXPECT_EQ(
        CountingDecoder::GetSelfDefWakeupWords(dir.Write("wakeup_word.txt", "你好小柯\n第二行\n第三行")),
        "你好小柯");
    LogCapture log;
    // A missing file yields an empty word and a log line, not an exception.
    EXPECT_EQ(CountingDecoder::GetSelfDefWakeupWords(dir / "missing"), "");
    EXPECT_TRUE(log.Contains("self words file not exist, path:" + dir / "missing"));
}

TEST(ThreadedDecoderTest, EndsWithTheInputOrAtARequest) {
    struct Case {
        const char* name;
        bool autoQuit;
        void (*end)(CountingDecoder&);
        std::vector<int> types;
    };
    // The cancelled recognition must leave no events at all, not even an empty result.
    const Case cases[] = {
        {"end of input", true, EndInput, {ASR_EVENT_RESULT}},
        {"end of input without auto-quit", false, EndInput, {ASR_EVENT_RESULT}},
        {"stop", false, [](CountingDecoder& d) { d.StopDecoding(); }, {ASR_EVENT_RESULT}},
        {"cancel", true, [](CountingDecoder& d) { d.CancelDecoding(); }, {}},
    };
    for (const Case& c : cases) {
        CountingDecoder decoder;
        ASSERT_EQ(decoder.InitBufferQueue(125), 0);
        ASSERT_TRUE(decoder.InitDecoder(ChunkOf(200)));
        decoder.SetAutoQuit(c.autoQuit);
        ASSERT_TRUE(decoder.StartDecoding());
        // 3000 bytes are two full buffers and 440 bytes over. The end of the input queues that
        // remainder too, so a recognition that reaches the end counts all 3000.
        decoder.WriteSamples(3000);
        c.end(decoder);
        // The result is awaited before the stop below, which could otherwise cut the decoding
        // short and make the total smaller than 3000.
        if (c.end == EndInput) {
            decoder.events->Next(ASR_EVENT_RESULT);
        }
        decoder.StopDecoding();  // joins, also after the thread ended by itself
        EXPECT_EQ(decoder.events->Types(), c.types) << c.name;
        EXPECT_EQ(decoder.events->Accelerations(), (std::vector<bool>{true, false})) << c.name;
        if (!c.types.empty()) {
            // How far the thread gets before a stop depends on timing, so the reported total is
            // compared with the decoder's own counter.
            const int64_t queued = std::string(c.name) == "stop" ? decoder.bytes.load() : 3000;
            EXPECT_EQ(decoder.events->All().back().text, std::to_string(queued)) << c.name;
        }
    }
}

TEST(ThreadedDecoderTest, ASynchronisationPointIsAnsweredOrRefusedOnceTheThreadHasEnded) {
    CountingDecoder decoder;  // takes no point while it decodes
    ASSERT_EQ(decoder.InitBufferQueue(125), 0);
    ASSERT_TRUE(decoder.InitDecoder(ChunkOf(200)));

    // Asked while it decodes, the decoder answers when it ends by itself; afterwards it refuses.
    ASSERT_TRUE(decoder.StartDecoding());
    // Chunk 1000 is far beyond the audio written here, so the answer can come only from the
    // decoder's ending.
    EXPECT_TRUE(decoder.SetSyncChunk(1000, 4));
    decoder.WriteSamples(1280);
    EndInput(decoder);
    decoder.events->Next(ASR_EVENT_SYNC_CHUNK);
    EXPECT_FALSE(decoder.SetSyncChunk(1000, 4));
    // The largest chunk number is past any point, so an empty answer proves that none is still
    // pending.
    EXPECT_FALSE(decoder.TakeSyncChunk(UINT32_MAX));  // withdrawn
    decoder.StopDecoding();
    // The result comes first: the point is answered only after DecodeThreadMain has reported.
    EXPECT_EQ(decoder.events->Types(), (std::vector<int>{ASR_EVENT_RESULT, ASR_EVENT_SYNC_CHUNK}));

    // Stopped or cancelled, it leaves the point to its owner, who is ending the recognition. Each
    // recognition begins, as the engine's do, with the queue cleared of the last one's end of input.
    for (const bool stop : {true, false}) {
        decoder.ClearBufferQueue();
        ASSERT_TRUE(decoder.InitDecoder(ChunkOf(200)));
        ASSERT_TRUE(decoder.StartDecoding());
        EXPECT_TRUE(decoder.SetSyncChunk(1000, 4));
        if (stop) {
            decoder.StopDecoding();
        } else {
            decoder.CancelDecoding();
        }
        // Events accumulate over the recognitions. The one counted here is the answer from the
        // first recognition, so neither a stop nor a cancel has added another.
        EXPECT_EQ(decoder.events->All(ASR_EVENT_SYNC_CHUNK).size(), 1U) << stop;
    }

    // Asked just as it ends: exactly one answer or one refusal.
    for (int round = 0; round < 200; ++round) {
        decoder.ClearBufferQueue();
        ASSERT_TRUE(decoder.InitDecoder(ChunkOf(200)));
        ASSERT_TRUE(decoder.StartDecoding());
        const size_t before = decoder.events->All(ASR_EVENT_SYNC_CHUNK).size();
        EndInput(decoder);
        // This call races with the ending thread, and the rounds are repeated so that both orders
        // can occur. True is a promise that an answer will come.
        const bool answers = decoder.SetSyncChunk(1000, 4);
        if (answers) {
            // The answer is awaited before the stop, because a stopped decoder leaves the point
            // unanswered.
            decoder.events->Next(ASR_EVENT_SYNC_CHUNK);
        }
        decoder.StopDecoding();
        ASSERT_EQ(decoder.events->All(ASR_EVENT_SYNC_CHUNK).size(), before + (answers ? 1 : 0)) << round;
    }
}

TEST(ThreadedDecoderTest, AFailureOnTheThreadIsReportedAndEndsTheRecognition) {
    struct Case {
        std::function<void()> failure;
        const char* log;
    };
    // The first two types derive from std::exception as well, yet have log texts of their own. The
    // thrown int carries no message, so its text ends where the last one goes on with what().
    const Case cases[] = {
        {[] { throw std::length_error("too long"); }, "decode length error"},
        {[] { throw Json::LogicError("not an object"); }, "decode json logic error"},
        {[] { throw 1; }, "decode thread failed"},
        {[] { throw std::runtime_error("decoding failed"); }, "decode thread failed: decoding failed"},
    };
    for (const Case& c : cases) {
        CountingDecoder failing;
        ASSERT_EQ(failing.InitBufferQueue(125), 0);
        ASSERT_TRUE(failing.InitDecoder(ChunkOf(200)));
        failing.throwAfter = 0;
        failing.throwFailure = c.failure;
        // Capturing begins before the thread starts, so that its message cannot be missed.
        LogCapture log;
        ASSERT_TRUE(failing.StartDecoding());
        failing.WriteSamples(1280);
        EXPECT_EQ(failing.events->Next(ASR_EVENT_ERROR).first, ENGINE_ERROR_FAILED) << c.log;
        failing.events->Next(ASR_EVENT_RECOGNITION_END);
        failing.StopDecoding();
        // There is no result among the events, since the exception skips the end of
        // DecodeThreadMain. The error precedes the end of the recognition.
        EXPECT_EQ(failing.events->Types(), (std::vector<int>{ASR_EVENT_ERROR, ASR_EVENT_RECOGNITION_END}))
            << c.log;
        EXPECT_TRUE(log.Contains(c.log)) << c.log;
    }

    // A repeated release after a failure is harmless, and the next recognition runs as usual.
    CountingDecoder decoder;
    ASSERT_EQ(decoder.InitBufferQueue(125), 0);
    ASSERT_TRUE(decoder.InitDecoder(ChunkOf(200)));
    decoder.throwAfter = 0;
    ASSERT_TRUE(decoder.StartDecoding());
    decoder.WriteSamples(1280);
    decoder.events->Next(ASR_EVENT_RECOGNITION_END);
    decoder.StopDecoding();
    decoder.ReleaseDecoder();
    decoder.ReleaseDecoder();
    // A negative value disarms the failure; the function that throws stays set but is no longer
    // called.
    decoder.throwAfter = -1;
    decoder.Rewire();
    ASSERT_TRUE(decoder.InitDecoder(ChunkOf(200)));
    ASSERT_TRUE(decoder.StartDecoding());
    decoder.WriteSamples(1280);
    EndInput(decoder);
    // The failure struck before its buffer was counted, so the total starts from 0 and covers just
    // the one buffer written since.
    EXPECT_EQ(decoder.events->Next(ASR_EVENT_RESULT).text, "1280");
}

TEST(SilenceDetectorTest, ComparesTheVarianceWithTheThreshold) {
    struct Case {
        std::vector<int16_t> pattern;  // repeated over 640 samples
        int threshold;
        float measure;
        bool voice;
    };
    // The measure is the variance, so a constant offset of 1000 gives 0. Samples alternating
    // between 200 and -200 have mean 0 and variance 40000. A variance equal to the threshold
    // counts as voice, so with a threshold of 0 even digital silence does.
    const Case cases[] = {
        {{1000}, 13500, 0, false},
        {{200, -200}, 13500, 40000, true},
        {{100, -100}, 13500, 10000, false},
        {{100, -100}, 10000, 10000, true},
        {{0}, 0, 0, true},
    };
    for (const Case& c : cases) {
        // One byte more is allocated than the length says, to make room for the odd byte added
        // further down.
        SampleBuffer buffer{
            std::shared_ptr<unsigned char>(new unsigned char[1281], std::default_delete<unsigned char[]>()),
            1281, 1280};
        auto* samples = reinterpret_cast<int16_t*>(buffer.mData.get());
        for (size_t i = 0; i < 640; ++i) {
            samples[i] = c.pattern[i % c.pattern.size()];
        }
        SilenceDetector detector;
        auto params = std::make_shared<LocalAsrEngineParams>();
        params->voice_variance_thres_ = c.threshold;
        ASSERT_TRUE(detector.Init(params));
        // A variance cannot be negative, so -1 shows whether Detect has written a value.
        float measure = -1;
        EXPECT_EQ(detector.Detect(&buffer, measure), c.voice) << c.pattern[0] << " " << c.threshold;
        EXPECT_FLOAT_EQ(measure, c.measure);

        buffer.mLength = 1281;  // an odd last byte is not a sample
        // The byte is not zero, so reading it as part of a sample could disturb the measure.
        buffer.mData.get()[1280] = 0x7F;
        EXPECT_EQ(detector.Detect(&buffer, measure), c.voice);
        EXPECT_FLOAT_EQ(measure, c.measure);
    }

    SilenceDetector detector;
    LogCapture log;
    EXPECT_FALSE(detector.Init(nullptr));
    EXPECT_TRUE(log.Contains("param in is null"));
    float measure = -1;
    // Without a buffer the answer is voice, and the measure is left untouched.
    EXPECT_TRUE(detector.Detect(nullptr, measure));
    EXPECT_EQ(measure, -1);
    EXPECT_EQ(SilenceDetector::CalcVariance(nullptr, 4), 0);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
