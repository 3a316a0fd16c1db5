#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <gmock/gmock.h>
#include <json/reader.h>
#include <json/value.h>

#include "config/LocalAsrEngineParams.h"
#include "decoder/PostProcessor.h"
#include "decoder/SilenceDetector.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/StandInModel.h"
#include "kws/VadDecoder.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using TestKit::Tensors;

constexpr size_t kBufferSamples = 320;  // 20 ms
constexpr int kBuffersPerMark = 5;      // a first-stage mark every 100 ms
constexpr int kFirstMarkedBuffer = 40;  // counting from 1

// Records the results, and lets the test wait for them.
class Results : public AsrDecoderListener {
public:
    // The decode thread calls this while the test waits on its own thread, so the members are
    // guarded by mMutex. A refused result throws before it is stored, which leaves Count at 0.
    // Error events still pass, so the failure itself can be reported.
    void Notify(int type, int /*first*/, int /*second*/, std::string text) override {
        std::lock_guard lock(mMutex);
        if (type == ASR_EVENT_RESULT && mRefuseResults) {
            throw std::runtime_error("result refused");
        }
        if (type == ASR_EVENT_ERROR) {
            ++mErrors;
            mChanged.notify_all();
        }
        if (type == ASR_EVENT_RESULT) {
            mTexts.push_back(std::move(text));
            mChanged.notify_all();
        }
    }
    void SetAcceleration(bool on) override {
        std::lock_guard lock(mMutex);
        mAccelerations.push_back(on);
    }

    // The first result, parsed; null after two minutes without one.
    Json::Value Wait() {
        std::unique_lock lock(mMutex);
        // The predicate also covers a result that arrived before the wait began. The text stays in
        // mTexts, so Count still shows a second report afterwards.
        if (!mChanged.wait_for(lock, std::chrono::minutes(2), [&] { return !mTexts.empty(); })) {
            return {};
        }
        Json::Value json;
        std::istringstream text(mTexts.front());
        text >> json;
        return json;
    }

    // Makes the decode thread fail where it reports.
    void RefuseResults() {
        std::lock_guard lock(mMutex);
        mRefuseResults = true;
    }

    // Whether an error came within two minutes.
    bool WaitForError() {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::minutes(2), [&] { return mErrors > 0; });
    }

    size_t Count() {
        std::lock_guard lock(mMutex);
        return mTexts.size();
    }

    std::vector<bool> Accelerations() {
        std::lock_guard lock(mMutex);
        return mAccelerations;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mTexts;
    std::vector<bool> mAccelerations;
    bool mRefuseResults = false;
    int mErrors = 0;
};

// Leaves the text untouched, so the tests see the JSON as the decoder passed it on.
class NoPostProcessing : public PostProcessor {
public:
    bool InitProcessor(std::shared_ptr<KaldiDecoderResource>,
                       std::shared_ptr<LocalAsrEngineParams>) override {
        return true;
    }
    void PostProcess(const PostProcessInfo&, std::string&) override {}
};

// The engine's wiring, with a post-processor of the test.
class WiredVadDecoder : public VadDecoder {
public:
    // `results` has its own initialiser and therefore exists before this body runs, although it is
    // declared further down. 125 is also the largest number of buffers that a test writes in one
    // run.
    WiredVadDecoder() {
        SetVoiceDetector(std::make_shared<SilenceDetector>());
        SetListener(results);
        InitBufferQueue(125);
    }

    // What SetPostProcessor does for the engine; a release drops it.
    void SetTestPostProcessor() { mPostProcessor = std::make_shared<NoPostProcessing>(); }

    std::shared_ptr<Results> results = std::make_shared<Results>();
};

// A loud tone for voice, silence otherwise. A buffer's mark, where it has one, is the low byte of its last
// sample.
std::vector<short> Buffer(bool voice, uint8_t mark = 0) {
    std::vector<short> samples(kBufferSamples);
    for (size_t i = 0; voice && i < samples.size(); ++i) {
        samples[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000));
    }
    // Clearing the low byte first makes an unmarked buffer read as 0 even within the tone. With
    // mark 1, a last sample of -7920 becomes -7936 and then -7935.
    samples.back() = static_cast<short>((samples.back() & ~0xFF) | mark);
    return samples;
}

class VadDecoderTest : public testing::Test {
protected:
    VadDecoderTest() {
        mParams->chunk_length_ms_ = 200;
        // The 3840 input values are 30 frames of 128 bins. The file goes into `res`, the folder
        // handed to SetResourcePaths below, and the model name brings the slash that joins it to
        // that folder.
        TestKit::WriteFile(mDir / "res/semantic_command_config.json",
                           R"({"Vad": {"modelName": "/vad.om", "modelId": "vad", "InputSizes": [3840],
                               "OutputSizes": [2], "computeType": 0, "computeAsyn": true}})");
        mConfigs.mScenario = 419;
        mConfigs.SetResourcePaths("", mDir / "res", "", mDir.Path());
    }

    bool Start(bool autoQuit = true) {
        // The post-processor has to be set on each start because a release drops it. StartDecoding
        // is reached only when loading and initialising have both succeeded, so false can come
        // from any of the three.
        mDecoder.SetDecExtFunction({});
        mDecoder.SetTestPostProcessor();
        if (!mDecoder.LoadResource(mConfigs, mParams) || !mDecoder.InitDecoder(mParams)) {
            return false;
        }
        mDecoder.SetAutoQuit(autoQuit);
        return mDecoder.StartDecoding();
    }

    // Buffers counted from 1; `marks` holds the marks of buffers 40, 45, 50 and so on.
    void Write(int buffers, bool voice, const std::vector<uint8_t>& marks = {}) {
        for (int number = 1; number <= buffers; ++number) {
            // The index counts steps of five from buffer 40, so buffer 50 takes marks[2]. Buffers
            // past the end of the list carry mark 0.
            const int markIndex = (number - kFirstMarkedBuffer) / kBuffersPerMark;
            const bool marked = number >= kFirstMarkedBuffer &&
                                (number - kFirstMarkedBuffer) % kBuffersPerMark == 0 &&
                                static_cast<size_t>(markIndex) < marks.size();
            const std::vector<short> samples = Buffer(voice, marked ? marks[markIndex] : 0);
            mDecoder.WriteAudio(reinterpret_cast<const unsigned char*>(samples.data()),
                                static_cast<int>(samples.size() * sizeof(short)), 0,
                                static_cast<int>(samples.size() * sizeof(short)));
        }
    }

    void EndInput() {
        // The last argument is 0 here, where Write passes the size in bytes; the single byte is no
        // audio.
        const unsigned char any = 0;
        mDecoder.WriteAudio(&any, 1, 0, 0);
    }

    // Members are destroyed in reverse order: the decoder goes first, then the network it runs,
    // then the folder that holds both files.
    TestKit::TempDir mDir;
    // The network calls a window voice when its values are high on average.
    TestKit::StandInModel mModel{mDir / "res/vad.om",
                                 {3840 * sizeof(float)},
                                 {2 * sizeof(float)},
                                 [](const Tensors& in, Tensors& out) {
                                     const std::vector<float> window = in[0].Get<float>();
                                     double sum = 0;
                                     for (const float value : window) {
                                         sum += value;
                                     }
                                     // The sign of the sum is also the sign of the average. The
                                     // second output is the voice score, so a tone scores 0.9 and
                                     // silence 0.1.
                                     const float voice = sum > 0 ? 0.9F : 0.1F;
                                     out[0].Set<float>({1 - voice, voice});
                                     return 0;
                                 }};
    std::shared_ptr<LocalAsrEngineParams> mParams = std::make_shared<LocalAsrEngineParams>();
    DecoderResourceConfigs mConfigs;
    WiredVadDecoder mDecoder;
};

// The tests compare whole JSON values, so an extra or a missing field fails as well. The
// unconfident result, for instance, must have no `word`.
const Json::Value& Wakeup() {
    static const Json::Value json = [] {
        Json::Value value;
        value["pinyin"] = "kewakewa";
        value["result_type"] = "wakeup";
        value["word"] = "柯瓦柯瓦";
        return value;
    }();
    return json;
}

const Json::Value& Unconfident() {
    static const Json::Value json = [] {
        Json::Value value;
        value["pinyin"] = "";
        value["result_type"] = "unconfident";
        return value;
    }();
    return json;
}

// The first score comes at buffer 46, on the window of buffers 31 to 46, and goes with the mark of
// buffer 40; every 5 buffers the next score goes with the next mark.
TEST_F(VadDecoderTest, WakesWhenTheBestMarkedScoresReachTheThreshold) {
    struct Case {
        bool voice;
        std::vector<uint8_t> marks;
        int wakeType;
        size_t runs;  // scores made before the run ended
        bool wakeup;
    };
    // The three best scores are averaged, and one whose mark does not count adds nothing. Marks 1,
    // 0, 1 give (0.9 + 0 + 0.9) / 3 = 0.6, which is too low, and the fourth score lifts the mean
    // to 0.9. By the spacing above, the 13th score falls on buffer 46 + 12 * 5 = 106, so a run
    // without a wakeup ends before the 125 buffers are used up.
    const Case cases[] = {
        {true, {1, 1, 1}, 3, 3, true},                       // 0.9, 0.9, 0.9
        {true, {1, 0, 1, 1}, 3, 4, true},                    // 0.6 after three, then (0.9 + 0.9 + 0.9) / 3
        {true, {2, 2, 2, 2}, 4, 3, true},                    // type 4 takes any mark but 0
        {true, {2, 2, 2, 2}, 3, 13, false},                  // type 3 only 1
        {false, std::vector<uint8_t>(20, 1), 3, 13, false},  // 0.1 is too low
    };
    for (const Case& c : cases) {
        // The network counts its runs over the whole test, hence the difference taken below. A new
        // listener in each case keeps its count to that case.
        const size_t runsBefore = mModel.Runs();
        const auto results = std::make_shared<Results>();
        mDecoder.SetListener(results);
        mDecoder.SetKws1WakeupType(c.wakeType);
        ASSERT_TRUE(Start());
        Write(125, c.voice, c.marks);
        const Json::Value result = results->Wait();
        mDecoder.StopDecoding();
        mDecoder.ReleaseDecoder();
        // Checked after the stop, so that a second report made by stopping would show in the
        // count.
        EXPECT_EQ(result, c.wakeup ? Wakeup() : Unconfident()) << c.marks.size() << c.wakeType;
        EXPECT_EQ(mModel.Runs() - runsBefore, c.runs) << c.marks.size() << c.wakeType;
        EXPECT_EQ(results->Count(), 1U);
    }
}

TEST_F(VadDecoderTest, EndsWithTheInputOrAtAStopAndAlwaysReportsOnce) {
    ASSERT_TRUE(Start());
    // 45 buffers are one short of the first score at buffer 46. The input ends with nothing
    // scored, and the result is unconfident despite the voice and the marks.
    Write(45, true, {1, 1});
    EndInput();
    EXPECT_EQ(mDecoder.results->Wait(), Unconfident());
    // The run has already reported, so this stop must not add a second result.
    mDecoder.StopDecoding();
    EXPECT_EQ(mDecoder.results->Count(), 1U);
    // The hint is given once and withdrawn once in a run.
    EXPECT_THAT(mDecoder.results->Accelerations(), ElementsAre(true, false));
    mDecoder.ReleaseDecoder();
    EXPECT_FALSE(mDecoder.StartDecoding()) << "released";

    // Without auto-quit nothing but a stop ends a run without audio.
    auto results = std::make_shared<Results>();
    mDecoder.SetListener(results);
    ASSERT_TRUE(Start(false));
    mDecoder.StopDecoding();
    EXPECT_EQ(results->Wait(), Unconfident());
    EXPECT_EQ(results->Count(), 1U);
}

TEST_F(VadDecoderTest, AFailingDecodeThreadWithdrawsItsHintAndSaysSo) {
    // Has to come before Start, so that the first report already throws.
    mDecoder.results->RefuseResults();
    ASSERT_TRUE(Start());
    Write(45, true, {1, 1});
    EndInput();
    ASSERT_TRUE(mDecoder.results->WaitForError());
    mDecoder.StopDecoding();
    EXPECT_EQ(mDecoder.results->Count(), 0U);
    // The hint must be withdrawn on failure too, or the listener would be left with it switched
    // on.
    EXPECT_THAT(mDecoder.results->Accelerations(), ElementsAre(true, false));
}

TEST_F(VadDecoderTest, RefusesToStartWithoutItsNetworkOrWithNoFinalRound) {
    const TestKit::LogCapture log;
    // A count of 0 would leave no score to judge by, so Start fails before it reaches
    // StartDecoding. The direct call below shows that StartDecoding also refuses on its own.
    mParams->mFinalRoundCnt = 0;
    EXPECT_FALSE(Start());
    EXPECT_TRUE(log.Contains("final round count 0 is invalid"));
    EXPECT_FALSE(mDecoder.StartDecoding());
    EXPECT_TRUE(log.Contains("VadDecoder is not inited"));

    // The count is valid again, so the next failure comes from the folder, which holds neither a
    // description nor a model.
    mParams->mFinalRoundCnt = 3;
    mConfigs.SetResourcePaths("", mDir / "elsewhere", "", mDir.Path());
    EXPECT_FALSE(Start());
    EXPECT_TRUE(log.Contains("init vad infer failed"));

    mDecoder.SetKws1WakeupType(2);
    mDecoder.SetKws1WakeupType(5);
    // The message carries the type, so it cannot stem from the call with 2.
    EXPECT_TRUE(log.Contains("kws1 wakeup type invalid, type:5"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
