/*
 * Tests the two model stages on their own: the VAD, which turns feature frames into a bit history
 * of speech decisions per channel, and the NLU, which turns each channel's token list into an
 * intent. Both load their configuration from a temporary folder whose models are replaced by
 * functions with known answers. Tests change that configuration or the model's output to reach the
 * refusals, and WriteConfig has to run before Init for a change to count.
 */
#include <gmock/gmock.h>

#include "kit/LogCapture.h"
#include "kit/SemanticFolder.h"
#include "semantic/SemanticNlu.h"
#include "semantic/SemanticVad.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using TestKit::SemanticFolder;

// Builds one time step: a feature vector for each channel, with the channel's level in every bin.
std::vector<std::vector<float>> Frames(std::initializer_list<float> levels) {
    std::vector<std::vector<float>> frames;
    for (const float level : levels) {
        frames.emplace_back(SemanticFolder::kBins, level);
    }
    return frames;
}

TEST(SemanticVadTest, DecidesOnEveryFullWindowAndShiftsTheHistories) {
    SemanticFolder folder(2);
    SemanticVad vad;
    ASSERT_TRUE(vad.Init(folder.Path(), 2));
    std::vector<uint32_t> decided;
    for (uint32_t frame = 1; frame <= 3 * SemanticFolder::kVadFrames; ++frame) {
        // Channel 1 is at the low level for two whole windows and at the high level in the third,
        // so no window mixes the two.
        const bool late = frame > 2 * SemanticFolder::kVadFrames;
        const SemanticVad::Result result = vad.Infer(Frames({1.0F, late ? 1.0F : -1.0F}));
        if (frame % SemanticFolder::kVadFrames != 0) {
            EXPECT_FALSE(result.first) << frame;
            continue;
        }
        EXPECT_TRUE(result.first) << frame;
        decided.push_back(result.second[1]);
        // The newest decision enters at the lowest bit and the older ones move up. Channel 0 is
        // speech in each window, so its history reads 1, 3 and 7.
        EXPECT_EQ(result.second[0], (1U << decided.size()) - 1);
    }
    EXPECT_THAT(decided, ElementsAre(0U, 0U, 1U));
}

TEST(SemanticVadTest, SpeechStartsAtSevenTenthsAndThe33rdDecisionDropsTheFirst) {
    SemanticFolder folder(1);
    // A window of one frame makes each Infer call give a decision, so the test can count decisions
    // by calls.
    folder.config["Vad"]["InputSizes"][0] = SemanticFolder::kBins;
    folder.WriteConfig();
    float probability = 0.7F;
    // The lambda holds the probability by reference, so assigning the variable below changes what
    // the next run returns. The sizes here are in bytes: two floats make the 8 of the output.
    const TestKit::StandInModel model(folder / "vad.om", {SemanticFolder::kBins * 4}, {8},
                                      [&](const NpuCore::Tensors&, NpuCore::Tensors& out) {
                                          out[0].Set<float>({0.0F, probability});
                                          return 0;
                                      });
    SemanticVad vad;
    ASSERT_TRUE(vad.Init(folder.Path(), 1));
    EXPECT_EQ(vad.Infer(Frames({0})).second[0], 1U);
    probability = 0.69999F;
    // The first decision moves up to bit 1 and the new one adds a zero, which makes 2. The
    // threshold itself counts as speech, and anything just under it does not.
    EXPECT_EQ(vad.Infer(Frames({0})).second[0], 2U);
    probability = 0.9F;
    for (int run = 0; run < 31; ++run) {
        vad.Infer(Frames({0}));
    }
    // After 31 more runs there are 33 decisions in 32 bits, so the first is gone and the zero of
    // the second sits in the top bit. This 34th decision pushes that zero out and leaves all bits
    // set.
    EXPECT_EQ(vad.Infer(Frames({0})).second[0], 0xFFFFFFFFU);
}

TEST(SemanticVadTest, RefusesShortOutputsAndWrongFeatureCounts) {
    SemanticFolder folder(2);
    SemanticVad vad;
    folder.config["Vad"]["OutputSizes"][0] = 3;
    folder.WriteConfig();
    EXPECT_FALSE(vad.Init(folder.Path(), 2));  // two values per channel

    // Init can only compare the configuration with the channel count, and six values are enough
    // for two channels. The mismatch with the model shows up when a full window is computed.
    folder.config["Vad"]["OutputSizes"][0] = 6;  // the model gives only four
    folder.WriteConfig();
    ASSERT_TRUE(vad.Init(folder.Path(), 2));
    {
        const TestKit::LogCapture log;
        // One feature vector for a VAD of two channels is refused.
        EXPECT_FALSE(vad.Infer(Frames({1.0F})).first);
        EXPECT_TRUE(log.Contains("invalid fbankOutput"));
    }
    const TestKit::LogCapture log;
    SemanticVad::Result result;
    for (uint32_t frame = 0; frame < SemanticFolder::kVadFrames; ++frame) {
        result = vad.Infer(Frames({1.0F, 1.0F}));
    }
    // A run that fails gives no decision and leaves the histories at zero.
    EXPECT_FALSE(result.first);
    EXPECT_THAT(result.second, ElementsAre(0U, 0U));
    EXPECT_TRUE(log.Contains("invalid vad compute out"));
}

class SemanticNluTest : public testing::Test {
protected:
    // The dictionary comes first because Init takes it. If an ASSERT fails here, the test body is
    // not run.
    void SetUp() override {
        mDictionary = SemanticDictionary::Load(mFolder.Path());
        ASSERT_TRUE(mDictionary);
        ASSERT_TRUE(mNlu.Init(mFolder.Path(), mDictionary));
    }

    // Gives consecutive token ids and starts over after kVocabTokens of them, so a list of any
    // length uses only ids from that range.
    static std::vector<uint32_t> Tokens(size_t count) {
        std::vector<uint32_t> tokens;
        for (size_t i = 0; i < count; ++i) {
            tokens.push_back(SemanticFolder::kFirstToken +
                             static_cast<uint32_t>(i % SemanticFolder::kVocabTokens));
        }
        return tokens;
    }

    SemanticFolder mFolder{1};
    std::shared_ptr<const SemanticDictionary> mDictionary;
    SemanticNlu mNlu;
};

TEST_F(SemanticNluTest, ClassifiesListsOfThreeToThirtyTokens) {
    constexpr uint32_t kNone = SemanticDictionary::kNoIntent;
    EXPECT_TRUE(mNlu.Infer({}).empty());
    // With no list of usable length the result is empty, not a list of kNoIntent. Once one channel
    // qualifies, there is an entry for each channel, and the others hold kNoIntent.
    EXPECT_TRUE(mNlu.Infer({Tokens(2), Tokens(31)}).empty());
    // The folder's model answers with the token count minus three: 5 tokens give 2 and 12 give 9.
    EXPECT_THAT(mNlu.Infer({Tokens(0), Tokens(5), Tokens(12)}), ElementsAre(kNone, 2U, 9U));

    mFolder.nlu.RecordInputs();
    EXPECT_THAT(mNlu.Infer({Tokens(3), Tokens(30)}), ElementsAre(0U, 27U));
    const std::vector<NpuCore::Tensors> inputs = mFolder.nlu.Inputs();
    ASSERT_EQ(inputs.size(), 2U);
    // The ids are framed by 101 and 102 and filled up with zeros to 32. Three tokens put 102 at
    // index 4, and the mask is 1 up to there and 0 from index 5.
    std::vector<uint32_t> expected(32, 0);
    expected[0] = 101;
    for (uint32_t i = 0; i < 3; ++i) {
        expected[1 + i] = TestKit::VocabId(i);
    }
    expected[4] = 102;
    EXPECT_EQ(inputs[0][0].Get<uint32_t>(), expected);
    EXPECT_EQ(inputs[0][1].Get<float>()[4], 1.0F);
    EXPECT_EQ(inputs[0][1].Get<float>()[5], 0.0F);
    EXPECT_EQ(inputs[0][2].Get<uint32_t>(), std::vector<uint32_t>(32, 0));
    // Thirty tokens and the two framing ids fill all 32 places, which is why a list of 31 is not
    // taken.
    EXPECT_EQ(inputs[1][0].Get<uint32_t>()[31], 102U);
}

TEST_F(SemanticNluTest, AnUntranslatableTokenOrAShortResultLeavesItsChannelWithout) {
    constexpr uint32_t kNone = SemanticDictionary::kNoIntent;
    {
        const TestKit::LogCapture log;
        // Three tokens pass the length check, but 9999 has no translation. Only channel 0 loses
        // its intent; channel 1 has four tokens and still gets 1.
        EXPECT_THAT(mNlu.Infer({{100, 101, 9999}, Tokens(4)}), ElementsAre(kNone, 1U));
        EXPECT_TRUE(log.Contains("SemanticDictionary translate fail"));
        EXPECT_TRUE(log.Contains("Transform NluInput error, channelIndex:0"));
    }
    // One tensor instead of two, and a first tensor shorter than an intent.
    for (const std::vector<uint32_t>& outputs : {std::vector<uint32_t>{4}, std::vector<uint32_t>{2, 4}}) {
        // The number of output tensors goes into the name, so each round has a model file of its
        // own.
        const std::string name = "nlu" + std::to_string(outputs.size()) + ".om";
        const TestKit::StandInModel model(mFolder / name, {128, 128, 128}, outputs,
                                          [](const NpuCore::Tensors&, NpuCore::Tensors& out) {
                                              // Two bytes fit both layouts, the single tensor of
                                              // four bytes and the first tensor of two.
                                              out[0].Set<uint8_t>({1, 0});
                                              return 0;
                                          });
        mFolder.config["Nlu"]["modelName"] = "/" + name;
        mFolder.WriteConfig();
        // A new object is needed because mNlu was set up from the earlier configuration. It is
        // declared after the model, so it is destroyed before it.
        SemanticNlu nlu;
        ASSERT_TRUE(nlu.Init(mFolder.Path(), mDictionary));
        const TestKit::LogCapture log;
        EXPECT_THAT(nlu.Infer({Tokens(4)}), ElementsAre(kNone)) << outputs.size();
        EXPECT_TRUE(log.Contains("invalid nlu compute result"));
    }
}

TEST_F(SemanticNluTest, RefusesConfigurationsOfOtherShapes) {
    const std::pair<std::vector<unsigned>, const char*> cases[] = {
        {{32, 32}, "nlu config size error"}, {{32, 32, 16}, "nlu per array input invalid"}};
    for (const auto& [sizes, message] : cases) {
        // Replaces the old sizes with an empty array and keeps a reference to it, so the appends
        // below go straight into the folder's configuration.
        Json::Value& value = mFolder.config["Nlu"]["InputSizes"] = Json::Value(Json::arrayValue);
        for (const unsigned size : sizes) {
            value.append(size);
        }
        mFolder.WriteConfig();
        const TestKit::LogCapture log;
        SemanticNlu nlu;
        EXPECT_FALSE(nlu.Init(mFolder.Path(), mDictionary));
        EXPECT_TRUE(log.Contains(message));
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
