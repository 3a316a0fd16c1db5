/*
 * Checks which thresholds the two score judges answer for a given word, phone and match state. The
 * fixture fills two parameter sets, one for judging and one for reporting, and each judge is built
 * on the pair. The tests then change the sets or the flags given to SetMatchInfo and ask again,
 * which works because the judges go on reading the sets. The normal word threshold is different:
 * the judge holds that value itself, so an update call has to come first.
 */
#include <gmock/gmock.h>

#include "kit/LogCapture.h"
#include "kws/CDCScoreJudge.h"
#include "kws/PhoneScoreJudge.h"

namespace AudioEngine::Speech::Asr {
namespace {

// The id picks a row in the per-word tables, and the flag chooses between the target and the
// auxiliary thresholds. kTarget is word 1 and so reads the second row.
constexpr Word kTarget{1, true};
constexpr Word kAuxiliary{0, false};

// The flags are, in order, final, multimodal and report. They combine: {true, false, true} below
// is a final match judged for reporting.
constexpr MatchExtraInfo kNormal{};
constexpr MatchExtraInfo kFinal{true, false, false};
constexpr MatchExtraInfo kMultimodal{false, true, false};
constexpr MatchExtraInfo kReport{false, false, true};

class ScoreJudgeTest : public testing::Test {
protected:
    ScoreJudgeTest() {
        // The float thresholds differ from one another across both sets, so an expected number
        // names its source: 0.38 is the judge set's final word threshold, 0.48 the report set's.
        mJudge.tgt_words_unconf_phone_num_thres_ = 1;
        mJudge.tgt_words_unconf_phone_num_relative_thres_ = 2;
        mJudge.tgt_words_word_conf_thres_ = 0.2F;  // the low word threshold
        mJudge.tgt_words_vowel_phone_conf_thres_ = 0.05F;
        mJudge.tgt_words_consonant_phone_conf_thres_ = -0.1F;
        mJudge.tgt_words_final_word_conf_thres_ = 0.38F;
        mJudge.tgt_words_final_vowel_phone_conf_thres_ = 0.1F;
        mJudge.tgt_words_final_consonant_phone_conf_thres_ = 0.02F;
        mJudge.aux_words_unconf_phone_num_thres_ = 3;
        mJudge.aux_words_unconf_phone_num_relative_thres_ = 4;
        mJudge.aux_words_vowel_phone_conf_thres_ = -0.12F;
        mJudge.aux_words_consonant_phone_conf_thres_ = -0.15F;
        mJudge.long_consonant_frame_num_thres_ = 50;
        mJudge.mDynamicWordConfThres = 0.3F;
        mJudge.mDynamicThres1 = 0.25F;
        mJudge.mMultimodalThres.highConfThres = 0.27F;
        mJudge.mMultimodalThres.midConfThres = 0.26F;

        // kUnset means that no report set was built. Fields not assigned here keep their defaults,
        // which the relative count of 0 below relies on.
        mReport.repeat_chunk_num_thres_ = ScoreJudgeParams::kUnset;
        mReport.tgt_words_unconf_phone_num_thres_ = 2;
        mReport.tgt_words_vowel_phone_conf_thres_ = 0.15F;
        mReport.tgt_words_final_word_conf_thres_ = 0.48F;
        mReport.mDynamicWordConfThres = 0.4F;
    }

    // The offsets follow the field order: vowel, consonant and word, then the same three for a
    // final match. With base 0.5 a vowel gets 0.51, a word 0.53 and a final word 0.56.
    static HotWordThres Row(float base, uint32_t unconf) {
        return {base + 0.01F, base + 0.02F, base + 0.03F, base + 0.04F, base + 0.05F, base + 0.06F, unconf};
    }

    ScoreJudgeParams mJudge;
    ScoreJudgeParams mReport;
};

// The word threshold follows the flags; the update and adjust calls move the judge's own value.
TEST_F(ScoreJudgeTest, CdcWordThresholdFollowsTheFlagsAndTheCloudRows) {
    CDCScoreJudge judge(mJudge, mReport);
    EXPECT_EQ(judge.GetConfThres(1, 0), 0) << "no threshold before the first update";
    judge.UpdateHighConfThres();
    judge.UpdateMultimodalHighConfThres();
    EXPECT_EQ(judge.GetConfThres(1, 2), 0.3F) << "the unconfident count plays no part";
    judge.SetMatchInfo(kFinal);
    EXPECT_EQ(judge.GetConfThres(1, 0), 0.38F);
    judge.SetMatchInfo(kMultimodal);
    EXPECT_EQ(judge.GetConfThres(1, 0), 0.27F);
    // The low threshold is the same 0.2 that normal matches use. The middle one stays at 0.26, so
    // only the high value is lowered.
    judge.AdjustMultimodalToLowThres();
    EXPECT_EQ(judge.GetConfThres(1, 0), 0.2F);
    EXPECT_EQ(judge.GetMidConfThres(), 0.26F);

    judge.SetMatchInfo(kReport);
    EXPECT_EQ(judge.GetConfThres(1, 0), 0.4F);
    // A cloud row pairs a word threshold with an unconfident count. Word 7 takes row 1, which is
    // unset, so the answer falls through to the report set's 0.4.
    mReport.mCloudThres = {{0.5F, 0}, {TDNNCloudThres::kUnset, 0}};
    EXPECT_EQ(judge.GetConfThres(0, 0), 0.5F) << "the judge reads the parameters, not a copy";
    EXPECT_EQ(judge.GetConfThres(1, 0), 0.4F) << "an unset row keeps the report threshold";
    EXPECT_EQ(judge.GetConfThres(7, 0), 0.4F) << "a word beyond the rows takes the last";
    judge.SetMatchInfo({true, false, true});
    EXPECT_EQ(judge.GetConfThres(0, 0), 0.5F) << "a cloud row overrides the final threshold too";

    judge.SetMatchInfo(kNormal);
    judge.AdjustToLowThres();
    EXPECT_EQ(judge.GetConfThres(0, 0), 0.2F);
    EXPECT_EQ(judge.GetMidConfThres(), 0.25F);
}

TEST_F(ScoreJudgeTest, PhoneWordThresholdFollowsModeRowsAndUnconfidentPhones) {
    // The first two entries are surcharges for exactly one and exactly two unconfident phones: 0.3
    // becomes 0.4 or 0.5, while three phones add nothing. The third is the English switch.
    mJudge.mEngParams = {0.1F, 0.2F, 0};
    PhoneScoreJudge judge(mJudge, mReport);
    judge.UpdateHighConfThres();
    struct Case {
        MatchExtraInfo info;
        unsigned wordId;
        unsigned unconf;
        float expected;
    } cases[] = {
        {kNormal, 1, 0, 0.3F},
        {kNormal, 1, 1, 0.3F + 0.1F},
        {kNormal, 1, 2, 0.3F + 0.2F},
        {kNormal, 1, 3, 0.3F},
        {kFinal, 1, 0, 0.38F},
        {kReport, 1, 0, 0.4F},
        {{true, false, true}, 1, 0, 0.48F},
        {kMultimodal, 1, 0, 0.3F},
    };
    for (const Case& c : cases) {
        judge.SetMatchInfo(c.info);
        EXPECT_FLOAT_EQ(judge.GetConfThres(c.wordId, c.unconf), c.expected) << c.wordId << "/" << c.unconf;
    }

    // Word 1 reads the row with base 0.5: 0.53 plus 0.1 for its one unconfident phone. Word 2 has
    // no row and falls back to the held 0.3, where the CDC judge would take the last row.
    mJudge.mModeThres = {Row(0, 0), Row(0.5F, 0)};
    judge.SetMatchInfo(kNormal);
    EXPECT_FLOAT_EQ(judge.GetConfThres(1, 1), 0.53F + 0.1F);
    EXPECT_FLOAT_EQ(judge.GetConfThres(2, 0), 0.3F) << "a word beyond the rows has none";
    judge.SetMatchInfo(kFinal);
    EXPECT_FLOAT_EQ(judge.GetConfThres(1, 0), 0.56F);
}

TEST_F(ScoreJudgeTest, PhoneThresholdsPreferThePhoneThenTheRowThenTheActiveSet) {
    PhoneScoreJudge judge(mJudge, mReport);
    // An entry for the phone itself wins whatever the word or the consonant flag. Phones 27 and
    // 293 have none and fall to the set.
    mJudge.mPhoneThres[183] = 0.7F;
    EXPECT_EQ(judge.GetPhoneThres(183, false, kTarget), 0.7F);
    EXPECT_EQ(judge.GetPhoneThres(183, true, kAuxiliary), 0.7F);
    EXPECT_EQ(judge.GetPhoneThres(27, false, kTarget), 0.05F);
    EXPECT_EQ(judge.GetPhoneThres(293, true, kTarget), -0.1F);
    EXPECT_EQ(judge.GetPhoneThres(27, false, kAuxiliary), -0.12F);
    EXPECT_EQ(judge.GetPhoneThres(293, true, kAuxiliary), -0.15F);

    judge.SetMatchInfo(kFinal);
    EXPECT_EQ(judge.GetPhoneThres(27, false, kTarget), 0.1F);
    EXPECT_EQ(judge.GetPhoneThres(293, true, kTarget), 0.02F);
    judge.SetMatchInfo(kReport);
    EXPECT_EQ(judge.GetPhoneThres(27, false, kTarget), 0.15F);
    EXPECT_EQ(judge.GetPhoneThres(27, false, kAuxiliary), -0.12F) << "the auxiliary word keeps the judge set";
    EXPECT_EQ(judge.GetUnconfNumThres(kTarget), 2U);
    EXPECT_EQ(judge.GetUnconfNumThres(kAuxiliary), 3U);
    // The judge set has 2 here, so 0 shows that the report set is read.
    EXPECT_EQ(judge.GetUnconfNumThresRelative(kTarget), 0);
    EXPECT_EQ(judge.GetUnconfNumThresRelative(kAuxiliary), 4);

    // The report flag is still on: a mode row beats the report set too, with 0.51 instead of 0.15
    // and a count of 5 instead of 2.
    mJudge.mModeThres = {Row(0, 0), Row(0.5F, 5)};
    EXPECT_EQ(judge.GetPhoneThres(27, false, kTarget), 0.51F);
    EXPECT_EQ(judge.GetPhoneThres(293, true, kTarget), 0.52F);
    EXPECT_EQ(judge.GetUnconfNumThres(kTarget), 5U);
    judge.SetMatchInfo(kFinal);
    EXPECT_EQ(judge.GetPhoneThres(27, false, kTarget), 0.54F);
    EXPECT_EQ(judge.GetPhoneThres(293, true, kTarget), 0.55F);
    EXPECT_EQ(judge.GetPhoneThres(27, false, {2, true}), 0.1F) << "beyond the rows";
}

TEST_F(ScoreJudgeTest, CdcRowsComeFromTheHotWordListsAndCloudCounts) {
    CDCScoreJudge judge(mJudge, mReport);
    EXPECT_EQ(judge.GetUnconfNumThres(kTarget), 1U);
    mJudge.mHotWordsThres = {Row(0, 4)};
    mJudge.mMultimodalHotWordsThres = {Row(0.5F, 6)};
    EXPECT_EQ(judge.GetPhoneThres(27, false, {9, true}), 0.01F) << "beyond the rows: the last";
    EXPECT_EQ(judge.GetUnconfNumThres(kTarget), 4U);
    judge.SetMatchInfo(kMultimodal);
    EXPECT_EQ(judge.GetPhoneThres(27, false, kTarget), 0.51F);
    EXPECT_EQ(judge.GetUnconfNumThres(kTarget), 6U);

    // Without cloud rows, reporting keeps the hot word count of 4 and does not use the report
    // set's 2.
    judge.SetMatchInfo(kReport);
    EXPECT_EQ(judge.GetUnconfNumThres(kTarget), 4U);
    mReport.mCloudThres = {{0.5F, 9}};
    EXPECT_EQ(judge.GetUnconfNumThres(kTarget), 9U);
    EXPECT_EQ(judge.GetUnconfNumThres(kAuxiliary), 3U);

    EXPECT_FALSE(judge.IsReportParamsConf()) << "the switch is off";
    // The CDC judge needs both the switch and at least one cloud row.
    mReport.mCloudSwitch = true;
    EXPECT_TRUE(judge.IsReportParamsConf());
    mReport.mCloudThres.clear();
    EXPECT_FALSE(judge.IsReportParamsConf());
}

TEST_F(ScoreJudgeTest, PhoneReportJudgingNeedsTheBuiltReportSet) {
    PhoneScoreJudge judge(mJudge, mReport);
    EXPECT_FALSE(judge.IsReportParamsConf());
    // Zero counts as set, because the mark for a missing set is kUnset.
    mReport.repeat_chunk_num_thres_ = 0;
    EXPECT_TRUE(judge.IsReportParamsConf());
}

TEST_F(ScoreJudgeTest, SpecialPhonesAndLongConsonants) {
    CDCScoreJudge cdc(mJudge, mReport);
    PhoneScoreJudge phone(mJudge, mReport);
    // The CDC judge treats phone 469 as special from 11 frames on, the phone judge phone 71 from
    // 13.
    EXPECT_FALSE(cdc.HandleSpecialPhonemes(10, 469));
    EXPECT_TRUE(cdc.HandleSpecialPhonemes(11, 469));
    EXPECT_FALSE(cdc.HandleSpecialPhonemes(11, 71));
    EXPECT_FALSE(phone.HandleSpecialPhonemes(13, 71)) << "only with the English switch";

    mJudge.mEngParams[2] = 1;
    EXPECT_FALSE(phone.HandleSpecialPhonemes(12, 71));
    EXPECT_TRUE(phone.HandleSpecialPhonemes(13, 71));
    EXPECT_FALSE(phone.HandleSpecialPhonemes(13, 469));

    TestKit::LogCapture log;
    EXPECT_FALSE(phone.IsPhoneFrameInValid(true, 50, 293));
    EXPECT_FALSE(phone.IsPhoneFrameInValid(false, 51, 293));
    EXPECT_FALSE(phone.IsPhoneFrameInValid(true, 51, 71)) << "exempt while the English switch is on";
    // This check has to stand before the next call, which writes the line.
    EXPECT_FALSE(log.Contains("long consonant mismatch"));
    EXPECT_TRUE(phone.IsPhoneFrameInValid(true, 51, 293));
    EXPECT_TRUE(log.Contains("long consonant mismatch(51/50)"));
    mJudge.mEngParams[2] = 0;
    EXPECT_TRUE(cdc.IsPhoneFrameInValid(true, 51, 71));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
