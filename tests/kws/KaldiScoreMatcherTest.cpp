#include <gmock/gmock.h>

#include "SampleGraph.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kws/KaldiScoreMatcher.h"

namespace AudioEngine::Speech::Asr {
namespace {

using KwsTest::ClipPath;
using KwsTest::MakePath;
using KwsTest::PhoneRun;
using KwsTest::SampleClipPath;
using KwsTest::SampleGraph;
using KwsTest::SampleParams;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr char kWakeWord[] = "(ke1)^(wa1)^(ke1)^(wa1)";
constexpr char kLampWord[] = "(da3)^(kai1)^(ke4)^(ting1)^(deng1)";
constexpr int kSilence = 1;

// The mean score per frame of the runs after the first silence, silences left out: the word of a
// sample clip, whose path is filler, silence, word, silence.
float WordScore(const std::vector<PhoneRun>& runs) {
    float sum = 0;
    int frames = 0;
    bool afterSilence = false;
    for (const PhoneRun& run : runs) {
        afterSilence = afterSilence || run.phone <= 20;
        if (afterSilence && run.phone > 20) {
            sum += run.score;
            frames += run.frames;
        }
    }
    return sum / static_cast<float>(frames);
}

class KaldiScoreMatcherTest : public testing::Test {
protected:
    void Make(int scenario = 401) {
        mGraph = SampleGraph::Load(scenario, mW2p);
        mMatcher = std::make_unique<KaldiScoreMatcher>(mGraph, mParams);
    }

    // Matches one chunk whose best path is `runs` with `wordIds` on it.
    int Match(const std::vector<PhoneRun>& runs, std::vector<int> wordIds, bool lowThres = false) {
        mInfo.bestPath = MakePath(runs, wordIds);
        mWordIds = std::move(wordIds);
        return mMatcher->MatchTargetWords({&mInfo, &mWordIds, false, lowThres}, mMatched, &mUnconf);
    }

    int MatchClip(const std::string& clip) {
        const ClipPath path = SampleClipPath(clip);
        return Match(path.runs, path.wordIds);
    }

    std::shared_ptr<LocalAsrEngineParams> mParams = SampleParams();
    ScoreJudgeParams& mJudge = mParams->mJudgeParams;
    std::string mW2p;
    std::shared_ptr<SampleGraph> mGraph;
    std::unique_ptr<KaldiScoreMatcher> mMatcher;
    PostProcessInfo mInfo;
    std::vector<int> mWordIds;
    MatchedWords mMatched;
    int mUnconf = -1;
};

TEST_F(KaldiScoreMatcherTest, AcceptsTheWakeClipsAndNothingElse) {
    const struct {
        const char* clip;
        const char* word;  // nullptr: nothing accepted
    } cases[] = {
        {"wake-1.wav", kWakeWord},    {"wake-2.wav", kWakeWord},    {"wake-3-noisy.wav", kWakeWord},
        {"lamp.wav", kLampWord},      {"near-miss.wav", nullptr},   {"chatter.wav", nullptr},
        {"hello-robot.wav", nullptr}, {"answer-call.wav", nullptr},
    };
    for (const auto& c : cases) {
        Make();
        SCOPED_TRACE(c.clip);
        const int accepted = MatchClip(c.clip);
        if (c.word == nullptr) {
            EXPECT_EQ(accepted, 0);
            EXPECT_THAT(mMatched, IsEmpty());
            continue;
        }
        ASSERT_EQ(accepted, 1);
        ASSERT_EQ(mMatched.size(), 1U);
        EXPECT_EQ(mMatched[0].first, c.word);
        EXPECT_NEAR(mMatched[0].second, WordScore(SampleClipPath(c.clip).runs), 1e-4);
        EXPECT_EQ(mUnconf, 0);
        bool need = false;
        std::string word;
        mMatcher->NeedReport(need, word);
        EXPECT_TRUE(need);
        EXPECT_EQ(word, c.word);
    }
}

TEST_F(KaldiScoreMatcherTest, DescribesTheWordOfTheLastPathOnce) {
    Make();
    ASSERT_EQ(MatchClip("wake-1.wav"), 1);
    WordsInfo words;
    mMatcher->GetWordsInfo(words);
    // The filler phone 212 before the silence is recorded too, so the word begins at frame 0.
    EXPECT_EQ(words.startFrame, 0);
    EXPECT_EQ(words.endFrame, 3 + 42 + 104);
    EXPECT_THAT(words.phones, ElementsAre(212, 293, 183, 451, 27, 295, 183, 451, 26));
    ASSERT_EQ(words.scoreTexts.size(), 11U);
    EXPECT_EQ(words.scoreTexts[0].Format(), "212,3,-0.74");
    EXPECT_EQ(words.scoreTexts[1].Format(), "1,42,0.23");
    EXPECT_EQ(words.scoreTexts[2].Format(), "293,13,0.68");
    EXPECT_EQ(words.scoreTexts[10].Format(), "1,95,0.25");
    EXPECT_NEAR(words.score, WordScore(SampleClipPath("wake-1.wav").runs), 1e-4);

    mMatcher->GetWordsInfo(words);
    EXPECT_EQ(words.score, 0) << "the best score is handed out once";
}

TEST_F(KaldiScoreMatcherTest, StepsWithoutAudioCountForFramesButNotForScores) {
    Make();
    const ClipPath clip = SampleClipPath("wake-1.wav");
    mInfo.bestPath = MakePath(clip.runs, clip.wordIds);
    // Two word arcs without audio in front of the phone 293, which begins at frame 45.
    mInfo.bestPath.insert(mInfo.bestPath.begin() + 45, 2, PathArc{});
    mWordIds = clip.wordIds;
    ASSERT_EQ(mMatcher->MatchTargetWords({&mInfo, &mWordIds, false, false}, mMatched, &mUnconf), 1);
    EXPECT_NEAR(mMatched[0].second, WordScore(clip.runs), 1e-4);
    WordsInfo words;
    mMatcher->GetWordsInfo(words);
    EXPECT_EQ(words.endFrame, 3 + 42 + 2 + 104);
    EXPECT_EQ(words.scoreTexts[1].Format(), "1,44,0.23") << "the silence reaches to the next phone";
}

TEST_F(KaldiScoreMatcherTest, ScoresTheLastOccurrenceInTheLastSpanThatHasIt) {
    Make();
    const std::vector<PhoneRun> word = {{293, 13, 6.5F}, {183, 15, 7.5F}, {451, 10, 5}, {27, 14, 7},
                                        {295, 11, 5.5F}, {183, 15, 7.5F}, {451, 10, 5}, {26, 16, 8}};
    std::vector<PhoneRun> runs = {{kSilence, 40, 8}};
    runs.insert(runs.end(), word.begin(), word.end());  // mean 0.5
    runs.push_back({kSilence, 20, 4});
    for (PhoneRun run : word) {  // the same word again, at mean 0.6
        run.score = 0.6F * static_cast<float>(run.frames);
        runs.push_back(run);
    }
    // A long silence, then a span too short for the word.
    runs.push_back({kSilence, 101, 20});
    runs.push_back({293, 10, 6});
    runs.push_back({kSilence, 30, 6});

    TestKit::LogCapture log;
    ASSERT_EQ(Match(runs, {1}), 1);
    EXPECT_TRUE(log.Contains("short span mismatch"));
    EXPECT_NEAR(mMatched[0].second, 0.6F, 1e-5);
}

TEST_F(KaldiScoreMatcherTest, RejectsShortLongAndUnconfidentPhones) {
    const ClipPath clip = SampleClipPath("wake-1.wav");
    const auto withRun = [&](size_t index, PhoneRun run) {
        std::vector<PhoneRun> runs = clip.runs;
        runs[index] = run;
        return runs;
    };
    const struct {
        const char* what;
        std::vector<PhoneRun> runs;
        int accepted;
        const char* log;
    } cases[] = {
        {"a phone of 2 frames", withRun(3, {183, 2, 1}), 0, "short phone mismatch(2/3)"},
        {"a consonant of 51 frames", withRun(2, {293, 51, 34}), 0, "long consonant mismatch(51/50)"},
        {"a vowel of 51 frames", withRun(3, {183, 51, 34}), 1, nullptr},
        {"one unconfident phone", withRun(3, {183, 15, 0.6F}), 1, "unconfident phoneme(183) mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        TestKit::LogCapture log;
        EXPECT_EQ(Match(c.runs, clip.wordIds), c.accepted);
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log));
        }
    }
    Make();
    std::vector<PhoneRun> twoUnconfident = withRun(3, {183, 15, 0.6F});
    twoUnconfident[5] = {295, 11, 0.5F};
    EXPECT_EQ(Match(twoUnconfident, clip.wordIds), 0) << "one unconfident phone is allowed";

    mParams->mJudgeParams.tgt_words_unconf_phone_num_relative_thres_ = 5;
    Make();
    EXPECT_EQ(Match(withRun(3, {183, 15, 0.6F}), clip.wordIds), 1) << "8 phones / 5 allow one";
    mParams->mJudgeParams.tgt_words_unconf_phone_num_relative_thres_ = 9;
    Make();
    EXPECT_EQ(Match(withRun(3, {183, 15, 0.6F}), clip.wordIds), 0) << "8 phones / 9 allow none";
}

TEST_F(KaldiScoreMatcherTest, PathsWithoutAWordToVerifyAcceptNothing) {
    Make();
    TestKit::LogCapture log;
    EXPECT_EQ(Match({{kSilence, 50, 10}}, {1}), 0) << "a single run";
    EXPECT_EQ(Match({}, {1}), 0);
    EXPECT_TRUE(log.Contains("get phoneme score, invalid params"));
    EXPECT_EQ(Match(SampleClipPath("wake-1.wav").runs, {}), 0) << "no words";
    EXPECT_EQ(Match(SampleClipPath("wake-1.wav").runs, {67, 3}), 0) << "no target word";
    bool need = true;
    std::string word = "x";
    mMatcher->NeedReport(need, word);
    EXPECT_FALSE(need);
    EXPECT_EQ(word, "");
}

// After a near miss the word threshold falls to its low value at the fourth chunk.
TEST_F(KaldiScoreMatcherTest, LowersTheWordThresholdFourChunksAfterANearMiss) {
    mJudge.mDynamicWordConfThres = 0.7F;  // above the clip's 0.61
    mJudge.mDynamicThres1 = 0.5F;
    Make();
    const std::vector<PhoneRun> runs = SampleClipPath("wake-1.wav").runs;
    EXPECT_EQ(Match(runs, {1}), 0) << "arms the delay";
    EXPECT_EQ(Match({{kSilence, 50, 10}}, {1}), 0);
    EXPECT_EQ(Match(runs, {1}), 0) << "re-arms it";
    for (int chunk = 1; chunk <= 3; ++chunk) {
        EXPECT_EQ(Match({{kSilence, 50, 10}}, {1}), 0) << chunk;
    }
    EXPECT_EQ(Match(runs, {1}), 1) << "the fourth chunk after the last near miss";
    EXPECT_EQ(Match(runs, {1}), 1);
    mMatcher->UpdateHighConfThres();
    EXPECT_EQ(Match(runs, {1}), 0);

    mJudge.mDynamicThres1 = 0.61F;  // the mid threshold too high to arm
    Make();
    for (int chunk = 0; chunk < 5; ++chunk) {
        EXPECT_EQ(Match(runs, {1}), 0) << chunk;
    }
}

TEST_F(KaldiScoreMatcherTest, LowThresholdMatchingReportsWhatTheNormalOneMisses) {
    mJudge.mDynamicWordConfThres = 0.7F;
    mJudge.mMultimodalThres.highConfThres = 0.5F;
    Make(405);
    const std::vector<PhoneRun> runs = SampleClipPath("wake-1.wav").runs;
    EXPECT_EQ(Match(runs, {1}, false), 0);
    EXPECT_FALSE(mMatcher->IsLowThresReportSucc());
    EXPECT_EQ(Match(runs, {1}, true), 0);
    EXPECT_TRUE(mMatcher->IsLowThresReportSucc());
    ASSERT_EQ(mMatched.size(), 1U);
    EXPECT_EQ(mMatched[0].first, kWakeWord);
    mMatcher->ResetLowThresReportParam();
    EXPECT_FALSE(mMatcher->IsLowThresReportSucc());
}

TEST_F(KaldiScoreMatcherTest, RejudgesWithTheReportThresholds) {
    mParams->mReportJudgeParams = mJudge;
    mParams->mReportJudgeParams.mDynamicWordConfThres = 0.65F;  // above the clip's 0.61
    Make(407);
    const std::vector<PhoneRun> runs = SampleClipPath("wake-1.wav").runs;
    bool need = true;
    std::string word;
    EXPECT_EQ(Match(runs, {1}), 1);
    mMatcher->NeedReport(need, word);
    EXPECT_FALSE(need) << "scenario 407 reports only what the report thresholds accept";
    EXPECT_EQ(word, kWakeWord);

    mParams->mReportJudgeParams.mCloudSwitch = true;
    mParams->mReportJudgeParams.mCloudThres = {{0.5F, 1}, {0.6F, 1}};
    EXPECT_EQ(Match(runs, {1}), 1);
    mMatcher->NeedReport(need, word);
    EXPECT_TRUE(need) << "word 1's cloud row";
    EXPECT_EQ(word, kWakeWord);
}

// A long special phone counts as 10 frames and moves the word's start; however often the word is
// scored in a chunk, the start moves once.
TEST_F(KaldiScoreMatcherTest, ClipsALongSpecialPhoneOnce) {
    const TestKit::TempDir dir;
    mW2p = dir / "special.w2p";
    KwsTest::WriteW2p(mW2p, {{}, {{469, 293, 183}}, {{173, 35}}});
    mJudge.mDynamicWordConfThres = 0.7F;
    mJudge.mMultimodalThres.highConfThres = 0.5F;
    mParams->mReportJudgeParams = mJudge;
    mParams->mReportJudgeParams.mCloudSwitch = true;
    mParams->mReportJudgeParams.mCloudThres = {{0.5F, 1}};
    Make(405);
    const std::vector<PhoneRun> runs = {
        {kSilence, 30, 6}, {469, 15, 7.5F}, {293, 13, 8.875F}, {183, 15, 8.972F}, {kSilence, 40, 8}};
    EXPECT_EQ(Match(runs, {1}, true), 0);
    EXPECT_TRUE(mMatcher->IsLowThresReportSucc());
    ASSERT_EQ(mMatched.size(), 1U);
    EXPECT_NEAR(mMatched[0].second, (7.5F * 10 / 15 + 8.875F + 8.972F) / (10 + 13 + 15), 1e-5);
    bool need = false;
    std::string word;
    mMatcher->NeedReport(need, word);
    EXPECT_TRUE(need) << "the report pass scored the word too";
    WordsInfo words;
    mMatcher->GetWordsInfo(words);
    EXPECT_EQ(words.startFrame, 30 + 15 - 10);
    EXPECT_EQ(words.endFrame, 30 + 15 + 13 + 15);
}

TEST_F(KaldiScoreMatcherTest, FindsThePreWakeupPatternInTheMultiChannelScenarios) {
    const TestKit::TempDir dir;
    mW2p = dir / "prewakeup.w2p";
    KwsTest::WriteW2p(mW2p, {{}, {{173, 35}}, {{173, 35}}});
    const std::vector<PhoneRun> runs = {{kSilence, 30, 6}, {469, 8, 4}, {275, 8, 4},      {131, 8, 4},
                                        {475, 8, 4},       {279, 8, 4}, {kSilence, 40, 8}};
    Make(401);
    EXPECT_EQ(Match(runs, {1}), 0);
    EXPECT_FALSE(mMatcher->IsPreWakeupSucc());

    Make(405);
    EXPECT_EQ(Match(runs, {1}), 0);
    EXPECT_TRUE(mMatcher->IsPreWakeupSucc());
    for (uint32_t query = 2; query <= mJudge.mDynamicThres4 + 1; ++query) {
        EXPECT_FALSE(mMatcher->IsPreWakeupSucc()) << query;
    }
    EXPECT_EQ(Match(runs, {1}), 0) << "the time-out ended it; the pattern is found again";
    EXPECT_TRUE(mMatcher->IsPreWakeupSucc());
    mMatcher->ResetPreWakeupParam();
    EXPECT_FALSE(mMatcher->IsPreWakeupSucc());
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
