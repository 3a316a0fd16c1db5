/*
 * Finds target words in the token sequences of decoder hypotheses and decides which occurrence, if
 * any, is good enough to report. ConformerWordsSearcher turns words and their spellings into keys
 * and lists the occurrences; ConformerScoreMatcher picks a threshold row by word index, then
 * weighs token probabilities, time span and energy, and compares with similar words. The fixture
 * fills resource and parameters by hand, so no files are read, and the matcher shares both with
 * the test. Match is the full path, while the static functions are also tested alone.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "config/LocalAsrEngineParams.h"
#include "conformer/ConformerDecoderResource.h"
#include "conformer/ConformerScoreMatcher.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using testing::FloatEq;

constexpr char kLamp[] = "(da3)^(kai1)^(deng1)";

// A hypothesis of the WFST kind: linear token probabilities.
DecodeResult Hypothesis(const std::vector<std::string>& tokens, const std::vector<float>& probs,
                        std::vector<int> times = {}) {
    DecodeResult result;
    result.score = 0.5F;
    result.tokens = tokens;
    result.tokenProbs = probs;
    if (times.empty()) {
        // Default times are 10, 12, 14 and so on: close enough together for the span check, and
        // late enough that the energy window is not empty as it is at frame 0.
        for (size_t i = 0; i < tokens.size(); ++i) {
            times.push_back(static_cast<int>(10 + 2 * i));
        }
    }
    result.tokenTimes = times;
    return result;
}

std::vector<std::string> Wake() {
    return {"(ke1)", "(wa1)", "(ke1)", "(wa1)"};
}

class ConformerScoreMatcherTest : public testing::Test {
protected:
    void SetUp() override {
        resource = std::make_shared<ConformerDecoderResource>(DecoderResourceConfigs());
        resource->mWordsToText = {{kDefaultWakeupKey, "柯瓦柯瓦"}, {kLamp, "打开灯"}};
        resource->mWordsToId = {{kDefaultWakeupKey, 1}, {kLamp, 7}};
        params = std::make_shared<LocalAsrEngineParams>();
        // Ids below this count are listed, so the wake phrase with id 1 is listed and the lamp
        // phrase with id 7 is not.
        config().mDecoderParms.listedWordCount = 2;
        // The position in this list is the index GetWordsIdx returns. The wake phrase gets 1 and
        // so needs 0.5, while index 0 has no thresholds.
        config().mCtcWordsThres = {{}, Row(0.5F), Row(0.6F), Row(0.6F), Row(0.6F), Row(0.7F)};
    }

    StreamConformerConfig& config() { return params->mStreamConformerConfig; }

    // A row needs seven entries: up to six for single token values and the last, entry 6, for
    // their mean.
    static std::vector<float> Row(float value) { return std::vector<float>(7, value); }

    ConformerScoreMatcher Matcher() const { return ConformerScoreMatcher(resource, params); }

    // Matches WFST-kind hypotheses, all inspected, with energies loud enough everywhere.
    bool Match(ConformerScoreMatcher& matcher, const std::vector<DecodeResult>& hypotheses,
               DecodeResultInfo& out) {
        ConformerWordsMatchInfo info;
        info.searchType = 1;
        info.hypothesesToInspect = 10;
        return matcher.MatchTargetWords(hypotheses, std::vector<float>(400, 1.0F), info, out);
    }

    std::shared_ptr<ConformerDecoderResource> resource;
    std::shared_ptr<LocalAsrEngineParams> params;
};

TEST_F(ConformerScoreMatcherTest, OccurrencesNeverOverlap) {
    ConformerWordsSearcher searcher;
    // The spelling "(a)" has a single token and yields no key, which is why one key remains of two
    // words.
    searcher.GenerateWordsMap({{"啊啊", {"(a)^(a)"}}, {"一", {"(a)"}}});
    EXPECT_EQ(searcher.Keys().size(), 1U);
    std::vector<TargetWordsInfo> found;
    // The braces hold the search type and the index of the hypothesis: 1 means linear
    // probabilities, 0 log scores, and 3 comes back as hypothesisIndex.
    EXPECT_TRUE(searcher.GetMatchedTargetWords(
        Hypothesis({"(a)", "(a)", "(a)", "(b)", "(a)", "(a)"}, {0.9F, 0.8F, 0.7F, 0.6F, 0.5F, 0.4F}), {1, 3},
        found));
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].startPosition, 0U);
    // After the match at 0 and 1 the search goes on at 2, where "(a)" is followed by "(b)", so the
    // next hit is at 4. The pair at 1 and 2 is not reported because it shares a token with the
    // first.
    EXPECT_EQ(found[1].startPosition, 4U);
    EXPECT_THAT(found[1].tokenProbs, ElementsAre(0.5F, 0.4F));
    EXPECT_EQ(found[1].hypothesisIndex, 3);
    EXPECT_EQ(found[1].text, "啊啊");

    // Log scores of the prefix search come back as probabilities.
    found.clear();
    DecodeResult logs = Hypothesis({"(a)", "(a)"}, {std::log(0.5F), std::log(0.25F)});
    logs.score = std::log(0.125F);
    EXPECT_TRUE(searcher.GetMatchedTargetWords(logs, {0, 0}, found));
    EXPECT_THAT(found[0].tokenProbs, ElementsAre(FloatEq(0.5F), FloatEq(0.25F)));
    EXPECT_FLOAT_EQ(found[0].score, 0.125F);

    TestKit::LogCapture log;
    // Two tokens with one probability cannot be paired by position, so the whole hypothesis is
    // refused.
    DecodeResult broken = Hypothesis({"(a)", "(a)"}, {0.5F});
    EXPECT_FALSE(searcher.GetMatchedTargetWords(broken, {1, 0}, found));
    EXPECT_TRUE(log.Contains("get target words failed, times, times prob or words vec size is not equal"));
}

TEST_F(ConformerScoreMatcherTest, ScoresAreComparedSorted) {
    const std::vector<float> row{0.85F, 0.8F, 0.6F, 0.0F, 0.0F, 0.0F, 0.8F};
    struct Case {
        std::vector<float> values;
        std::vector<float> thresholds;
        bool satisfied;
    };
    // Values are sorted in descending order before they meet entries 0, 1, 2 and so on, which
    // makes the first two cases equal. In the fourth each value passes its own entry, but (0.86 +
    // 0.8 + 0.7) / 3 = 0.787 misses entry 6. Eight values are more than a row can judge, so they
    // fail even against zeros.
    const Case cases[] = {
        {{0.9F, 0.8F, 0.7F}, row, true},
        {{0.9F, 0.7F, 0.8F}, row, true},
        {{0.9F, 0.8F, 0.5F}, row, false},                                  // third best below 0.6
        {{0.86F, 0.8F, 0.7F}, {0.85F, 0.8F, 0.6F, 0, 0, 0, 0.8F}, false},  // mean 0.787 below 0.8
        {{0.9F, 0.9F}, std::vector<float>(6, 0.0F), false},                // six entries reject everything
        {std::vector<float>(8, 1.0F), std::vector<float>(7, 0.0F), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConformerScoreMatcher::IsWordsScoreSatisfy(c.values, c.thresholds), c.satisfied);
    }
}

TEST_F(ConformerScoreMatcherTest, WordIndexOfListedAndOtherWords) {
    const auto matcher = Matcher();
    EXPECT_EQ(matcher.GetWordsIdx(kDefaultWakeupKey, 4), 1U);
    EXPECT_EQ(matcher.GetWordsIdx(kLamp, 3), 2U);  // id 7 is not below the listed count
    // Outside the list the length decides: three tokens give 2 and five give 4, one less than the
    // length, while two and six tokens share index 5.
    EXPECT_EQ(matcher.GetWordsIdx("(x)^(y)^(z)^(w)^(v)", 5), 4U);
    EXPECT_EQ(matcher.GetWordsIdx("(x)^(y)", 2), matcher.GetWordsIdx("(x)^(y)^(z)^(w)^(v)^(u)", 6));
    EXPECT_EQ(matcher.GetWordsIdx("(x)^(y)", 2), 5U);
}

TEST_F(ConformerScoreMatcherTest, SubframeEnergyWindow) {
    const FrameEnergyOpts opts;
    std::vector<float> energies(100);
    for (size_t i = 0; i < energies.size(); ++i) {
        energies[i] = static_cast<float>(i);
    }
    // Output frame 10 looks at input frames 16 to 38: the three loudest are 36, 37, 38.
    EXPECT_FLOAT_EQ(ConformerScoreMatcher::GetSubframeEnergy(energies, 10, opts), 37.0F);
    TestKit::LogCapture log;
    // At output frame 0 the window would end before it starts, so there is nothing to average and
    // 0 comes back.
    EXPECT_EQ(ConformerScoreMatcher::GetSubframeEnergy(energies, 0, opts), 0.0F);
    EXPECT_TRUE(log.Contains("get subframe energy failed, start and end is invalid, 0, -1"));
    EXPECT_EQ(ConformerScoreMatcher::GetSubframeEnergy({}, 3, opts), 0.0F);
}

TEST_F(ConformerScoreMatcherTest, BestConfidentOccurrenceWins) {
    auto matcher = Matcher();
    DecodeResultInfo out;
    ASSERT_TRUE(Match(matcher, {Hypothesis(Wake(), {0.9F, 0.8F, 0.9F, 0.8F})}, out));
    EXPECT_EQ(out.pinyin, kDefaultWakeupKey);
    EXPECT_EQ(out.word, "柯瓦柯瓦");
    // The score is the mean of the token probabilities: (0.9 + 0.8 + 0.9 + 0.8) / 4.
    EXPECT_FLOAT_EQ(out.score, 0.85F);
    EXPECT_TRUE(out.listed);
    EXPECT_EQ(out.resultType, "unconfident");
    EXPECT_EQ(out.tokenEnergies.size(), 4U);

    // Below the word's row: out keeps what it had.
    DecodeResultInfo kept;
    kept.word = "before";
    // Sorted, the values are 0.9, 0.9, 0.8 and 0.4. The mean of 0.75 would pass, but the fourth
    // value is below 0.5.
    EXPECT_FALSE(Match(matcher, {Hypothesis(Wake(), {0.9F, 0.4F, 0.9F, 0.8F})}, kept));
    EXPECT_EQ(kept.word, "before");

    // Equal means in two hypotheses: the first hypothesis wins.
    ASSERT_TRUE(Match(matcher,
                      {Hypothesis(Wake(), {0.9F, 0.8F, 0.9F, 0.8F}, {1, 3, 5, 7}),
                       Hypothesis(Wake(), {0.8F, 0.9F, 0.8F, 0.9F}, {2, 4, 6, 8})},
                      out));
    EXPECT_THAT(out.tokenTimes, ElementsAre(1, 3, 5, 7));
}

TEST_F(ConformerScoreMatcherTest, TooLongSpanAndLowEnergyFail) {
    auto matcher = Matcher();
    DecodeResultInfo out;
    TestKit::LogCapture log;
    // The probabilities are those of an accepted match, so only the span of 90 frames, against 6
    // by default, can cause the refusal.
    EXPECT_FALSE(Match(matcher, {Hypothesis(Wake(), {0.9F, 0.8F, 0.9F, 0.8F}, {0, 30, 60, 90})}, out));
    EXPECT_TRUE(log.Contains("target words time interval is too large"));

    // Takes effect although the matcher already exists, since it holds the same parameters object.
    // The energies are 1.0 everywhere, below the 2.0 asked at index 1.
    config().mCtcWordsEnergyThres = {{}, Row(2.0F)};
    EXPECT_FALSE(Match(matcher, {Hypothesis(Wake(), {0.9F, 0.8F, 0.9F, 0.8F})}, out));
}

TEST_F(ConformerScoreMatcherTest, EmptyThresholdsAcceptFirstMatchUnchecked) {
    config().mCtcWordsThres.clear();
    auto matcher = Matcher();
    DecodeResultInfo out;
    // Both the values of 0.1 and the span of 300 frames would be refused with the fixture's rows;
    // without rows neither is checked.
    ASSERT_TRUE(Match(matcher, {Hypothesis(Wake(), {0.1F, 0.1F, 0.1F, 0.1F}, {0, 100, 200, 300})}, out));
    EXPECT_EQ(out.pinyin, kDefaultWakeupKey);
}

TEST_F(ConformerScoreMatcherTest, StrongerSimilarWordBeatsTheWakePhrase) {
    config().mPrefixSimilarWords = {{"柯瓦柯达", {"(ke1)^(wa1)^(ke1)^(da2)"}}};
    auto matcher = Matcher();
    const DecodeResult wake = Hypothesis(Wake(), {0.8F, 0.8F, 0.8F, 0.8F}, {10, 12, 14, 16});
    const DecodeResult similar =
        Hypothesis({"(ke1)", "(wa1)", "(ke1)", "(da2)"}, {0.9F, 0.9F, 0.9F, 0.9F}, {11, 13, 15, 17});
    DecodeResultInfo out;
    // The similar word differs in its last token only, starts one frame later and has a mean of
    // 0.9 against 0.8, so the wake phrase is taken to be a mishearing of it.
    EXPECT_FALSE(Match(matcher, {wake, similar}, out));
    // A weaker similar word, or one far away in time, does not.
    EXPECT_TRUE(
        Match(matcher, {wake, Hypothesis(similar.tokens, {0.7F, 0.7F, 0.7F, 0.7F}, {11, 13, 15, 17})}, out));
    // Just as strong, but shifted by ten frames, so it counts as a separate utterance and the wake
    // phrase stands.
    EXPECT_TRUE(
        Match(matcher, {wake, Hypothesis(similar.tokens, {0.9F, 0.9F, 0.9F, 0.9F}, {20, 22, 24, 26})}, out));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
