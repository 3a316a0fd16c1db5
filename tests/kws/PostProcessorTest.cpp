/*
 * Drives the keyword, incoming-call, call-handling and composite post-processors with hand-built
 * decoder output and checks the text or JSON they answer with. A test usually starts a processor
 * on the sample graph, feeds it best paths through Chunk or WakeChunk, and then reads the state
 * built up so far through CheckQuit or CheckReset. The parameters are shared with the processor
 * and the decoder info carries over from one chunk to the next, so the order of calls within a
 * test matters. The call-handling test skips the paths and sets the matched words directly.
 */
#include <cmath>

#include <gmock/gmock.h>
#include <json/value.h>

#include "SampleGraph.h"
#include "decoder/PostProcessorFactory.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/TestResources.h"
#include "kws/IncomingCallPostProcessor.h"
#include "kws/KwsCompositePostProcessor.h"
#include "kws/KwsPostProcessor.h"
#include "kws/PellixPostProcessor.h"
#include "support/SilenceBuf.h"

namespace AudioEngine::Speech::Asr {
namespace {

using KwsTest::ClipPath;
using KwsTest::MakePath;
using KwsTest::PhoneRun;
using KwsTest::SampleClipPath;
using KwsTest::SampleGraph;
using KwsTest::SampleParams;
using KwsTest::TransitionIdOf;
using TestKit::ParseJson;

// Accepted middle chunks, the pinyin field and the word of unconfident or pre-wake-up results use
// this spelling. The word field of a wake-up uses the display form below.
constexpr char kWakeWord[] = "(ke1)^(wa1)^(ke1)^(wa1)";
constexpr char kWakeDisplay[] = "柯瓦柯瓦";
constexpr int kSilence = 1;

const std::vector<PhoneRun> kSilencePath = {{kSilence, 50, 10}};

class PostProcessorTest : public testing::Test {
protected:
    // A post-processor of `scenario` from the factory, started on the sample graph.
    template <typename T>
    std::shared_ptr<T> Start(int scenario, const std::string& w2pPath = "") {
        // The cast gives null both when the factory builds nothing and when it builds another
        // type. A gtest ASSERT cannot be used in a function that returns a value, hence the EXPECT
        // followed by a guard.
        auto processor = std::dynamic_pointer_cast<T>(PostProcessorFactory::CreatePostProcessor(scenario));
        EXPECT_TRUE(processor);
        if (processor) {
            EXPECT_TRUE(processor->InitProcessor(SampleGraph::Load(scenario, w2pPath), mParams));
        }
        return processor;
    }

    // One chunk whose best path is `runs`; `trunksDecoded` counts the chunks before it.
    std::string Chunk(PostProcessor& processor, const std::vector<PhoneRun>& runs,
                      const std::vector<int>& wordIds, bool isFinal = false) {
        mInfo.bestPath = MakePath(runs, wordIds);
        mInfo.isFinal = isFinal;
        // Filled beforehand so that a processor which leaves the text untouched is caught: a test
        // that expects an empty string then sees this one.
        std::string result = "stale";
        processor.PostProcess(mInfo, result);
        // Raised after the call, so a value of 8 set by a test means that this chunk is the ninth.
        // Tests that need an exact count set it again before each chunk.
        ++mInfo.trunksDecoded;
        return result;
    }

    // Repeated calls give the same path each time, which is how the tests imitate a word that
    // stays on the best path over several chunks.
    std::string WakeChunk(PostProcessor& processor, bool isFinal = false) {
        const ClipPath clip = SampleClipPath("wake-1.wav");
        return Chunk(processor, clip.runs, clip.wordIds, isFinal);
    }

    // Held by pointer and handed to the processor at its start. Some tests rely on this by
    // changing a setting between two chunks of the same processor.
    std::shared_ptr<LocalAsrEngineParams> mParams = SampleParams();
    PostProcessInfo mInfo;
};

TEST_F(PostProcessorTest, TheFactoryChoosesByScenario) {
    const struct {
        int scenario;
        const char* kind;
    } cases[] = {
        {1, "incoming call"}, {6, "call handling"}, {7, "keyword"},     {401, "keyword"},   {404, "keyword"},
        {409, "keyword"},     {419, "keyword"},     {405, "composite"}, {408, "composite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const std::shared_ptr<PostProcessor> processor =
            PostProcessorFactory::CreatePostProcessor(c.scenario);
        ASSERT_TRUE(processor);
        EXPECT_EQ(processor->GetScenario(), static_cast<unsigned>(c.scenario));
        // A dynamic_cast also succeeds for a base class, so the first match in this chain decides
        // the name. The composite is tried first so that it could not pass as one of the plainer
        // kinds.
        const std::string kind = dynamic_cast<KwsCompositePostProcessor*>(processor.get())   ? "composite"
                                 : dynamic_cast<KwsPostProcessor*>(processor.get())          ? "keyword"
                                 : dynamic_cast<PellixPostProcessor*>(processor.get())       ? "call handling"
                                 : dynamic_cast<IncomingCallPostProcessor*>(processor.get()) ? "incoming call"
                                                                                             : "other";
        EXPECT_EQ(kind, c.kind);
    }
    for (int scenario : {410, 418, 0, 2, 5, 305}) {
        // A new capture for each scenario, so that the message logged for an earlier number cannot
        // satisfy the check for this one.
        TestKit::LogCapture log;
        EXPECT_FALSE(PostProcessorFactory::CreatePostProcessor(scenario)) << scenario;
        EXPECT_TRUE(log.Contains("unknown scenario type " + std::to_string(scenario)));
    }
}

// Every call on a processor that was never initialized has to be harmless: the updates do nothing,
// a chunk with the wake word yields empty text and there is no wish to quit. Initialization needs
// both the graph and the parameters and returns false if either is null.
TEST_F(PostProcessorTest, NothingHappensBeforeTheStartOrWithoutAResource) {
    KwsCompositePostProcessor processor;
    processor.UpdateConfThres();
    processor.UpdateMultimodalConfThres();
    EXPECT_EQ(WakeChunk(processor), "");
    EXPECT_FALSE(processor.CheckQuit());
    TestKit::LogCapture log;
    EXPECT_FALSE(processor.InitProcessor(nullptr, mParams));
    EXPECT_FALSE(processor.InitProcessor(SampleGraph::Load(405), nullptr));
    EXPECT_TRUE(log.Contains("resource in is null"));
}

// A decoder tells which arcs of each path are as in the last; the words and results are those of reading each
// path whole.
TEST_F(PostProcessorTest, KeywordPathsReadInPartsGiveWhatTheyGiveWhole) {
    // Both processors see the same paths. The first is also told how many leading arcs are
    // unchanged, the second gets an info whose path number and arc count are never set, so a
    // difference in text points to the reuse of earlier arcs.
    const auto followed = Start<KwsPostProcessor>(401);
    const auto whole = Start<KwsPostProcessor>(401);
    const ClipPath clip = SampleClipPath("wake-1.wav");
    std::vector<PhoneRun> runs = kSilencePath;
    runs.insert(runs.end(), clip.runs.begin(), clip.runs.end());
    const std::vector<PathArc> full = MakePath(runs, clip.wordIds);
    // Each path but the last ends in three arcs, and three phone runs, that the next path does not have.
    constexpr size_t kOpenArcs = 3;
    PostProcessInfo wholeInfo;
    size_t previous = 0;
    // Lengths run 20, 57, 94 and so on, and the min makes the last one hit the full size exactly,
    // which ends the loop. The 50 silence frames in front guarantee that the first 20 arcs exist.
    for (size_t length = 20;; length = std::min(length + 37, full.size())) {
        SCOPED_TRACE(length);
        const bool last = length == full.size();
        mInfo.bestPath.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        if (!last) {
            // Overwrites the tail with phones 1 and 2 in turn, so no two neighbours merge into one
            // run. At length 20, arcs 17 to 19 are replaced, and the next path has the real arcs
            // there.
            for (size_t arc = length - kOpenArcs; arc < length; ++arc) {
                const int phone = kSilence + static_cast<int>(arc % 2);  // a run for each
                mInfo.bestPath[arc] = {TransitionIdOf(phone), phone, 0, 0.0f, 1.0f};
            }
        }
        ++mInfo.pathNumber;
        // Must not exceed the true common prefix. The path of 57 arcs shares 17 with the one of
        // 20, as its last three were placeholders; the first path shares none.
        mInfo.sameArcs = previous;
        wholeInfo.bestPath = mInfo.bestPath;
        std::string followedText;
        std::string wholeText;
        followed->PostProcess(mInfo, followedText);
        whole->PostProcess(wholeInfo, wholeText);
        EXPECT_EQ(followedText, wholeText);
        previous = length - kOpenArcs;
        if (last) {
            break;
        }
    }
    EXPECT_EQ(mInfo.bestPath.size(), full.size());
    // The path number and the count of unchanged arcs stay as they were, so the final call adds
    // nothing new to read and has to answer from what the earlier calls found.
    mInfo.isFinal = wholeInfo.isFinal = true;  // on the same path
    std::string followedText;
    std::string wholeText;
    followed->PostProcess(mInfo, followedText);
    whole->PostProcess(wholeInfo, wholeText);
    EXPECT_EQ(ParseJson(followedText)["result_type"], "wakeup");
    EXPECT_EQ(followedText, wholeText);
}

// A middle chunk answers with plain text, the final one with JSON. The final path here is pure
// silence, so the word, its phones and its score must all come from what the processor kept of the
// chunk before.
TEST_F(PostProcessorTest, KeywordFinalResultReportsTheLastAcceptedWord) {
    const auto processor = Start<KwsPostProcessor>(401);
    mInfo.decoderId = 3;
    mInfo.channel = 1;
    mInfo.frameOffset = 200;
    EXPECT_EQ(WakeChunk(*processor), kWakeWord) << "a middle chunk gives the accepted texts";
    EXPECT_TRUE(processor->CheckQuit()) << "one chunk suffices with the sample's repeat count of 1";

    // Differs from the offset of the middle chunk on purpose: the word frames [0, 149) are
    // expected at 16 to 165, not at 200 to 349.
    mInfo.frameOffset = 16;
    const Json::Value result = ParseJson(Chunk(*processor, kSilencePath, {}, true));
    EXPECT_EQ(result["result_type"], "wakeup") << "the final call does not match again";
    EXPECT_EQ(result["pinyin"], kWakeWord);
    EXPECT_EQ(result["word"], kWakeDisplay);
    EXPECT_EQ(result["ReportWord"], kWakeDisplay);
    EXPECT_EQ(result["ReportResult"], true);
    EXPECT_EQ(result["channel"], 1);
    EXPECT_EQ(result["DecoderId"], 3);
    EXPECT_NEAR(result["score"].asDouble(), 0.6099, 1e-3) << "the best score of the middle chunk";
    // The word of the middle chunk's path, at the final call's frame offset.
    const Json::Value& extra = result["word_extra_info"];
    EXPECT_EQ(extra["word_phone_list"], ParseJson("[212, 293, 183, 451, 27, 295, 183, 451, 26]"));
    ASSERT_EQ(extra["word_score_list"].size(), 11U);
    // Phone 293 is entry 1 of the phone list but entry 2 here, so the two lists cannot be matched
    // by index.
    EXPECT_EQ(extra["word_score_list"][2], "293,13,0.68");
    EXPECT_EQ(extra["word_start_frame"], 16);
    EXPECT_EQ(extra["word_end_frame"], 16 + 149);
}

// Separates two ways of having no word: nothing heard at all is a failure, while a word that was
// accepted earlier but is absent from the last middle chunk is unconfident and still reports its
// score.
TEST_F(PostProcessorTest, KeywordFinalResultWithoutAWord) {
    auto processor = Start<KwsPostProcessor>(401);
    Json::Value result = ParseJson(Chunk(*processor, kSilencePath, {}, true));
    EXPECT_EQ(result["result_type"], "failure") << "nothing was decoded";
    EXPECT_FALSE(result.isMember("word"));
    EXPECT_EQ(result["ReportWord"], "");
    EXPECT_EQ(result["ReportResult"], false);

    processor = Start<KwsPostProcessor>(401);
    WakeChunk(*processor);
    Chunk(*processor, kSilencePath, {1});
    result = ParseJson(Chunk(*processor, kSilencePath, {}, true));
    EXPECT_EQ(result["result_type"], "unconfident") << "only the last middle chunk counts";
    EXPECT_NEAR(result["score"].asDouble(), 0.6099, 1e-3) << "the best score since it was last read";
    EXPECT_EQ(result["ReportResult"], false);
}

// With a threshold of 3 the word must be in three chunks in a row. By the second check it has been
// in four chunks, but just two of them follow the silent one, so a count that survived the silence
// would quit too early.
TEST_F(PostProcessorTest, CountsTheChunksThatRepeatTheWord) {
    mParams->mJudgeParams.repeat_chunk_num_thres_ = 3;
    const auto processor = Start<KwsPostProcessor>(401);
    WakeChunk(*processor);
    WakeChunk(*processor);
    EXPECT_FALSE(processor->CheckQuit());
    Chunk(*processor, kSilencePath, {1});
    WakeChunk(*processor);
    WakeChunk(*processor);
    EXPECT_FALSE(processor->CheckQuit()) << "a chunk without the word began the count again";
    WakeChunk(*processor);
    EXPECT_TRUE(processor->CheckQuit());
}

// Each chunk is 50 frames of silence, so the limit on how often a reset may come decides the
// result: the first is due at check 17 and the next 16 checks later, at 33.
TEST_F(PostProcessorTest, ResetsAfterTrailingSilenceAtMostEvery16Chunks) {
    const auto processor = Start<IncomingCallPostProcessor>(1);
    ASSERT_LE(KwsTest::TransitionIdOf(kSilence), 20);
    int first = 0;
    int second = 0;
    for (int check = 1; check <= 40 && second == 0; ++check) {
        Chunk(*processor, kSilencePath, {});
        if (processor->CheckReset()) {
            (first == 0 ? first : second) = check;
        }
    }
    EXPECT_EQ(first, 17);
    EXPECT_EQ(second, 33);
}

TEST_F(PostProcessorTest, IncomingCallQuitsWhenThePathStopsChanging) {
    mParams->chunk_length_ms_ = 200;
    mParams->new_words_wait_time_ms_ = 1000;
    // The graph of scenario 1 names its word lists differently; the sample's keyword graph stands in.
    const auto processor = std::make_shared<IncomingCallPostProcessor>();
    ASSERT_TRUE(processor->InitProcessor(SampleGraph::Load(401), mParams));
    const ClipPath clip = SampleClipPath("lamp.wav");
    // Set high so that the repeat count cannot end the recognition; quitting then has to come from
    // the waiting time.
    mParams->mJudgeParams.repeat_chunk_num_thres_ = 100;
    for (int chunk = 1; chunk <= 5; ++chunk) {
        EXPECT_EQ(Chunk(*processor, clip.runs, clip.wordIds), "(da3)^(kai1)^(ke4)^(ting1)^(deng1)");
        EXPECT_FALSE(processor->CheckQuit()) << chunk;
    }
    // The first chunk sets the path and the later ones leave it unchanged. After five chunks that
    // is 4 * 200 = 800 ms, short of the 1000 ms to wait; this sixth chunk completes it.
    Chunk(*processor, clip.runs, clip.wordIds);
    EXPECT_TRUE(processor->CheckQuit()) << "five unchanged chunks of 200 ms after words were heard";

    // The same phones but no word ids, so the word in the answer cannot have been read from the
    // labels of this path.
    const Json::Value result = ParseJson(Chunk(*processor, clip.runs, {}, true));
    EXPECT_EQ(result["result_type"], "raw");
    EXPECT_EQ(result["result"][0]["word"], "(da3)^(kai1)^(ke4)^(ting1)^(deng1)");
    EXPECT_NEAR(result["result"][0]["confidence"].asDouble(), 0.55, 0.1);
}

// Reaches the matches and the count of unconfident phones from a subclass, so that exact scores
// can be tested without a path that produces them.
class PellixProbe : public PellixPostProcessor {
public:
    std::string Answer(const std::string& word, float score, int unconf) {
        // The word under test comes last, behind another match with a score of 0.9. The test
        // expects a single answer with the last word, so the higher score in front must not win.
        mMatchedWords = {{"其他", 0.9F}, {word, score}};
        mUnconfPhoneNum = unconf;
        std::string result;
        GenerateResult(result);
        return result;
    }
};

TEST_F(PostProcessorTest, CallHandlingAnswersWithTheCommandAboveItsThreshold) {
    mParams->pad_answer_thres_ = 0.3F;
    mParams->mobile_answer_thres_ = 0.36F;
    mParams->phone_answer_thres_ = 0.5F;
    PellixProbe processor;
    ASSERT_TRUE(processor.InitProcessor(SampleGraph::Load(6), mParams));
    const struct {
        const char* word;
        float score;
        int unconf;
        const char* answer;  // nullptr: unconfident
    } cases[] = {
        {"派的接听", 0.31F, 0, "PAD接听"}, {"手接听", 0.35F, 1, nullptr},
        {"手接听", 0.34F, 0, nullptr},     {"手接听", 0.36F, 0, "手机接听"},
        {"手接听", 0.35F, 0, nullptr},     {"接听电话", 0.5F, 0, "接听电话"},
        {"接听电话", 0.49F, 0, nullptr},   {"打开客厅灯", 0.01F, 3, "打开客厅灯"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.score));
        const Json::Value result = ParseJson(processor.Answer(c.word, c.score, c.unconf));
        if (c.answer == nullptr) {
            EXPECT_EQ(result, ParseJson(R"({"result_type": "unconfident"})"));
            continue;
        }
        EXPECT_EQ(result["result_type"], "raw");
        ASSERT_EQ(result["result"].size(), 1U);
        EXPECT_EQ(result["result"][0]["word"], c.answer);
        // Compared as the float widened to double, because 0.31F is not the same number as the
        // double 0.31.
        EXPECT_EQ(result["result"][0]["confidence"].asDouble(), static_cast<double>(c.score));
    }
    // A value no threshold has, to show that a failed lookup leaves its output argument alone.
    float thres = -1;
    EXPECT_FALSE(processor.GetAnswerConfidence("派的接听", thres));
    EXPECT_EQ(thres, -1);
}

// ---- The composites' children ----

class CompositePostProcessorTest : public PostProcessorTest {
protected:
    // Replaces the default parameters loaded by the base fixture with those of the composite
    // scenario. With 20 frames per chunk, ten chunks fill the window of 200 frames.
    CompositePostProcessorTest() {
        mParams = SampleParams(405);
        mInfo.framesPerChunk = 20;
    }
};

// The word's frames are counted within the last min(frames decoded, 200) frames.
TEST_F(CompositePostProcessorTest, UnconfidentResultsPlaceTheWordInTheWindow) {
    // High enough that the word in the clip is matched but not accepted, so that each case gives
    // an unconfident result.
    mParams->mJudgeParams.mDynamicWordConfThres = 0.9F;
    std::vector<PhoneRun> runs = SampleClipPath("wake-1.wav").runs;
    runs.back().frames = 20;  // the path covers 169 frames; the word [0, 149)
    // In the last case 13 chunks make 260 frames, so the window starts at 60; the word at 91 + [0,
    // 149) becomes [31, 180) and leaves 20 frames to the end. If the word does not fit, the whole
    // window is reported with 0 frames after it, as in the second and third cases.
    const struct {
        int framesPerChunk;
        uint32_t trunksDecoded;
        int frameOffset;
        int start, end;
        unsigned endToEnd;
    } cases[] = {
        {20, 8, 11, 11, 160, 20},   // a window of 180 frames that holds the whole path
        {40, 1, 11, 0, 80, 0},      // the word ends beyond a window of 80 frames
        {20, 12, 51, 0, 200, 0},    // the word begins 9 frames before a window of 200
        {20, 12, 91, 31, 180, 20},  // a window of 200 frames in a longer recognition
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trunksDecoded);
        // A new processor for each case, so that no match or score of the previous one carries
        // over.
        const auto processor = Start<KwsCompositePostProcessor>(405);
        mInfo.framesPerChunk = c.framesPerChunk;
        mInfo.trunksDecoded = c.trunksDecoded;
        mInfo.frameOffset = c.frameOffset;
        const Json::Value result = ParseJson(Chunk(*processor, runs, {67, 1}));
        EXPECT_EQ(result["result_type"], "unconfident");
        EXPECT_EQ(result["word"], kWakeWord);
        EXPECT_EQ(result["word_start_frame"], c.start);
        EXPECT_EQ(result["word_end_frame"], c.end);
        EXPECT_EQ(result["word_end_to_end_frame"].asUInt(), c.endToEnd);
        EXPECT_EQ(result["decoder_trunk_cnt_decoded"].asUInt(), c.trunksDecoded);
        EXPECT_FALSE(result.isMember("report_type"));
    }
}

// The energy is that of the word's frames, counted from the start of the window, not of the ring.
TEST_F(CompositePostProcessorTest, AWakeUpCarriesTheEnergyOfTheWordInTheWindow) {
    const std::vector<int16_t> audio = TestKit::ReadWav(TestKit::SamplePath("clips/wake-1.wav"));
    constexpr unsigned kBlockSamples = 640;
    Utils::SilenceBuf ring(75, kBlockSamples * 2);  // 300 frames, as the multi-channel composite keeps
    const size_t blocks =
        audio.size() / kBlockSamples;  // 244 frames: more than the window, less than the ring
    // Pushes whole blocks of four frames and drops the remainder of the clip. The window below is
    // therefore measured from the end of the last whole block, not from the end of the audio.
    for (size_t block = 0; block < blocks; ++block) {
        ring.PushBuf(reinterpret_cast<const unsigned char*>(&audio[block * kBlockSamples]),
                     kBlockSamples * 2);
    }
    std::vector<PhoneRun> runs = SampleClipPath("wake-1.wav").runs;
    runs.back().frames = 20;
    mInfo.reportPcm = &ring;
    mInfo.trunksDecoded = 12;
    mInfo.frameOffset = 91;  // the word lies at [31, 180) of the last 200 frames
    const auto processor = Start<KwsCompositePostProcessor>(405);
    const Json::Value result = ParseJson(Chunk(*processor, runs, {67, 1}));

    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["word"], kWakeDisplay);
    EXPECT_EQ(result["pinyin"], kWakeWord);
    EXPECT_EQ(result["word_start_frame"], 31);
    EXPECT_EQ(result["word_end_frame"], 180);
    EXPECT_EQ(result["word_end_to_end_frame"], 20);
    EXPECT_EQ(result["trigger_type"], 2);
    EXPECT_EQ(result["trunk_cnt_decoded"], 12);
    // With 244 frames pushed the window begins 44 frames, or 7040 samples, into the clip. Counting
    // from the start of the ring would measure audio 44 frames too early.
    const size_t windowStart = blocks * kBlockSamples - 200 * 160;
    double sum = 0;
    for (size_t i = windowStart + 31 * 160; i < windowStart + 180 * 160; ++i) {
        sum += static_cast<double>(audio[i]) * audio[i];
    }
    // Mean power in decibels over the 149 frames of the word, 160 samples each; the sum must be
    // divided by the samples of the word, not of the window.
    EXPECT_NEAR(result["energy"].asDouble(), 10 * std::log10(sum / (149 * 160)), 0.01);

    // The very first check succeeds here, whereas silence alone has to wait for many chunks.
    EXPECT_TRUE(processor->CheckReset()) << "right after a wake-up";
}

TEST_F(CompositePostProcessorTest, ALowThresholdMatchIsReportedOnce) {
    // The score of the clip lies between the two limits set here: too low for a wake-up at 0.7,
    // high enough for the low-threshold report at 0.5.
    mParams->mJudgeParams.mDynamicWordConfThres = 0.7F;
    mParams->mJudgeParams.mMultimodalThres.highConfThres = 0.5F;
    mInfo.lowThresEnabled = true;
    const auto processor = Start<KwsCompositePostProcessor>(405);
    Json::Value result = ParseJson(WakeChunk(*processor));
    EXPECT_EQ(result["result_type"], "low_thres_report");
    EXPECT_EQ(result["energy"], 0.0) << "no report audio";
    // With the flag off, the same match at the same thresholds is an ordinary unconfident result.
    mInfo.lowThresEnabled = false;
    result = ParseJson(WakeChunk(*processor));
    EXPECT_EQ(result["result_type"], "unconfident");
}

TEST_F(CompositePostProcessorTest, AnnouncesAPreWakeupOnce) {
    const TestKit::TempDir dir;
    // The empty entry 0 pushes the pronunciation to entry 1, the word id that the paths below
    // carry.
    KwsTest::WriteW2p(dir / "prewakeup.w2p", {{}, {{173, 35}}});
    const auto processor = Start<KwsCompositePostProcessor>(405, dir / "prewakeup.w2p");
    const std::vector<PhoneRun> runs = {{kSilence, 30, 6}, {469, 8, 4}, {275, 8, 4},      {131, 8, 4},
                                        {475, 8, 4},       {279, 8, 4}, {kSilence, 40, 8}};
    mInfo.channel = 2;
    Json::Value result = ParseJson(Chunk(*processor, runs, {1}));
    EXPECT_EQ(result["result_type"], "pre_wakeup");
    EXPECT_EQ(result["word"], kWakeWord);
    EXPECT_EQ(result["channel"], 2);
    // The identical chunk again: the announcement must not be repeated while the word stays on the
    // path.
    result = ParseJson(Chunk(*processor, runs, {1}));
    EXPECT_EQ(result["result_type"], "unconfident");
}

TEST_F(CompositePostProcessorTest, CarriesTheCloudReportFieldsWhileTheSwitchIsOn) {
    // Copied first so that the report is judged by the same settings as the wake-up, apart from
    // the cloud thresholds replaced on the next line.
    mParams->mReportJudgeParams = mParams->mJudgeParams;
    mParams->mReportJudgeParams.mCloudThres = {{0.5F, 1}, {0.5F, 1}};
    const auto processor = Start<KwsCompositePostProcessor>(405);
    Json::Value result = ParseJson(WakeChunk(*processor));
    EXPECT_FALSE(result.isMember("report_type"));

    // Turned on after the processor has started; the next chunk must already carry the report
    // fields.
    mParams->mReportJudgeParams.mCloudSwitch = true;
    result = ParseJson(WakeChunk(*processor));
    EXPECT_EQ(result["report_type"], "tdnn");
    EXPECT_EQ(result["ReportResult"], true);
    EXPECT_EQ(result["ReportWord"], kWakeDisplay);
    EXPECT_EQ(result["report_with_wakeup"], true);
    // The answer is ignored. The call comes between the wake-up and the silent chunk, whose report
    // must no longer claim a wake-up.
    processor->CheckReset();
    result = ParseJson(Chunk(*processor, kSilencePath, {}));
    EXPECT_EQ(result["report_with_wakeup"], false);
    EXPECT_EQ(result["ReportResult"], false);
    EXPECT_EQ(result["score"], 0.0) << "the best score was read by the wake-up";
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
