/*
 * Tests the building blocks of the DSP writer one at a time on small inputs: fixed-point
 * conversion, graph printing and parsing, threshold reading, model structure checks and the
 * end-to-end file. The first two tests need no fixture; DspPartsTest gives the rest a temporary
 * directory that is both resource and output path of a PrunerState. Parsed values land in that
 * state, so they are checked right after the call that filled it.
 */
#include <climits>
#include <filesystem>
#include <sstream>

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "kit/Files.h"
#include "wakeup_model/AcE2EModelInfo.h"
#include "wakeup_model/AcKws1ModelInfo.h"
#include "wakeup_model/AcousticPrunerExtra.h"
#include "wakeup_model/DspResources.h"
#include "wakeup_model/DspThresholds.h"
#include "wakeup_model/FixedPoint.h"
#include "wakeup_model/GraphTextPrinter.h"

namespace AudioEngine::Asr {
namespace {

// Values are scaled by 2 to the power f, rounded to nearest and clamped: -0.3 * 512 = -153.6 gives
// -154, and 64 * 512 = 32768 is one too many for 16 bits and gives 32767, while -64 still fits
// exactly. The last check expects 2 to the 30th plus 128.
TEST(FixedPointTest, RoundsAndSaturatesToTheTargetWidth) {
    struct Case {
        float x;
        int f;
        int16_t q16;
    };
    const Case cases[] = {{1.0f, 8, 256},     {0.5f, 8, 128},    {-0.3f, 9, -154},    {0.0009765625f, 10, 1},
                          {63.99f, 9, 32763}, {64.0f, 9, 32767}, {-64.0f, 9, -32768}, {-1000.0f, 9, -32768}};
    for (const Case& c : cases) {
        EXPECT_EQ(FixedPoint::ToQ16(c.x, c.f), c.q16) << c.x;
    }
    EXPECT_EQ(FixedPoint::GetQValue(1.0f, 8), 256);
    EXPECT_EQ(FixedPoint::ToQ32(0.1f, 23), 838861);
    EXPECT_EQ(FixedPoint::ToQ32(300.0f, 23), INT32_MAX);
    EXPECT_EQ(FixedPoint::ToQ32(-300.0f, 23), INT32_MIN);
    // A 32-bit value keeps the float's 24 significant bits.
    EXPECT_EQ(FixedPoint::ToQ32(1.00000012f, 30), 1073741952);
}

// State 2 is the start and comes first, then 0, 1 and 3. A final weight of 0 leaves the bare state
// number. State 3, not final and without arcs, prints inf; state 2, not final but with an arc,
// gets no such line.
TEST(GraphTextPrinterTest, PrintsTheStartStateFirstAndLeavesOutWeightsOfZero) {
    fst::StdVectorFst graph;
    for (int i = 0; i < 4; ++i) {
        graph.AddState();
    }
    graph.SetStart(2);
    graph.AddArc(2, fst::StdArc(5, 7, 2.5f, 0));
    graph.AddArc(0, fst::StdArc(6, 0, 0.0f, 1));
    graph.SetFinal(1, 0.0f);
    graph.SetFinal(0, 1.25f);
    std::ostringstream out;
    fst::script::AudioPrintFst(graph, out, "HCLG.txt");
    EXPECT_EQ(out.str(), "2\t0\t5\t7\t2.500000000\n0\t1\t6\t0\n0\t1.250000000\n1\n3\tinf\n");
}

class DspPartsTest : public testing::Test {
protected:
    void SetUp() override {
        mState.mResPath = mDir.Path() + "/";
        mState.mOutPath = mDir.Path() + "/";
        mState.mWakeupWords = {"柯瓦"};
        mState.mWakeupType = false;
    }

    bool ReadGraph(const std::string& text) {
        DspResources resources(mState, mExtra, nullptr, nullptr);
        return resources.GetFstResource(mDir.Write("HCLG.txt", text));
    }

    TestKit::TempDir mDir;
    PrunerState mState;
    // Built on mState, so it must be declared after it.
    AcousticPrunerExtra mExtra{mState};
};

TEST_F(DspPartsTest, KeepsTheArcsOfAFinalStateAndCountsItOnce) {
    // State 1 has an arc and also a line of its own as a final state, yet the total is 3 and the
    // arc stays; 0.5 becomes 256 in Q9.
    ASSERT_TRUE(ReadGraph("0\t1\t3\t1\n1\t2\t4\t0\t0.5\n1\n2\n"));
    EXPECT_EQ(mState.mFstNum, 3U);
    EXPECT_EQ(mState.mAllFst[1].arcNum, 1U);
    EXPECT_EQ(mState.mAllFst[1].arcs[0].ilabel, 4U);
    EXPECT_EQ(mState.mAllFst[1].arcs[0].weight, 256);
    EXPECT_EQ(mState.mAllFst[2].arcNum, 0U);

    EXPECT_FALSE(ReadGraph("0\t1000\t3\t1\n"));
    EXPECT_FALSE(ReadGraph("-1\t0\t3\t1\n"));
    std::string wide;
    for (int i = 0; i < 41; ++i) {
        wide += "0\t1\t3\t0\n";
    }
    EXPECT_FALSE(ReadGraph(wide));
}

TEST_F(DspPartsTest, SaturatesTheSentenceThresholdAndRefusesWordsForNumbers) {
    DspThresholds thresholds(mState);
    const std::string config = mDir.Write("wakeup_config", "<sentence_confi_threshold>\t1.0\n<beam>\t70\n");
    ASSERT_TRUE(thresholds.GetConfigResource(config, MULTI_MODEL_LOW_POWER, 3));
    // 1.0 in Q8 is 256, one more than a byte holds, and 70 in Q9 is 35840, above the 16-bit limit.
    // The count 3 comes from the last argument, as the text has no entry for it.
    EXPECT_EQ(mState.mThresholds.sentenceConfidence, 255);
    EXPECT_EQ(mState.mThresholds.beam, 32767);
    EXPECT_EQ(mState.mThresholds.unconfidentPhoneNum, 3);

    EXPECT_FALSE(thresholds.GetConfigResource(mDir.Write("bad", "<combine_judge_threshold>\thigh\n"),
                                              MULTI_MODEL_LOW_POWER, -1));
    mDir.Write("dsp001.json", R"({"柯瓦": {"codec_unconfident_phone_num": "three"}})");
    EXPECT_EQ(thresholds.GetUnconfidentNum(MULTI_MODEL_LOW_POWER), -1);
}

TEST_F(DspPartsTest, RefusesAModelStructureTheTablesCannotHold) {
    AcKws1ModelInfo info(&mState.mKws1ModelInfo);
    for (const char* structure : {R"({"layerNum": 11, "bottleNode": 8, "layersNodeNum": [8]})",
                                  R"({"layerNum": 1, "bottleNode": 8, "layersNodeNum": [8]})",
                                  R"({"layerNum": 4, "bottleNode": 0, "layersNodeNum": [8, 8, 8]})"}) {
        mDir.Write("kws1_domainDict_27.dat", std::string(R"({"normalModel": )") + structure + "}");
        EXPECT_FALSE(info.InitKws1ModelInfo(MULTI_MODEL_AEC, 0, mState.mResPath)) << structure;
        info.UninitKws1ModelInfo();
    }
    mDir.Write("kws1_domainDict_27.dat",
               R"({"lpModel": {"layerNum": 4, "bottleNode": 8, "layersNodeNum": [3, 5, 9]}})");
    ASSERT_TRUE(info.InitKws1ModelInfo(MULTI_MODEL_LOW_POWER, 0, mState.mResPath));
    // Bottleneck width 8 times input width 5 makes 40; the last width, 9, becomes the capacity of
    // the last layer.
    EXPECT_EQ(mState.mKws1ModelInfo.weights[1].size(), 40U);
    EXPECT_EQ(mState.mKws1ModelInfo.biases[2].size(), MAX_DNN_NODE);
    EXPECT_EQ(info.LastLayerCapacity(), 9U);
}

TEST_F(DspPartsTest, ChecksTheEndToEndModelBeforeWritingAnything) {
    // The end-to-end model is looked for one level above resPath, so res has to be a subdirectory.
    TestKit::TempDir outer;
    const std::string res = outer.Path() + "/res";
    std::filesystem::create_directories(res);
    PruneInfo info;
    info.pruneType = 3;
    info.modelType = MULTI_MODEL_AEC;
    info.resPath = res + "/";
    info.outPath = outer.Path();
    // The array with index wrongArray gets two values against a length of 1; -1 matches no index,
    // so all six agree with their lengths.
    const auto model = [&](int wrongArray) {
        std::string text = "CONTINUE_NUM 3\nWAKEUP_THRESHOLD 9\n";
        for (int k = 0; k < 6; ++k) {
            text += "bits: 8 length: 1\n{" + std::string(k == wrongArray ? "1,2" : "1") + "}\n";
        }
        TestKit::WriteFile(outer.Path() + "/kws1_acousticsModel_03.pb", text);
    };
    AcE2EModelInfo e2e;
    model(2);
    EXPECT_FALSE(e2e.PruneE2E(info));
    EXPECT_FALSE(std::filesystem::exists(outer.Path() + "/wakeup_dsp_config"));

    // A body over 204800 bytes could not be framed: refused before anything is written.
    std::string huge = "CONTINUE_NUM 3\nWAKEUP_THRESHOLD 9\n";
    for (int k = 0; k < 6; ++k) {
        // 102400 values of 2 bytes are exactly 204800, so the rest of the body takes it over the
        // limit.
        const int length = k == 0 ? 102400 : 1;
        std::string values = "1";
        for (int v = 1; v < length; ++v) {
            values += ",1";
        }
        huge += "bits: 8 length: " + std::to_string(length) + "\n{" + values + "}\n";
    }
    TestKit::WriteFile(outer.Path() + "/kws1_acousticsModel_03.pb", huge);
    uint32_t unused = 0;
    EXPECT_EQ(e2e.E2EGetModelSize(unused, info), AcE2EModelInfo::kSizeFailed);
    EXPECT_FALSE(e2e.PruneE2E(info));
    EXPECT_FALSE(std::filesystem::exists(outer.Path() + "/wakeup_dsp_config"));

    // Six arrays of one value: 8 + 60 + 4 = 72 needs no fill, and the body is 100 bytes.
    model(-1);
    // 7 is a marker: with no fill needed, the call leaves the argument alone. The 100 bytes are
    // ten words plus six arrays of 10 bytes.
    uint32_t fill = 7;
    EXPECT_EQ(e2e.E2EGetModelSize(fill, info), 100U);
    EXPECT_EQ(fill, 7U);
    ASSERT_TRUE(e2e.PruneE2E(info));
    const std::string bytes = TestKit::ReadFile(outer.Path() + "/wakeup_dsp_config");
    ASSERT_EQ(bytes.size(), 8U + 100U + 4U);
    // 0x63 is 99, the body size less one. The length 8 is given because the string contains zero
    // bytes and would otherwise end at the first.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x63\0\0\0\x01\0\0\0", 8));
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "<QX>");
}

}  // namespace
}  // namespace AudioEngine::Asr
