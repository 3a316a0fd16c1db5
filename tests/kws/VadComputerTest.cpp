#include <atomic>

#include <gmock/gmock.h>

#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/StandInModel.h"
#include "kws/VadComputer.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using testing::FloatEq;
using TestKit::Tensors;

constexpr size_t kBins = 128;
constexpr uint32_t kWindowFrames = 30;

// A frame whose every bin holds its number.
std::vector<float> Frame(int number) {
    return std::vector<float>(kBins, static_cast<float>(number));
}

class VadComputerTest : public testing::Test {
protected:
    // Describes a model of the folder with the sizes given and the members after them.
    void Describe(const std::string& members = "", const std::string& model = "/vad.om",
                  uint32_t inputValues = kWindowFrames * kBins, uint32_t outputValues = 2) {
        // The default model name starts with a slash because the folder's path and the name are
        // joined as they stand. `members` lands right after the sizes, so it has to begin with a
        // comma.
        mDir.Write("semantic_command_config.json",
                   R"({"Vad": {"modelName": ")" + model + R"(", "modelId": "vad", "InputSizes": [)" +
                       std::to_string(inputValues) + R"(], "OutputSizes": [)" + std::to_string(outputValues) +
                       "]" + members + "}}");
    }

    // The score of the frames just added, or -1 for none.
    float Add(const std::vector<std::vector<float>>& frames) {
        // -1 can stand for "no score" because the networks here give no negative values.
        float score = -1;
        return mComputer.CalcChunkVad(frames, score) ? score : -1;
    }

    // The order of these members matters. The model's initialiser uses mDir and its callback reads
    // mNextCode, so both are declared before it and outlive it; mComputer comes last and is
    // destroyed first.
    TestKit::TempDir mDir;
    std::atomic<int> mNextCode{0};
    // Class 0 is the window's first value, class 1 its last.
    TestKit::StandInModel mModel{mDir / "vad.om",
                                 {kWindowFrames * kBins * sizeof(float)},
                                 {2 * sizeof(float)},
                                 [this](const Tensors& in, Tensors& out) {
                                     const std::vector<float> window = in[0].Get<float>();
                                     out[0].Set<float>({window.front(), window.back()});
                                     // The exchange makes a failure code last for one run, after
                                     // which the network succeeds again.
                                     return mNextCode.exchange(0);
                                 }};
    VadComputer mComputer;
};

TEST_F(VadComputerTest, ScoresEveryWindowAndSlidesItByTenFrames) {
    // A batch number of 12 passes, while 13 is refused in RefusesFaultyDescriptions.
    Describe(R"(, "initType": 1, "computeAsyn": true, "computeType": 0, "modelBatchNum": 12)");
    ASSERT_TRUE(mComputer.Init(mDir.Path(), 1));
    mModel.RecordInputs();
    std::vector<int> scored;
    for (int frame = 1; frame <= 60; ++frame) {
        const float score = Add({Frame(frame)});
        if (score >= 0) {
            // The score is class 1, the window's last value, and so equals the number of the frame
            // just added.
            EXPECT_EQ(score, frame);
            scored.push_back(frame);
        }
    }
    EXPECT_THAT(scored, ElementsAre(30, 40, 50, 60));
    const std::vector<Tensors> inputs = mModel.Inputs();
    ASSERT_EQ(inputs.size(), 4U);
    for (size_t chunk = 0; chunk < inputs.size(); ++chunk) {
        std::vector<float> expected;
        for (uint32_t frame = 1; frame <= kWindowFrames; ++frame) {
            // Each window starts ten frames after the one before: chunk 1 holds frames 11 to 40,
            // chunk 3 frames 31 to 60.
            const std::vector<float> values = Frame(static_cast<int>(10 * chunk + frame));
            expected.insert(expected.end(), values.begin(), values.end());
        }
        EXPECT_EQ(inputs[chunk][0].Get<float>(), expected) << chunk;
    }

    // Twenty frames are still kept after frame 60, enough to score again at the tenth new one.
    // Reset drops them, so the next score takes 30 new frames.
    mComputer.Reset();
    for (int frame = 1; frame < 30; ++frame) {
        EXPECT_EQ(Add({Frame(frame)}), -1);
    }
    EXPECT_EQ(Add({Frame(30)}), 30);
}

TEST_F(VadComputerTest, AFailedRunLosesOnlyItsOwnWindow) {
    Describe();
    ASSERT_TRUE(mComputer.Init(mDir.Path(), 1));
    const TestKit::LogCapture log;
    for (int frame = 1; frame < 30; ++frame) {
        Add({Frame(frame)});
    }
    // Set just before the frame that fills the window, so that this window's run takes the code.
    // The window slides all the same, and the next score comes at frame 40, not 31.
    mNextCode = 5;
    EXPECT_EQ(Add({Frame(30)}), -1);
    EXPECT_TRUE(log.Contains("Vad infer error"));
    for (int frame = 31; frame < 40; ++frame) {
        EXPECT_EQ(Add({Frame(frame)}), -1);
    }
    EXPECT_EQ(Add({Frame(40)}), 40);
    // Twenty frames are kept at this point, so two more would give no score anyway. The log line
    // is what proves that a call with two frames was refused.
    EXPECT_EQ(Add({Frame(41), Frame(41)}), -1);
    EXPECT_TRUE(log.Contains("invalid fbankOutput"));
}

TEST_F(VadComputerTest, ReadsPairsOfScoresAsTheDescriptionSays) {
    struct Case {
        uint32_t described;  // output values
        uint32_t given;      // output bytes
        bool scored;
        const char* log;
    };
    // With n output values, pair i consists of values i and i + n / 2. Of four values the first
    // pair is 0.25 and 0.75, and the score is its second value, 0.75, not the 1 of the other pair.
    // The last case gives 8 bytes where four floats need 16.
    const Case cases[] = {
        {4, 16, true, nullptr},  // (0.25, 0.75) and (0.5, 1)
        {2, 8, true, nullptr},   // (0.25, 0.5)
        {1, 4, false, nullptr},  // no pair, no score
        {4, 8, false, "invalid vad compute out, 8, 4"},
    };
    for (const Case& c : cases) {
        TestKit::StandInModel model(mDir / "pairs.om", {kBins * sizeof(float)}, {c.given},
                                    [](const Tensors&, Tensors& out) {
                                        out[0].Set<float>({0.25F, 0.5F, 0.75F, 1});
                                        return 0;
                                    });
        // An input of 128 values makes a window of one frame, so a single call runs the network.
        Describe("", "/pairs.om", kBins, c.described);
        const TestKit::LogCapture log;
        VadComputer computer;
        ASSERT_TRUE(computer.Init(mDir.Path(), 1));
        float score = 0;
        EXPECT_EQ(computer.CalcChunkVad({Frame(3)}, score), c.scored) << c.described;
        if (c.scored) {
            EXPECT_THAT(score, FloatEq(c.described == 4 ? 0.75F : 0.5F));
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log)) << c.log;
        }
    }
}

TEST_F(VadComputerTest, RefusesFaultyDescriptions) {
    // A description without "Vad" fails for its missing sizes, but a "Vad" of the wrong type is an
    // invalid config. In the cache case two sizes meet a single type.
    const std::pair<std::string, const char*> cases[] = {
        {R"({"Other": {}})", "model size error"},
        {R"({"Vad": {"InputSizes": [1], "OutputSizes": [2], "modelBatchNum": 0}})",
         "batch number is invalid"},
        {R"({"Vad": {"InputSizes": [1], "OutputSizes": [2], "modelBatchNum": 13}})",
         "batch number is invalid"},
        {R"({"Vad": {"InputSizes": [1], "OutputSizes": [2], "CacheSizes": [1, 2], "CacheType": [0],
            "CacheMap": [[1], [2]]}})",
         "model struct cacheType size error"},
        {R"({"Vad": {"InputSizes": [1], "OutputSizes": [2], "computeAsyn": "yes"}})", "invalid model config"},
        {R"({"Vad": {"InputSizes": "1", "OutputSizes": [2]}})", "invalid model config"},
        {R"({"Vad": 3})", "invalid model config"},
        {"[]", "invalid model config"},
        {"{", "Parse JsonFile fail"},
    };
    for (const auto& [text, message] : cases) {
        mDir.Write("semantic_command_config.json", text);
        // A capture for each case keeps an earlier message from satisfying a later check.
        const TestKit::LogCapture log;
        VadComputer computer;
        EXPECT_FALSE(computer.Init(mDir.Path(), 1)) << text;
        EXPECT_TRUE(log.Contains(message)) << text;
        EXPECT_TRUE(log.Contains("vad load config error, modelPath " + mDir.Path())) << text;
    }
}

TEST_F(VadComputerTest, NeedsOnlyTheSizesAndNamesTheModelAfterTheFolder) {
    // No "/" is put between the folder and the model's name.
    TestKit::StandInModel model(mDir / "resvad.om", {kBins * sizeof(float)}, {2 * sizeof(float)},
                                [](const Tensors&, Tensors& out) {
                                    out[0].Set<float>({0, 0.5F});
                                    return 0;
                                });
    // The description lies inside `res`, but the model's path is `res` followed directly by
    // `vad.om`, so the network stands beside the folder as `resvad.om`.
    TestKit::WriteFile(mDir / "res/semantic_command_config.json",
                       R"({"Vad": {"InputSizes": [128], "OutputSizes": [2], "modelName": "vad.om"}})");
    const TestKit::LogCapture log;
    ASSERT_TRUE(mComputer.Init(mDir / "res", 1));
    EXPECT_EQ(Add({Frame(1)}), 0.5F);
    for (const char* line :
         {"key name: InputSizes", "key name: OutputSizes", "i: 0, value: 128", "i: 0, value: 2"}) {
        EXPECT_TRUE(log.Contains(line)) << line;
    }
    EXPECT_FALSE(log.Contains("key name: CacheSizes"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
