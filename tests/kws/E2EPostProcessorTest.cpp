// The end-to-end post-processors: the softmax over the network's classes, the choice among the configured
// rows, and the result texts of one channel and of a batch.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <json/value.h>

#include "config/LocalAsrEngineParams.h"
#include "kit/LogCapture.h"
#include "kit/TestResources.h"
#include "kws/CdcPostProcessor.h"
#include "kws/PhonePostProcessor.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kWake[] = "柯瓦柯瓦";
constexpr char kLamp[] = "打开客厅灯";

// Class 0 is the filler; classes 1 and 2 are words with their thresholds.
std::shared_ptr<LocalAsrEngineParams> Params(double wakeThres = 0.5, double lampThres = 0.5) {
    auto params = std::make_shared<LocalAsrEngineParams>();
    NevoAiConfParams& conf = params->mE2EConfParams;
    conf.mOutDimension = 3;
    conf.mOutJudges = {
        {0, "", "", 0.9}, {1, kWake, "ke1 wa1 ke1 wa1", wakeThres}, {2, kLamp, "da3 kai1", lampThres}};
    return params;
}

// The softmax, worked out in double precision.
double Softmax(const std::vector<float>& x, size_t k) {
    double top = x[0];
    for (float v : x) {
        top = std::max(top, static_cast<double>(v));
    }
    double sum = 0;
    for (float v : x) {
        sum += std::exp(v - top);
    }
    return std::exp(x[k] - top) / sum;
}

std::string Chunk(PostProcessor& processor, const std::vector<float>& outputs, int channel = 1,
                  uint32_t chunks = 7) {
    PostProcessInfo info;
    info.outputs = outputs;
    info.channel = channel;
    info.trunksDecoded = chunks;
    info.decoderId = 4;
    std::string text = "stale";
    processor.PostProcess(info, text);
    return text;
}

TEST(PhonePostProcessorTest, ReportsTheBestNamedClassAgainstItsThreshold) {
    struct Case {
        const char* name;
        std::vector<float> outputs;
        size_t best;
        bool wakeup;
    };
    const std::vector<Case> cases = {
        {"the filler class is never chosen", {5, 1, 2}, 2, false},
        {"a word above its threshold", {0, 3, 1}, 1, true},
        {"the second word", {0, 1, 4}, 2, true},
        {"a tie keeps the earlier row", {0, 2, 2}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhonePostProcessor processor;
        ASSERT_TRUE(processor.InitProcessor(nullptr, Params()));
        const Json::Value result = TestKit::ParseJson(Chunk(processor, c.outputs));
        const double prob = Softmax(c.outputs, c.best);
        EXPECT_NEAR(result["score"].asDouble(), prob, 1e-7);
        EXPECT_EQ(result["ReportWord"], c.best == 1 ? kWake : kLamp);
        EXPECT_EQ(result["channel"], 1);
        EXPECT_EQ(result["trunk_cnt_decoded"].asUInt(), 7U);
        EXPECT_FALSE(result.isMember("DecoderId"));
        if (c.wakeup) {
            EXPECT_EQ(result["result_type"], "wakeup");
            EXPECT_EQ(result["word"], c.best == 1 ? kWake : kLamp);
        } else {
            EXPECT_EQ(result["result_type"], "unconfident");
            EXPECT_FALSE(result.isMember("word"));
        }
        EXPECT_FLOAT_EQ(processor.GetScore(), static_cast<float>(prob));
    }
}

TEST(PhonePostProcessorTest, AProbabilityEqualToTheThresholdDoesNotPass) {
    // Three equal outputs give each class a third, rounded to single precision.
    const double third = static_cast<float>(1.0 / 3);
    for (const auto& [thres, type] :
         {std::pair{third, "unconfident"}, {std::nextafter(third, 0.0), "wakeup"}}) {
        PhonePostProcessor processor;
        ASSERT_TRUE(processor.InitProcessor(nullptr, Params(thres)));
        EXPECT_EQ(TestKit::ParseJson(Chunk(processor, {1, 1, 1}))["result_type"], type);
    }
}

TEST(PhonePostProcessorTest, AWrongOutputCountKeepsTheLastChoiceButNotItsWakeup) {
    TestKit::LogCapture log;
    PhonePostProcessor processor;
    ASSERT_TRUE(processor.InitProcessor(nullptr, Params()));
    // Nothing before the first chunk with K outputs.
    EXPECT_EQ(Chunk(processor, {0, 3, 1, 0}), "");
    EXPECT_TRUE(log.Contains("PostProcess info para invalid, 4"));
    EXPECT_EQ(Chunk(processor, {}), "");

    const Json::Value woke = TestKit::ParseJson(Chunk(processor, {0, 3, 1}));
    EXPECT_EQ(woke["result_type"], "wakeup");
    // The next bad chunk repeats the class and score; its hit was reported already, so it wakes nothing.
    const Json::Value repeated = TestKit::ParseJson(Chunk(processor, {0, 3}));
    EXPECT_EQ(repeated["result_type"], "unconfident");
    EXPECT_EQ(repeated["score"], woke["score"]);
    EXPECT_EQ(repeated["ReportWord"], kWake);
}

TEST(PhonePostProcessorTest, TheReportFollowsTheHitUnlessADeltaMovesTheThreshold) {
    struct Case {
        double delta;
        std::vector<float> outputs;
        bool report;
    };
    // p(class 1) of {0, 3, 1} is 0.844; of {0, 1, 0} 0.576.
    const std::vector<Case> cases = {
        {-0.5, {0, 3, 1}, true},     // threshold + delta = 0: the hit decides
        {-0.5, {0, 0, 5}, true},     // the hit of the other word
        {0.3, {0, 3, 1}, true},      // 0.844 >= 0.8
        {0.3, {0, 1, 0}, false},     // 0.576 < 0.8, though it passed 0.5
        {-0.2, {0, 1, 0}, true},     // 0.576 >= 0.3
        {-0.2, {0, 0.2F, 0}, true},  // 0.379 >= 0.3, and no hit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        auto params = Params();
        params->mE2EConfParams.mReportDelta = c.delta;
        PhonePostProcessor processor;
        ASSERT_TRUE(processor.InitProcessor(nullptr, params));
        EXPECT_EQ(TestKit::ParseJson(Chunk(processor, c.outputs))["ReportResult"], c.report);
    }
}

TEST(E2EPostProcessorTest, RefusesClassCountsAndRowsThatTheSoftmaxCannotHold) {
    struct Case {
        const char* name;
        int classes;
        int rowId;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{{"no class", 0, 0, false},
                                           {"51 classes", 51, 1, false},
                                           {"50 classes", 50, 49, true},
                                           {"a row beyond the classes", 3, 3, false},
                                           {"a negative row", 3, -1, false}}) {
        SCOPED_TRACE(c.name);
        TestKit::LogCapture log;
        auto params = Params();
        params->mE2EConfParams.mOutDimension = c.classes;
        params->mE2EConfParams.mOutJudges.back().index = c.rowId;
        PhonePostProcessor phone;
        CdcPostProcessor batch;
        EXPECT_EQ(phone.InitProcessor(nullptr, params), c.ok);
        EXPECT_EQ(batch.InitProcessor(nullptr, params), c.ok);
        EXPECT_EQ(log.Contains("is invalid"), !c.ok);
    }
}

TEST(CdcPostProcessorTest, GivesOneRowPerChannelOfTheBatch) {
    auto params = Params();
    params->mE2ECloudThres = {0.1F, 0.9F, 0.2F};
    CdcPostProcessor processor;
    processor.SetDataChannelNum(2);
    ASSERT_TRUE(processor.InitProcessor(nullptr, params));
    // Channel 0 wakes on class 1; channel 1 leans to class 2, under its threshold. The seventh output
    // belongs to no channel.
    const std::vector<float> outputs = {0, 3, 1, 1, 0, 1.2F, 99};
    const Json::Value result = TestKit::ParseJson(Chunk(processor, outputs, 2, 9));
    EXPECT_EQ(result["BatchNum"].asUInt(), 2U);
    EXPECT_EQ(result["DecoderId"].asUInt(), 4U);
    EXPECT_EQ(result["decoder_trunk_cnt_decoded"].asUInt(), 9U);
    const Json::Value& rows = result["BatchResultInfo"];
    ASSERT_EQ(rows.size(), 2U);

    const Json::Value& woke = rows[0];
    EXPECT_EQ(woke["result_type"], "wakeup");
    EXPECT_EQ(woke["word"], kWake);
    EXPECT_EQ(woke["pinyin"], "ke1 wa1 ke1 wa1");
    EXPECT_EQ(woke["channel"].asUInt(), 2U);
    EXPECT_EQ(woke["trunk_cnt_decoded"].asUInt(), 9U);
    EXPECT_EQ(woke["trigger_type"], 2);
    const double wakeProb = Softmax({0, 3, 1}, 1);
    EXPECT_NEAR(woke["score"].asDouble(), wakeProb, 1e-7);
    EXPECT_TRUE(woke["report_with_wakeup"].isUInt());
    EXPECT_EQ(woke["report_with_wakeup"].asUInt(), 1U);
    EXPECT_EQ(woke["report_type"], "e2e");
    EXPECT_EQ(woke["ReportResult"], false);  // 0.84 < 0.9
    EXPECT_EQ(woke["ReportWord"], kWake);

    const Json::Value& other = rows[1];
    EXPECT_EQ(other["result_type"], "unconfident");
    EXPECT_FALSE(other.isMember("word"));
    EXPECT_FALSE(other.isMember("trunk_cnt_decoded"));
    EXPECT_EQ(other["channel"].asUInt(), 3U);
    EXPECT_NEAR(other["score"].asDouble(), Softmax({1, 0, 1.2F}, 2), 1e-7);
    EXPECT_EQ(other["report_with_wakeup"].asUInt(), 0U);
    EXPECT_EQ(other["ReportResult"], true);  // 0.47 >= 0.2
    EXPECT_EQ(other["ReportWord"], kLamp);
}

TEST(CdcPostProcessorTest, HasNoTextBeforeAWholeBatchAndNoReportBeyondTheCloudThresholds) {
    TestKit::LogCapture log;
    auto params = Params();
    params->mE2ECloudThres = {0.1F, 0.9F};  // none for class 2
    CdcPostProcessor processor;
    processor.SetDataChannelNum(2);
    ASSERT_TRUE(processor.InitProcessor(nullptr, params));
    EXPECT_EQ(Chunk(processor, {0, 3, 1, 0, 3}), "");
    EXPECT_TRUE(log.Contains("PostProcess info para invalid, 5, 2"));

    const Json::Value first = TestKit::ParseJson(Chunk(processor, {0, 3, 1, 0, 1, 4}));
    EXPECT_EQ(first["BatchResultInfo"][1]["result_type"], "wakeup");
    EXPECT_FALSE(first["BatchResultInfo"][1].isMember("report_type"));
    EXPECT_TRUE(first["BatchResultInfo"][0].isMember("report_type"));
    // A short batch repeats the choices; the hits were reported already.
    const Json::Value again = TestKit::ParseJson(Chunk(processor, {0}));
    for (const Json::Value& row : again["BatchResultInfo"]) {
        EXPECT_EQ(row["result_type"], "unconfident");
    }
    EXPECT_EQ(again["BatchResultInfo"][1]["score"], first["BatchResultInfo"][1]["score"]);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
