// Scenario 401 with its acoustic network on the NPU, on both NPU libraries.
#include <gmock/gmock.h>

#include "kit/Audio.h"
#include "kit/Nnet2NpuModel.h"
#include "kit/StandInModel.h"
#include "kit/TestEngine.h"

namespace {

// Recognizes one clip twice from the same init request, first with the sample configuration as it
// stands and then with the network switched to the NPU, and compares the two results. The CPU run
// comes before the configuration file is edited, as it supplies the expected word and score.
constexpr int kChunkFrames = 20;  // of the sample configuration's 200 ms chunks

class TdnnOnNpuTest : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(BackEnds, TdnnOnNpuTest, testing::Values(0, 1));

TEST_P(TdnnOnNpuTest, WakesWithTheWordAndScoreOfTheCpu) {
    const TestKit::TestResources resources;
    const Json::Value init = resources.InitRequest();
    const TestKit::Audio wake = TestKit::Clip("wake-1");
    Json::Value cpu;
    {
        TestKit::TestEngine engine(init);
        cpu = engine.Recognize(wake);
    }
    ASSERT_EQ(cpu["result_type"], "wakeup");

    // The acoustic model that the engine is given, in half precision.
    const TestKit::Nnet2NpuModel sample(init["acousticsModel"].asString(), true);
    const auto model = sample.NpuModel(resources / "tdnn.om", kChunkFrames);
    resources.EditJson("wakeup_config.json", [](Json::Value& root) {
        Json::Value& npu = root["TdnnCustNnetConfig"];
        npu["UseCustNnet"] = true;
        Json::Value& params = npu["NnetParams"];
        params["E2ENpuComputeType"] = 0;
        // The test parameter, 0 or 1, picks the NPU library; the other settings are the same for
        // both.
        params["NpuImplementorType"] = GetParam();
        params["E2ENpuLibraryPath"] = TestKit::ThirdNpuLibraryPath();
        params["E2ENpuComputeAsyn"] = true;
        params["E2ENpuModelName"] = "tdnn.om";
        params["E2ENpuModelId"] = "tdnn";
    });
    TestKit::TestEngine engine(init);
    const Json::Value npu = engine.Recognize(wake);
    EXPECT_EQ(npu["result_type"], "wakeup");
    EXPECT_EQ(npu["word"], cpu["word"]);
    // The word must match exactly, but half precision rounds the network's numbers, so the score
    // may differ by up to 0.001.
    EXPECT_NEAR(npu["score"].asDouble(), cpu["score"].asDouble(), 1e-3);
    // A run that stayed on the CPU would satisfy the comparisons above, so the model's own count
    // has to show that it was used.
    EXPECT_GT(model->Runs(), 0U) << "the network ran on the NPU";
}

}  // namespace
