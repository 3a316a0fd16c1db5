#include <gmock/gmock.h>

#include "kit/LogCapture.h"
#include "kit/SemanticFolder.h"
#include "semantic/Asr.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using TestKit::SemanticFolder;

constexpr float kSpeech = 1.0F;
constexpr float kQuiet = -1.0F;

// Feeds the transducer frames of given levels, with a voice-activity decision on every fifth frame that
// calls a channel speech when its level is.
class AsrTest : public testing::Test {
protected:
    void Start(unsigned channels) {
        mFolder = std::make_unique<SemanticFolder>(channels);
        mHistories.assign(channels, 0);
        ASSERT_TRUE(mAsr.Init(mFolder->Path(), channels));
    }

    // Each channel's level for `frames` frames. Returns the non-empty results with their frame numbers.
    void Feed(std::vector<float> levels, uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            ++mFrame;
            std::vector<std::vector<float>> features;
            features.reserve(levels.size());
            for (const float level : levels) {
                features.emplace_back(SemanticFolder::kBins, level);
            }
            const bool decided = mFrame % SemanticFolder::kVadFrames == 0;
            if (decided) {
                for (size_t ch = 0; ch < levels.size(); ++ch) {
                    mHistories[ch] = (mHistories[ch] << 1U) | (levels[ch] >= 0 ? 1U : 0U);
                }
            }
            const Asr::Labels labels = mAsr.Infer(features, {decided, mHistories});
            if (!decided) {
                EXPECT_TRUE(labels.empty());
            }
            for (size_t ch = 0; ch < labels.size(); ++ch) {
                if (!labels[ch].empty()) {
                    mResults.push_back({mFrame, static_cast<unsigned>(ch), labels[ch]});
                }
            }
        }
    }

    struct Result {
        uint32_t frame;
        unsigned channel;
        std::vector<uint32_t> labels;
    };

    std::unique_ptr<SemanticFolder> mFolder;
    Asr mAsr;
    std::vector<uint32_t> mHistories;
    uint32_t mFrame = 0;
    std::vector<Result> mResults;
};

// Speech from frame 11 to 90 is decided at frame 20 and ends at frame 100. Chunks are taken at frames 20
// (frames 1 to 16, which begin in silence), 35, 50, 65, 80 and 100, the last followed by a final chunk of
// the four frames left; each of the five chunks that begin in speech gives one token.
TEST_F(AsrTest, GivesAChannelsTokensWhenItsSpeechEnds) {
    Start(1);
    Feed({kQuiet}, 10);
    Feed({kSpeech}, 80);
    Feed({kQuiet}, 9);
    EXPECT_TRUE(mResults.empty());
    Feed({kQuiet}, 1);
    ASSERT_EQ(mResults.size(), 1U);
    EXPECT_EQ(mResults[0].frame, 100U);
    EXPECT_THAT(mResults[0].labels, ElementsAre(100, 101, 102, 103, 104));
    EXPECT_EQ(mFolder->encoder.Runs(), 7U);

    // The next segment starts afresh: its counter was cleared with the channel.
    Feed({kQuiet}, 20);
    Feed({kSpeech}, 60);
    Feed({kQuiet}, 20);
    ASSERT_EQ(mResults.size(), 2U);
    EXPECT_EQ(mResults[1].labels.front(), 100U);
}

// Log-probabilities do not change when every score moves by the same amount, however far below zero, where
// the exponentials of the scores themselves are all 0 in single precision.
TEST_F(AsrTest, ScoresFarBelowZeroGiveTheSameTokens) {
    Start(1);
    mFolder->ShiftScores(-300);
    Feed({kQuiet}, 10);
    Feed({kSpeech}, 80);
    Feed({kQuiet}, 10);
    ASSERT_EQ(mResults.size(), 1U);
    EXPECT_THAT(mResults[0].labels, ElementsAre(100, 101, 102, 103, 104));
}

TEST_F(AsrTest, AChannelThatEndsAloneGivesItsOwnTokens) {
    Start(2);
    Feed({kQuiet, kQuiet}, 10);
    Feed({kSpeech, kSpeech}, 60);
    Feed({kQuiet, kSpeech}, 20);
    ASSERT_EQ(mResults.size(), 1U);
    EXPECT_EQ(mResults[0].channel, 0U);
    Feed({kQuiet, kQuiet}, 20);
    ASSERT_EQ(mResults.size(), 2U);
    EXPECT_EQ(mResults[1].channel, 1U);
    EXPECT_GT(mResults[1].labels.size(), mResults[0].labels.size());
    EXPECT_EQ(mResults[1].labels.front(), 100U);
}

TEST_F(AsrTest, FramesWithoutADecisionAreOnlyBuffered) {
    Start(1);
    for (int frame = 0; frame < 40; ++frame) {
        EXPECT_TRUE(mAsr.Infer({std::vector<float>(SemanticFolder::kBins, kSpeech)}, {false, {3}}).empty());
    }
    EXPECT_EQ(mFolder->encoder.Runs(), 0U);
    // The next decision finds the last 34 frames: two chunks.
    const Asr::Labels labels = mAsr.Infer({std::vector<float>(SemanticFolder::kBins, kSpeech)}, {true, {3}});
    EXPECT_THAT(labels, ElementsAre(IsEmpty()));  // searched, but the speech goes on
    EXPECT_EQ(mFolder->encoder.Runs(), 2U);
}

TEST_F(AsrTest, AFailedStepResetsTheSearch) {
    Start(1);
    const TestKit::LogCapture log;
    EXPECT_TRUE(mAsr.Infer({{1.0F}, {2.0F}}, {true, {3}}).empty());
    EXPECT_TRUE(log.Contains("invalid AsrInfer input"));
    mFolder->joint.Set(&NpuCore::Model::runError, -1);
    Feed({kQuiet}, 10);
    Feed({kSpeech}, 60);
    Feed({kQuiet}, 20);
    EXPECT_TRUE(mResults.empty());
    EXPECT_TRUE(log.Contains("asr compute fail"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
