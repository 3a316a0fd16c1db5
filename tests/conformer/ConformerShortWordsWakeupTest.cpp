/*
 * Feeds a short-word detector one chunk at a time and checks when it wakes, what it reports and
 * what stops it. A word that passes the first checks is held rather than reported, and wakes only
 * if the next two chunks still show it at the same times. This waiting state lives in
 * ConformerShortWordsWakeup, so the order and number of Step calls matter, and Reset clears it.
 * Score rules are checked separately through static functions.
 */
#include <gmock/gmock.h>

#include "config/LocalAsrEngineParams.h"
#include "conformer/ConformerShortWordsWakeup.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;

constexpr char kShortKey[] = "(xiao3)^(wa1)";

// A WFST-kind hypothesis: linear probabilities.
DecodeResult Hypothesis(const std::vector<std::string>& tokens, const std::vector<float>& probs,
                        const std::vector<int>& times) {
    DecodeResult result;
    result.tokens = tokens;
    result.tokenProbs = probs;
    result.tokenTimes = times;
    return result;
}

class ConformerShortWordsWakeupTest : public testing::Test {
protected:
    void SetUp() override {
        params = std::make_shared<LocalAsrEngineParams>();
        config.enabled = true;
        config.shortWords = {{"小瓦", {kShortKey}}};
    }

    // One chunk: whether it wakes, with `out` filled.
    bool Step(ConformerShortWordsWakeup& words, const DecodeResult& hypothesis, DecodeResultInfo& out) {
        // The same info and energies are passed for each chunk, so a different answer to the same
        // hypothesis comes from state kept between calls.
        ShortWordsMatchInfo info{SearchType::kWfst, 5, 0, 0.0F};
        return words.ShortWordsWakeup({hypothesis}, std::vector<float>(200, 20.0F), info, out);
    }

    std::shared_ptr<LocalAsrEngineParams> params;
    ConformerShortWordsConfig config;
};

TEST_F(ConformerShortWordsWakeupTest, WakesTwoChunksAfterFirstSeen) {
    ConformerShortWordsWakeup words(params, config);
    const DecodeResult word = Hypothesis({"(xiao3)", "(wa1)"}, {0.9F, 0.9F}, {2, 4});
    DecodeResultInfo out;
    EXPECT_FALSE(Step(words, word, out));
    EXPECT_EQ(out.resultType, "unconfident");
    // The word did not wake yet but is already held for the wake-up route, so callers can tell a
    // pending word from an absent one.
    EXPECT_TRUE(words.IsShortWordsExistInEmit(ShortWordRouteType::kWakeup));
    EXPECT_FALSE(Step(words, word, out));
    ASSERT_TRUE(Step(words, word, out));
    EXPECT_EQ(out.resultType, "short_words_wakeup");
    EXPECT_TRUE(out.reportFlag);
    EXPECT_EQ(out.word, "小瓦");
    EXPECT_EQ(out.pinyin, kShortKey);
    // 2 is reported for a word with nothing after it; the one-shot test, where speech follows,
    // gets 1.
    EXPECT_EQ(out.triggerType, 2);
    EXPECT_THAT(out.tokenTimes, ElementsAre(2, 4));
}

TEST_F(ConformerShortWordsWakeupTest, OneShotAndItsInterval) {
    ConformerShortWordsWakeup words(params, config);
    // "(ni3)" comes two frames after the word and turns the plain wake-up into a one-shot. It is
    // there from the first chunk, so it does not disturb the count.
    const DecodeResult word = Hypothesis({"(xiao3)", "(wa1)", "(ni3)"}, {0.9F, 0.9F, 0.9F}, {2, 4, 6});
    DecodeResultInfo out;
    Step(words, word, out);
    Step(words, word, out);
    ASSERT_TRUE(Step(words, word, out));
    EXPECT_EQ(out.triggerType, 1);
    // Start max(40 * (2 - 4) - 200, 0) = 0; the chunk two after the word's ends at output frame 14,
    // so now = 10 * (4 * 14 + 7) + 15 = 645; the interval adds the tail margin of 100.
    EXPECT_EQ(out.timeInterval, 745);
    EXPECT_EQ(out.wordStartFrame, 745);
    // 100 + 645 - 10 * (4 * 0 + 7) - 200 - 15.
    EXPECT_EQ(out.wordEndFrame, 460);
}

TEST_F(ConformerShortWordsWakeupTest, BlackListedContinuationBlocksForGood) {
    // An entry is the word's own tokens plus the one that must not follow. It has to be in config
    // before the detector is built from it.
    config.partialMatchBlackList = {{"(xiao3)", "(wa1)", "(ge1)"}};
    ConformerShortWordsWakeup words(params, config);
    const DecodeResult word = Hypothesis({"(xiao3)", "(wa1)"}, {0.9F, 0.9F}, {2, 4});
    const DecodeResult continued = Hypothesis({"(xiao3)", "(wa1)", "(ge1)"}, {0.9F, 0.9F, 0.8F}, {2, 4, 8});
    DecodeResultInfo out;
    EXPECT_FALSE(Step(words, word, out));
    EXPECT_FALSE(Step(words, word, out));
    // This third chunk would have woken the word; "(ge1)" after it retires the occurrence instead.
    EXPECT_FALSE(Step(words, continued, out));
    // Retired: the plain word at the same times never wakes before a reset.
    EXPECT_FALSE(Step(words, word, out));
    EXPECT_FALSE(Step(words, word, out));
    EXPECT_FALSE(Step(words, word, out));
    // Forgets the retired occurrence, and the count begins again: two silent chunks, then the
    // wake-up.
    words.Reset();
    Step(words, word, out);
    Step(words, word, out);
    EXPECT_TRUE(Step(words, word, out));
}

TEST_F(ConformerShortWordsWakeupTest, MovedOccurrenceAndLateWordAreDropped) {
    ConformerShortWordsWakeup words(params, config);
    DecodeResultInfo out;
    Step(words, Hypothesis({"(xiao3)", "(wa1)"}, {0.9F, 0.9F}, {2, 4}), out);
    Step(words, Hypothesis({"(xiao3)", "(wa1)"}, {0.9F, 0.9F}, {2, 4}), out);
    // The times moved by one frame, from 2 and 4 to 3 and 5, so this is not the occurrence that
    // was waiting, and the third chunk brings no wake-up.
    EXPECT_FALSE(Step(words, Hypothesis({"(xiao3)", "(wa1)"}, {0.9F, 0.9F}, {3, 5}), out));

    // A confident, loud token just before the word breaks the beginning rule.
    ConformerShortWordsWakeup late(params, config);
    const DecodeResult preceded = Hypothesis({"(ni3)", "(xiao3)", "(wa1)"}, {0.9F, 0.9F, 0.9F}, {20, 22, 24});
    Step(late, preceded, out);
    // Breaking the beginning rule keeps the word off the wake-up route only; the intercept route
    // still holds it.
    EXPECT_FALSE(late.IsShortWordsExistInEmit(ShortWordRouteType::kWakeup));
    EXPECT_TRUE(late.IsShortWordsExistInEmit(ShortWordRouteType::kIntercept));
}

TEST_F(ConformerShortWordsWakeupTest, ScoreRules) {
    struct Case {
        std::vector<float> values;
        std::vector<float> thresholds;
        bool satisfied;
    };
    // Without thresholds anything passes, but with thresholds an empty value list fails. Entries 0
    // to 2 face the values sorted in descending order and entry 3, if present, their mean, so four
    // values do not fit. In the last case 0.9 meets 0.8 and 0.6 meets 0.55; unsorted, 0.6 would
    // have failed against 0.8.
    const Case cases[] = {
        {{0.1F}, {}, true},
        {{}, {0.5F}, false},
        {{0.9F, 0.6F}, {0.8F, 0.5F}, true},
        {{0.9F, 0.6F}, {0.5F, 0.5F, 0.5F, 0.8F}, false},  // mean 0.75 below entry 3
        {{0.9F, 0.9F, 0.9F, 0.9F}, {0.1F, 0.1F, 0.1F, 0.1F}, false},
        {{0.6F, 0.9F}, {0.8F, 0.55F}, true},  // compared sorted
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConformerShortWordsWakeup::IsShortWordsScoreSatisfy(c.values, c.thresholds), c.satisfied);
    }
    const std::vector<float> eleven(11, 0.5F);
    // With 2 as first argument the value at index 2 decides: 0.6 reaches 0.5 and 0.4 does not. Ten
    // thresholds are refused even when all are zero, and so is a value list that has no index 2.
    EXPECT_TRUE(ConformerShortWordsWakeup::CheckBlackListThresInvalid(2, {0.9F, 0.9F, 0.6F}, eleven));
    EXPECT_FALSE(ConformerShortWordsWakeup::CheckBlackListThresInvalid(2, {0.9F, 0.9F, 0.4F}, eleven));
    EXPECT_FALSE(ConformerShortWordsWakeup::CheckBlackListThresInvalid(2, {0.9F, 0.9F, 0.6F},
                                                                       std::vector<float>(10, 0.0F)));
    EXPECT_FALSE(ConformerShortWordsWakeup::CheckBlackListThresInvalid(2, {0.9F, 0.9F}, eleven));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
