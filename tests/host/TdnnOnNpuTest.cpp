// Scenario 401 with its acoustic network on the NPU, on both NPU libraries.
#include <cmath>
#include <sstream>

#include <gmock/gmock.h>

#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/StreamIo.h"
#include "kaldi_ext/nnet/Frames.h"
#include "kaldi_ext/nnet2/AmNnet.h"
#include "kit/Audio.h"
#include "kit/StandInModel.h"
#include "kit/TestEngine.h"

namespace {

using TestKit::Tensors;

constexpr int kChunkFrames = 20;  // of the sample configuration's 200 ms chunks

// The acoustic model that the engine is given, read here to compute its network as the device's NPU model
// of it would: from a transposed block of chunk + context frames, the posteriors of the chunk.
class SampleNetwork {
public:
    // Of the half-precision file that the engine's requests name.
    explicit SampleNetwork(const std::string& path) {
        std::istringstream file(TestKit::ReadFile(path));
        bool binary = false;
        kaldi::InitKaldiInputStream(file, &binary);
        kaldi::TransitionModel transitions;
        transitions.Read(file, binary);
        mAm.Read(file, binary, true);
    }

    std::unique_ptr<TestKit::StandInModel> NpuModel(const std::string& npuPath) const {
        const kaldi::nnet2::Nnet& nnet = mAm.GetNnet();
        const int need = kChunkFrames + nnet.LeftContext() + nnet.RightContext();
        const int dim = nnet.InputDim();
        return std::make_unique<TestKit::StandInModel>(
            npuPath, std::vector<uint32_t>{static_cast<uint32_t>(dim * need * sizeof(float))},
            std::vector<uint32_t>{static_cast<uint32_t>(kChunkFrames * nnet.OutputDim() * sizeof(float))},
            [&nnet, need, dim](const Tensors& in, Tensors& out) {
                std::vector<kaldi::nnet2::ChunkInfo> plan;
                nnet.ComputeChunkInfo(kChunkFrames, false, &plan);
                kaldi::nnet::Frames frames;
                kaldi::nnet::Frames scratch;
                const std::vector<int>& offsets = plan.front().offsets;
                frames.Reshape(static_cast<int>(offsets.size()), dim);
                for (int row = 0; row < frames.Rows(); ++row) {
                    for (int col = 0; col < dim; ++col) {
                        frames.Row(row)[col] =
                            in[0].Data<float>()[col * need + offsets[row] + nnet.LeftContext()];
                    }
                }
                nnet.ComputeLogOutput(plan, frames, scratch);
                float* posteriors = out[0].Data<float>();
                for (int row = 0; row < frames.Rows(); ++row) {
                    for (int pdf = 0; pdf < frames.Width(); ++pdf) {
                        *posteriors++ = std::exp(frames.Row(row)[pdf]);
                    }
                }
                return 0;
            });
    }

private:
    kaldi::nnet2::AmNnet mAm;
};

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

    const SampleNetwork sample(init["acousticsModel"].asString());
    const auto model = sample.NpuModel(resources / "tdnn.om");
    resources.EditJson("wakeup_config.json", [this](Json::Value& root) {
        Json::Value& npu = root["TdnnCustNnetConfig"];
        npu["UseCustNnet"] = true;
        Json::Value& params = npu["NnetParams"];
        params["E2ENpuComputeType"] = 0;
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
    EXPECT_NEAR(npu["score"].asDouble(), cpu["score"].asDouble(), 1e-3);
    EXPECT_GT(model->Runs(), 0U) << "the network ran on the NPU";
}

}  // namespace
