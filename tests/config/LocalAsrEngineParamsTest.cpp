/*
 * Checks how LocalAsrEngineParams chooses a configuration file by scenario and turns its JSON into
 * parameter fields. The fixture writes the text to the very path the class chooses and then loads
 * it, so choosing and reading are tested together. Low scenarios such as 1 and 6 use named keys,
 * while those around 400 use sets of numbers read by position. Several tests load twice into the
 * same object or call UpdateParams afterwards, because what survives from the earlier load is part
 * of the behaviour.
 */
#include <gmock/gmock.h>

#include "config/LocalAsrEngineParams.h"
#include "kit/LogCapture.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::SizeIs;

class LocalAsrEngineParamsTest : public testing::Test {
protected:
    bool Load(int scenario, const std::string& json) {
        TestKit::WriteFile(LocalAsrEngineParams::GetConfigFilePath(scenario, mDir.Path(), false), json);
        return mParams.LoadParams(scenario, mDir.Path(), false);
    }

    TestKit::LogCapture mLog;
    TestKit::TempDir mDir;
    LocalAsrEngineParams mParams;
    // Refers into mParams rather than copying it, so it shows the state after the latest load.
    const ScoreJudgeParams& mJudge = mParams.mJudgeParams;
};

TEST_F(LocalAsrEngineParamsTest, ChoosesTheFileByScenario) {
    // The paths are compared as text, so the doubled slashes count here, although the file system
    // treats them as single ones.
    EXPECT_EQ(LocalAsrEngineParams::GetConfigFilePath(6, "R", true), "R/fst//pellix//config.json");
    EXPECT_EQ(LocalAsrEngineParams::GetConfigFilePath(3, "R", false), "R/fst//config.json");
    EXPECT_EQ(LocalAsrEngineParams::GetConfigFilePath(7, "R", false), "R/wakeup_config.json");
    EXPECT_EQ(LocalAsrEngineParams::GetConfigFilePath(419, "R", true), "R/wakeup_config_user.json");
    EXPECT_EQ(LocalAsrEngineParams::GetConfigFilePath(309, "R", true),
              "R/asr_languageModel_domainDict_13.dat");
}

TEST_F(LocalAsrEngineParamsTest, ABadFileChangesNothingAndAWrongTypeFails) {
    // Nothing has been written yet, so this is the case of a missing file; the next one is a file
    // that does not parse. The 200 checked below is the value from before any load.
    EXPECT_FALSE(mParams.LoadParams(401, mDir.Path(), false));
    EXPECT_FALSE(Load(401, "{"));
    EXPECT_EQ(mParams.chunk_length_ms_, 200);

    // No caller could catch what jsoncpp throws for a value of the wrong type: it would end the host.
    EXPECT_FALSE(Load(1, R"({"AsrEngineParams": {"EngineControl": {"chunk_length_ms_": []}}})"));
    EXPECT_FALSE(Load(401, R"({"AsrParams": [1]})"));
    // Written directly, without Load, so that UpdateParams is the first to meet the wrong type.
    TestKit::WriteFile(LocalAsrEngineParams::GetConfigFilePath(401, mDir.Path(), false),
                       R"({"AsrParams": 2})");
    EXPECT_FALSE(mParams.UpdateParams(401, 1, mDir.Path(), false));
    EXPECT_TRUE(Load(1, "{}")) << "the lock was released";
    EXPECT_FALSE(mParams.UpdateParams(1, 0, mDir.Path(), false));
}

TEST_F(LocalAsrEngineParamsTest, ReadsConfigJsonAsTextAndMissingKeysAsZero) {
    // Numbers may arrive as text and are read as far as they go, so "3x" gives 3, and 80.9 is cut
    // to 80. For the flags true and "true" count as set, but "True" and 1 do not.
    ASSERT_TRUE(Load(1, R"({"AsrEngineParams": {
        "JudgeThreshold": {"repeat_chunk_num_thres_": "3x", "aux_words_word_conf_thres_": "-0.5",
                           "tgt_words_word_conf_thres_": 0.25},
        "EngineControl": {"skip_noise_ms_": 80.9, "support_long_voice": "True"},
        "VadParams": {"voice_variance_thres_": 70000, "beta": 65538},
        "FstMakerParams": {"aux_words_is_usr": true, "tgt_words_insert_silence": "true", "tgt_words_is_usr": 1}}})"));

    EXPECT_EQ(mJudge.repeat_chunk_num_thres_, 3);
    EXPECT_EQ(mJudge.aux_words_word_conf_thres_, -0.5F);
    EXPECT_EQ(mJudge.tgt_words_word_conf_thres_, 0.25F);
    EXPECT_EQ(mJudge.long_consonant_frame_num_thres_, 0);
    EXPECT_EQ(mParams.skip_noise_ms_, 80);
    // The file lacks this key, so the value drops from 200 to 0 instead of keeping its default.
    EXPECT_EQ(mParams.chunk_length_ms_, 0);
    EXPECT_EQ(mParams.long_hotwords_thres_, 4);
    EXPECT_EQ(mParams.voice_variance_thres_, 70000);
    // The field keeps 16 bits: 65538 - 65536 = 2. The 70000 just above needs more than 16 bits and
    // arrives whole.
    EXPECT_EQ(mParams.beta, 2);
    EXPECT_FALSE(mParams.support_long_voice || mParams.tgt_words_is_usr || mParams.conv2pinyin_enable_);
    EXPECT_TRUE(mParams.aux_words_is_usr && mParams.tgt_words_insert_silence);
    EXPECT_EQ(mParams.hang_up_thres_, 0.32F) << "the one optional section";

    // Once the optional section exists, its missing keys are read as zero as well, so
    // hang_up_thres_ falls from 0.32 to 0.
    ASSERT_TRUE(Load(6, R"({"AsrEngineParams": {"CallAnswerParams": {"tv_answer_thres_": 0.5}}})"));
    EXPECT_EQ(mParams.tv_answer_thres_, 0.5F);
    EXPECT_EQ(mParams.hang_up_thres_, 0);
}

TEST_F(LocalAsrEngineParamsTest, ReadsAParameterSetByPosition) {
    // Most numbers equal their own position, so the expected values below show which position
    // feeds which field. The texts "4" and "17.5" must be read as numbers.
    ASSERT_TRUE(Load(401, R"({"GraphCostEnable": "true", "LongConsonantFrame": 33, "AsrParams": {
        "Recognition": [0, 1, 2, 3, "4", 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "17.5"],
        "DynamicThreshold": [20, 21, 22, 23, 24]}})"));

    const LocalAsrEngineParams& p = mParams;
    // Positions 1 to 11 in order, followed by 33, which comes from the separate key
    // LongConsonantFrame and not from the set.
    EXPECT_THAT((std::vector{p.voice_variance_thres_, p.vad_end_wait_time_ms_, p.vad_front_wait_time_ms_,
                             p.chunk_length_ms_, p.skip_noise_ms_, p.reset_decoder_ms_,
                             mJudge.repeat_chunk_num_thres_, mJudge.tgt_words_unconf_phone_num_thres_,
                             mJudge.tgt_words_unconf_phone_num_relative_thres_, p.timeout_thres_ms_,
                             p.sentence_len_thres_, mJudge.long_consonant_frame_num_thres_}),
                ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 33));
    EXPECT_THAT(
        (std::vector{mJudge.tgt_words_word_conf_thres_, mJudge.tgt_words_vowel_phone_conf_thres_,
                     mJudge.tgt_words_consonant_phone_conf_thres_, mJudge.tgt_words_final_word_conf_thres_,
                     mJudge.tgt_words_final_vowel_phone_conf_thres_,
                     mJudge.tgt_words_final_consonant_phone_conf_thres_}),
        ElementsAre(12, 13, 14, 15, 16, 17.5));
    // The third value belongs to the engine parameters and the others to the judge parameters,
    // although all five come from one list.
    EXPECT_THAT(std::tie(mJudge.mDynamicWordConfThres, mJudge.mDynamicThres1, p.mDynamicThresIntervalSec,
                         mJudge.mDynamicThres3, mJudge.mDynamicThres4),
                FieldsAre(20, 21, 22, 23, 24));
    EXPECT_TRUE(mJudge.mGraphCostEnable);
}

TEST_F(LocalAsrEngineParamsTest, ChoosesSetsByScenarioAndUpdateRecord) {
    // The second number differs in every set (100, 200, 300 or 400), so voice_variance_thres_
    // tells which set was used.
    const std::string file = R"({
        "AsrParams": {"Recognition": [0, 100], "Enrollment": [0, 200], "DrvParam": [0, 300], "AecParam": [0, 400],
                      "WakeupModeThres": [[1, 2, 3, 4, 5, 6, 7], [1, 2, 3], [1, 2, 3, 4, 5, 6, 7]]},
        "EngParams": [1, 2, 3], "EngAecParams": [4, 5], "LpPhonesThrd": [[9, 0.5], [9, 0.25]],
        "LPE2EDecoderParams": {"Num": 1}, "AecE2EDecoderParams": {"Num": 2}})";
    for (const auto& [scenario, variance] :
         {std::pair{7, 200}, {402, 300}, {403, 100}, {410, 100}, {401, 100}}) {
        ASSERT_TRUE(Load(scenario, file));
        EXPECT_EQ(mParams.voice_variance_thres_, variance) << scenario;
    }
    EXPECT_THAT(mJudge.mModeThres, ElementsAre(FieldsAre(1, 2, 3, 4, 5, 6, 7))) << "up to the short row";
    // Both rows have the key 9, and the later one wins.
    EXPECT_THAT(mJudge.mPhoneThres, ElementsAre(Pair(9, 0.25)));
    EXPECT_EQ(mParams.mE2EConfParams.mNum, 1);

    // Update record 3 switches scenario 401 to the AEC sets, so the variance becomes 400 and the
    // decoder number 2. It also clears the mode and phone thresholds that the earlier load had
    // filled.
    ASSERT_TRUE(mParams.UpdateParams(401, 3, mDir.Path(), false));
    EXPECT_EQ(mParams.voice_variance_thres_, 400);
    EXPECT_EQ(mParams.mE2EConfParams.mNum, 2);
    EXPECT_THAT(mJudge.mEngParams, ElementsAre(1, 2, 3)) << "a set of two values is ignored";
    EXPECT_THAT(mJudge.mModeThres, IsEmpty());
    EXPECT_THAT(mJudge.mPhoneThres, IsEmpty());

    // Record 8 brings the mode thresholds back and record 13 returns to the Recognition set, so an
    // update builds on the file and not on what the previous update left.
    ASSERT_TRUE(mParams.UpdateParams(401, 8, mDir.Path(), false));
    EXPECT_THAT(mJudge.mModeThres, SizeIs(1));
    ASSERT_TRUE(mParams.UpdateParams(401, 13, mDir.Path(), false));
    EXPECT_EQ(mParams.voice_variance_thres_, 100);
}

TEST_F(LocalAsrEngineParamsTest, AReportDeltaChangesOnlyTheReportThresholds) {
    const std::string file = R"({"HotWordsCloudThres": [[0.5, 2]],
        "AsrParams": {"Recognition": [0, 1, 2, 3, 200, 5, 6, 1, 1, 1, 10, 11, 0.5, 0.25]}})";
    const ScoreJudgeParams& report = mParams.mReportJudgeParams;
    ASSERT_TRUE(Load(407, file));
    // Without a delta the report thresholds are not derived from the file, and this one stays at
    // -1.
    EXPECT_EQ(report.repeat_chunk_num_thres_, -1);

    // Set by hand to show that the loads below leave the switch as it is.
    mParams.mReportJudgeParams.mCloudSwitch = true;
    // The delta uses the same positions as Recognition and takes effect at the next suitable load.
    // Position 8 gives 1 + 2 = 3, and position 12 gives 0.5 - 0.125 = 0.375.
    mParams.LoadReportDelta(TestKit::ParseJson("[0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, -0.125]"));
    EXPECT_EQ(mParams.chunk_length_ms_, 200);
    ASSERT_TRUE(Load(7, file));
    EXPECT_EQ(report.repeat_chunk_num_thres_, -1) << "enrolment never reports";

    ASSERT_TRUE(Load(407, file));
    EXPECT_EQ(report.tgt_words_unconf_phone_num_thres_, 3);
    EXPECT_EQ(report.tgt_words_word_conf_thres_, 0.375F);
    // The file has no DynamicThreshold, and the field follows the word threshold with the delta
    // already added.
    EXPECT_EQ(report.mDynamicWordConfThres, 0.375F);
    EXPECT_EQ(report.tgt_words_vowel_phone_conf_thres_, 0.25F);
    EXPECT_EQ(report.aux_words_word_conf_thres_, 0);
    EXPECT_THAT(report.mCloudThres, ElementsAre(FieldsAre(0.5, 2)));
    EXPECT_TRUE(report.mCloudSwitch);
}

TEST_F(LocalAsrEngineParamsTest, ReadsTheCompositeSettingsAndKeepsSomeListsFromTheFirstLoad) {
    mDir.Write("wakeup_config2.json", R"({"mistake_cmd_word_list": ["a"]})");
    // Of the four decoder rows two are kept, and the short row [7] is filled up with zeros and
    // false. The strategy value 5 is not taken over and reads as 0 below.
    ASSERT_TRUE(Load(407, R"({
        "CompositeParam": {"CompositeNum": 2, "CompositeWakeupStrategy": 5,
                           "DecoderInfo": [[4, 1, 2, 3, true], [7], [0, 0, 0, 0, 0, 0], [0]]},
        "E2EDecoderCloudThres": [[0.5], [0.25]], "CloudReportParams": [7], "VadDecoderParams": {"FirstRoundCnt": 9},
        "AsrParams": {"HotWordsThres": [[1, 2, 3, 4, 5, 6, 7]], "DynamicThreshold_multimodality": [1, 2, 3, 4, 5]}})"));
    EXPECT_THAT(mParams.mDecoderInfos,
                ElementsAre(FieldsAre(4, 1, 2, 3, true), FieldsAre(7, 0, 0, 0, false)));
    EXPECT_EQ(mParams.mCompositeWakeupStrategy, 0U);
    EXPECT_EQ(mParams.mCloudReportParams.reportWaitWrites, 7U);
    EXPECT_THAT(std::tie(mParams.mVadScoreThres, mParams.mFirstRoundCnt), FieldsAre(0, 9));
    EXPECT_THAT(mJudge.mHotWordsThres, SizeIs(1));
    // The third number of the list lands in the last field, so 1, 2, 3, 4, 5 appears as 1, 2, 4,
    // 5, 3.
    EXPECT_THAT(mJudge.mMultimodalThres, FieldsAre(1, 2, 4, 5, 3));

    mDir.Write("wakeup_config2.json", R"({"mistake_cmd_word_list": ["b"]})");
    // This load succeeds with other contents, yet the composite number, the cloud thresholds and
    // the word list stay as the first load set them. A test that needs new lists therefore needs a
    // new object.
    ASSERT_TRUE(Load(407, R"({"CompositeParam": {}, "E2EDecoderCloudThres": [[1]]})"));
    EXPECT_EQ(mParams.mCompositeNum, 2U);
    EXPECT_THAT(mParams.mE2ECloudThres, ElementsAre(0.5, 0.25));
    EXPECT_THAT(mParams.mMistakeCmdWords, ElementsAre("a"));
}

TEST_F(LocalAsrEngineParamsTest, DescribesTheOutputsOfANetwork) {
    const NevoAiConfParams& conf = mParams.mE2EConfParams;
    // The result of Load is dropped on purpose here: the checks look at the fields, including
    // those left over after reading stopped early.
    const auto load = [&](const std::string& set) { Load(402, R"({"E2EDecoderParams": )" + set + "}"); };
    EXPECT_THAT(conf.mOutJudges, ElementsAre(FieldsAre(0, "柯瓦柯瓦", "(ke1)^(wa1)^(ke1)^(wa1)", 0.85),
                                             FieldsAre(1, "", "", 0), FieldsAre(2, "", "", 0)));

    // Must be set before the load, which uses it to choose the built-in word: output 1 becomes
    // "heynoro". The number of outputs follows E2EOutDimension, and both take the common threshold
    // 0.5.
    mParams.mLanguageType = 1;
    load(R"({"E2EOutDimension": 2, "E2EScoreThres": 0.5, "E2ENpuComputeType": 7, "LastStateSize": 5000,
             "DecryptConfig": [true, "2"], "Num": 4})");
    EXPECT_THAT(conf.mOutJudges,
                ElementsAre(FieldsAre(0, "", "", 0.5), FieldsAre(1, "heynoro", "heynoro", 0.5)));
    // The compute type 7 and the state size 5000 are not taken as given but come out as 0 and
    // 1000. The remaining three are not in the file and show their defaults.
    EXPECT_THAT(
        std::tie(conf.mComputeType, conf.mLastStateSize, conf.mDimension, conf.mLoadAsyn, conf.mComputeAsyn),
        FieldsAre(0, 1000, 40, true, false));
    EXPECT_THAT(conf.mInputTensorNames, ElementsAre("fingerprint_input"));
    // Text is not converted in this list: "2" leaves the second field at 0, unlike the "4"
    // accepted in a Recognition set.
    EXPECT_THAT(conf.mDecryptConfig, FieldsAre(true, 0));

    // The row of three values ends the list, so the complete row after it is dropped and the
    // output dimension becomes 1. The empty inputTensorNames then stops the reading, so Num keeps
    // the 4 of the previous load.
    load(R"({"OutConfig": [[3, "w", "p", 0.25], [1, 2, 3], [4, "x", "y", 1]],
             "inputTensorNames": [], "outputTensorNames": ["out"], "Num": 5})");
    EXPECT_THAT(conf.mOutJudges, ElementsAre(FieldsAre(3, "w", "p", 0.25)));
    EXPECT_EQ(conf.mOutDimension, 1);
    EXPECT_THAT(conf.mOutputTensorNames, IsEmpty());
    EXPECT_EQ(conf.mNum, 4) << "nothing is read after bad tensor names";
}

TEST_F(LocalAsrEngineParamsTest, ConformerPositionsOfTheWrongTypeKeepTheirDefaults) {
    // Position 1 holds the text "9", so chunkFrames keeps its default of 5. The list ends at
    // position 20, which leaves topK at its default of 3.
    ASSERT_TRUE(Load(405, R"({"StreamConformerConfig": {
        "ConformerDecoderParms": [2, "9", 2, 3, 4, 5, 6, 7, 8, 9, 10.5, 11, 12, 13, 14, true, 16, 17, -18, 19, 20],
        "CtcWfstDecodeParams": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], "CtcPrefixDecodeParams": [-1, 7, true],
        "CacheSizes": [1, 2], "CtcWordsThres": [[0.5], []], "PrefixSimilarWords": {"a": ["b"]},
        "NnetParams": {"E2ENpuModelName": "m"},
        "ShortWordsWakeupConfig": {"ShortWordsParams": [true, 1, 2, 3, 4, 5, 6, 7, 8, 9, true],
                                   "ShortWordsTotalMatchBlackList": ["t"], "ShortWordsWakeupThres": []}}})"));

    const StreamConformerConfig& config = mParams.mStreamConformerConfig;
    const ConformerDecoderParms& p = config.mDecoderParms;
    EXPECT_THAT(
        std::tie(p.channelCount, p.chunkFrames, p.cachedChunks, p.subsamplingFactor, p.inputFramesPerOutput),
        FieldsAre(2, 5, 2, 3, 4));
    EXPECT_THAT(std::tie(p.contextScore, p.chunkLimit, p.backTraceLead, p.listedWordCount, p.searchType,
                         p.useMask, p.defaultTimeInterval, p.prefixSimilarTolerance, p.energyFrameOffset,
                         p.leftContext, p.rightContext, p.topK),
                FieldsAre(10.5, 11, 12, 13, 14, true, 16, 17, -18, 19, 20, 3));
    EXPECT_THAT(config.mCtcWfstDecodeParams, FieldsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9));
    // The -1 is a number but is not accepted, so the first field keeps its default of 10.
    EXPECT_THAT(config.mCtcPrefixDecodeParams, FieldsAre(10, 7, true));
    EXPECT_THAT(config.mCacheSizes, ElementsAre(1, 2));
    EXPECT_THAT(config.mCtcWordsThres, ElementsAre(ElementsAre(0.5), IsEmpty()));
    EXPECT_THAT(config.mPrefixSimilarWords, ElementsAre(Pair("a", ElementsAre("b"))));
    EXPECT_EQ(config.mNnetParams.mModelName, "m");
    EXPECT_THAT(config.mShortWordsWakeupConfig.mShortWordsParams,
                FieldsAre(true, 1, 2, 3, 4, 5, 6, 7, 8, 9, true));
    EXPECT_THAT(config.mShortWordsWakeupConfig.mTotalMatchBlackList, ElementsAre("t"));
    // An empty threshold list is logged as missing but does not fail the load, which was asserted
    // above.
    EXPECT_TRUE(mLog.Contains("ShortWordsWakeupThres not exist"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
