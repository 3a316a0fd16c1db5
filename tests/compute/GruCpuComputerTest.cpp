/*
 * Checks the GRU computer against GruModel, a reference that keeps its state in doubles and can
 * also write itself out as a model file. Init stores those bytes in a temporary folder and loads
 * them, and Compute wraps plain vectors as tensors and reads the outputs back. In window mode the
 * computer takes the frames alone and keeps its state between calls. In the stream modes the state
 * is a second input and a second output, and the caller carries it. The last tests feed it inputs
 * and files that it must refuse.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "compute/GruCpuComputer.h"
#include "kit/Files.h"
#include "kit/GruModel.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Utils {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::Pointwise;
using TestKit::GruModel;

constexpr uint32_t kHidden = 19;
constexpr double kTolerance = 1e-5;

// All frames lie end to end in one vector, kGruInputDim values each. The values stay within the
// amplitude: with 2, element 100 is 2 * sin(10), about -1.09. An amplitude of 0 gives silent
// frames, for which the scores rest on the state and the model alone.
std::vector<float> Frames(size_t count, float amplitude) {
    std::vector<float> frames(count * kGruInputDim);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i] = amplitude * std::sin(0.001F * static_cast<float>(i * i));
    }
    return frames;
}

class GruCpuComputerTest : public testing::Test {
protected:
    int Init(const std::string& bytes, NnetDecodeMode mode) {
        ComputerConfig config;
        config.modelPath = mDir.Write("gru.bin", bytes);
        config.decodeMode = mode;
        return mComputer.Init(config);
    }

    // The output tensors; none after a failure.
    std::vector<std::vector<float>> Compute(std::vector<std::vector<float>> values) {
        NnetTensorList inputs;
        NnetTensorList outputs;
        for (auto& input : values) {
            inputs.push_back(BorrowTensor(input));
        }
        const int ret = mComputer.Compute(inputs, outputs, 0, 0);
        // Ties the return code to the outputs: a failure must leave the list empty, and a success
        // must put something in it.
        EXPECT_EQ(ret, outputs.empty() ? kNnetFailed : kNnetOk);
        std::vector<std::vector<float>> results(outputs.size());
        for (size_t i = 0; i < outputs.size(); ++i) {
            ReadTensor(outputs[i], results[i]);
        }
        return results;
    }

    TestKit::TempDir mDir;
    GruModel mModel{kHidden, 0.4F};
    GruCpuComputer mComputer;
};

TEST_F(GruCpuComputerTest, WindowModeCarriesItsStateFromCallToCall) {
    // The biases lie in blocks of kHidden, and the offset skips the first, so entries 19 to 37 are
    // the ones set.
    std::fill_n(mModel.gateBiases.begin() + kHidden, kHidden, 5.0F);  // remembers for longer than a window
    ASSERT_EQ(Init(mModel.ToBytes(), NNET_DECODE_WINDOW), kNnetOk);
    // Lives across the loop, as the computer's own state must. The second call gets the same
    // frames as the first but starts from a different state, so a computer that cleared its state
    // would miss the expected scores.
    std::vector<double> state(kHidden);
    for (const float amplitude : {2.0F, 2.0F, 0.0F}) {
        const auto frames = Frames(99, amplitude);
        EXPECT_THAT(Compute({frames}),
                    ElementsAre(Pointwise(DoubleNear(kTolerance), mModel.Run(frames, state))));
    }
}

TEST_F(GruCpuComputerTest, StreamModesHandTheStateBackAndSurviveAnotherInit) {
    for (const NnetDecodeMode mode : {NNET_DECODE_STREAM_NORMALIZED, NNET_DECODE_STREAM}) {
        ASSERT_EQ(Init(mModel.ToBytes(), mode), kNnetOk);
        std::vector<double> state(kHidden);
        std::vector<float> carried(kHidden);
        for (const float amplitude : {3.0F, 1.0F, 0.0F}) {
            const auto frames = Frames(5, amplitude);
            // Run also advances the state, so it has to come before the comparison below, which
            // expects the new state as the second output.
            const auto scores = mModel.Run(frames, state, mode == NNET_DECODE_STREAM_NORMALIZED);
            const auto outputs = Compute({frames, carried});
            ASSERT_THAT(outputs, ElementsAre(Pointwise(DoubleNear(kTolerance), scores),
                                             Pointwise(DoubleNear(kTolerance), state)));
            // Feeds back the computer's own floats, not the reference state, so rounding errors
            // add up over the three calls and must still stay within the tolerance.
            carried = outputs[1];
        }
    }
}

TEST_F(GruCpuComputerTest, ZeroVectorsAreNotNormalised) {
    GruModel zeros(kHidden);
    zeros.outputBiases = {0.25F, -1.0F};
    ASSERT_EQ(Init(zeros.ToBytes(), NNET_DECODE_STREAM_NORMALIZED), kNnetOk);
    // Dividing by a length of zero would give NaN, which equals nothing, so the exact match with
    // the output biases would fail.
    EXPECT_THAT(Compute({Frames(5, 1), std::vector<float>(kHidden)}).at(0), ElementsAre(0.25F, -1.0F));
}

TEST_F(GruCpuComputerTest, RefusesInputsThatDoNotFit) {
    const std::vector<float> state(kHidden);
    EXPECT_TRUE(Compute({Frames(99, 1)}).empty()) << "before Init";
    ASSERT_EQ(Init(mModel.ToBytes(), NNET_DECODE_STREAM), kNnetOk);
    // The stream mode needs the state as a second input. The lines below try no frames, six frames
    // instead of five, and a state of 20 values instead of 19.
    EXPECT_TRUE(Compute({Frames(5, 1)}).empty());
    EXPECT_TRUE(Compute({{}, state}).empty());
    EXPECT_TRUE(Compute({Frames(6, 1), state}).empty());
    EXPECT_TRUE(Compute({Frames(5, 1), std::vector<float>(kHidden + 1)}).empty());
}

TEST_F(GruCpuComputerTest, RefusesDamagedFilesAndThenLoadsAGoodOne) {
    const std::string good = mModel.ToBytes();
    GruModel miscounted = mModel;
    miscounted.candidateBiases.pop_back();
    GruModel huge = mModel;
    // The weights still belong to 19 hidden units, so the size that the file claims is far beyond
    // what it holds.
    huge.hidden = UINT32_MAX;
    // The cases stop at different stages: 44 bytes fail the check of the file size, while 48 pass
    // it and fail later with -2. A single missing byte at the end is noticed too.
    const std::pair<std::string, const char*> cases[] = {
        {good.substr(0, 44), "in file size is error, modelSize:44"},
        {std::string(5120001, '\0'), "in file size is error, modelSize:5120001"},
        {GruModel(352).ToBytes(), "NN Computer init error:-1"},
        {good.substr(0, 48), "NN Computer init error:-2"},
        {huge.ToBytes(), "NN Computer init error:-2"},
        {miscounted.ToBytes(), "NN Computer init error:-5"},
        {good.substr(0, good.size() - 1), "NN Computer init error:-7"},
    };
    for (const auto& [bytes, message] : cases) {
        TestKit::LogCapture log;
        EXPECT_EQ(Init(bytes, NNET_DECODE_WINDOW), kNnetFailed);
        EXPECT_TRUE(log.Contains(message)) << message;
        // After a refused file there must be nothing left to compute with, just as before the
        // first Init.
        EXPECT_TRUE(Compute({Frames(99, 1)}).empty());
    }
    ComputerConfig folder;
    folder.modelPath = mDir.Path();
    EXPECT_EQ(mComputer.Init(folder), 6);
    // The same computer has refused eight models by now and must still load a good one. 351 hidden
    // units are accepted, where 352 were refused above.
    EXPECT_EQ(Init(GruModel(351).ToBytes(), NNET_DECODE_WINDOW), kNnetOk);
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
