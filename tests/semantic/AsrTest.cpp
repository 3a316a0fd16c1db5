#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include <gmock/gmock.h>

#include "kit/LogCapture.h"
#include "kit/SemanticFolder.h"
#include "semantic/Asr.h"
#include "support/HalfTensor.h"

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

// Speech decided at frame 20 leaves 20 mod 16 frames buffered, and each decision five frames on leaves the
// frame number mod 16; the segment ends at the second quiet decision. What is left then is encoded as a
// final chunk, followed by a chunk of padding alone when more than 8 frames were left.
TEST_F(AsrTest, EncodesTheRestOfASegmentAndPadsALongRest) {
    struct Case {
        uint32_t speechEnd;  // the last frame of speech
        size_t left;         // frames left when the segment ends, ten frames later
        size_t runs;
    };
    const Case cases[] = {
        {70, 0, 5 + 1},   // chunks at frames 20, 35, 50, 65 and 80, then padding alone
        {30, 8, 2 + 1},   // chunks at 20 and 35, then the 8 frames left
        {95, 9, 6 + 2},   // chunks at 20, 35, 50, 65, 80 and 100, then 9 frames and padding
        {85, 15, 5 + 2},  // chunks at 20, 35, 50, 65 and 80, then 15 frames and padding
    };
    for (const Case& test : cases) {
        mAsr.Uninit();
        Start(1);
        mResults.clear();
        mFrame = 0;
        Feed({kQuiet}, 10);
        Feed({kSpeech}, test.speechEnd - 10);
        Feed({kQuiet}, 10);
        EXPECT_EQ((test.speechEnd + 10) % 16, test.left);
        EXPECT_EQ(mFolder->encoder.Runs(), test.runs) << test.left << " frames left";
        ASSERT_EQ(mResults.size(), 1U) << test.left << " frames left";
        EXPECT_EQ(mResults[0].frame, test.speechEnd + 10);
    }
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

constexpr uint32_t kStart = Asr::kStartLabel;
constexpr uint32_t kBlank = Asr::kBlank;

// The search on a joint network that scores each hypothesis from a table, so that close hypotheses can be
// set against each other. The stand-in encoder gives each chunk two frames, the first valued 100 + k for
// the k-th chunk of speech and 0 otherwise; the stand-in prediction gives a sequence's last label (the
// start label for the empty one) and its length. These three pick a row of the table, which lists some
// labels' scores; every other label scores -60. A frame of 0, or a key that the table lacks, scores the
// blank 30 alone: its log-probability is then 0 even in single precision (the other labels add
// 5855 e^-64.3 to a sum of 1), so such frames change no score.
//
// Below, T is the temperature 1.4 and p a log-probability, p_i = x_i / T - ln sum_j e^(x_j / T); the
// figures were worked out apart from the code, in double precision.
class SearchTest : public testing::Test {
protected:
    using Key = std::tuple<uint32_t, uint32_t, uint32_t>;  // chunk of speech, last label, length
    using Table = std::map<Key, std::map<uint32_t, float>>;
    struct Best {
        std::vector<uint32_t> labels;
        double score;
        uint32_t lastLabel;
    };

    static constexpr float kOthers = -60.0F;
    static constexpr float kFirstFrame = 100.0F;

    // One segment whose speech gives `speechChunks` chunks. Afterwards mBest holds the best hypothesis after
    // each chunk of speech's first frame, and mResults what the segment's end gave.
    void Run(const Table& table, uint32_t speechChunks) {
        TestKit::StandInModel joint(mFolder / "table_joint.om",
                                    {2 * SemanticFolder::kD * 2, mFolder.Slots() * SemanticFolder::kD * 2},
                                    {mFolder.Slots() * SemanticFolder::kLabels * 2},
                                    [&table](const NpuCore::Tensors& in, NpuCore::Tensors& out) {
                                        Score(table, in, out);
                                        return 0;
                                    });
        joint.RecordInputs();
        mFolder.config["Joint"]["modelName"] = "/table_joint.om";
        mFolder.WriteConfig();
        Asr asr;
        ASSERT_TRUE(asr.Init(mFolder.Path(), 1, SemanticDictionary::Load(mFolder.Path())));
        const TestKit::LogCapture log;
        uint32_t history = 0;
        const uint32_t speechEnd = 15 + 15 * speechChunks;
        for (uint32_t frame = 1; frame <= speechEnd + 20; ++frame) {
            const float level = frame > 10 && frame <= speechEnd ? kSpeech : kQuiet;
            const bool decided = frame % SemanticFolder::kVadFrames == 0;
            if (decided) {
                history = (history << 1U) | (level >= 0 ? 1U : 0U);
            }
            for (const std::vector<uint32_t>& labels :
                 asr.Infer({std::vector<float>(SemanticFolder::kBins, level)}, {decided, {history}})) {
                if (!labels.empty()) {
                    mResults.push_back(labels);
                }
            }
        }
        ReadSearches(table, joint.Inputs(), log.Lines());
    }

    static Key KeyOf(const std::vector<uint16_t>& frames, const std::vector<uint16_t>& predictions,
                     size_t slot) {
        const auto value = [](uint16_t half) { return static_cast<uint32_t>(Utils::Fp16ToFloat(half)); };
        const float first = Utils::Fp16ToFloat(frames[slot * SemanticFolder::kD]);
        const uint32_t chunk = first >= kFirstFrame ? static_cast<uint32_t>(first - kFirstFrame) : UINT32_MAX;
        return {chunk, value(predictions[slot * SemanticFolder::kD]),
                value(predictions[slot * SemanticFolder::kD + 1])};
    }

    static void Score(const Table& table, const NpuCore::Tensors& in, NpuCore::Tensors& out) {
        const std::vector<uint16_t> frames = in[0].Get<uint16_t>();
        const std::vector<uint16_t> predictions = in[1].Get<uint16_t>();
        std::vector<float> scores(out[0].Size<uint16_t>(), kOthers);
        for (size_t slot = 0; slot < frames.size() / SemanticFolder::kD; ++slot) {
            float* row = scores.data() + slot * SemanticFolder::kLabels;
            const auto entry = table.find(KeyOf(frames, predictions, slot));
            if (entry == table.end()) {
                row[kBlank] = 30.0F;
                continue;
            }
            for (const auto& [label, score] : entry->second) {
                row[label] = score;
            }
        }
        Utils::TransTensorFloatToHALFARM(static_cast<unsigned>(scores.size()), scores.data(), out[0].Data());
    }

    // Each search runs the joint network twice and logs its best hypothesis once.
    void ReadSearches(const Table& table, const std::vector<NpuCore::Tensors>& runs,
                      const std::vector<TestKit::LogCapture::Line>& lines) {
        std::vector<Best> searches;
        for (const TestKit::LogCapture::Line& line : lines) {
            // "...: labels = t<label> t<label>  labels = <first> score = <score> lastLabel = <label> ..."
            static const std::string kPrefix = "beamsearch output lable: labels = ";
            static const std::string kScore = " score = ";
            static const std::string kLastLabel = " lastLabel = ";
            const size_t start = line.text.find(kPrefix);
            if (start == std::string::npos) {
                continue;
            }
            const std::string rest = line.text.substr(start + kPrefix.size());
            const size_t score = rest.find(kScore);
            const size_t lastLabel = rest.find(kLastLabel);
            ASSERT_NE(score, std::string::npos) << line.text;
            ASSERT_NE(lastLabel, std::string::npos) << line.text;
            Best best{{},
                      std::stod(rest.substr(score + kScore.size())),
                      static_cast<uint32_t>(std::stoul(rest.substr(lastLabel + kLastLabel.size())))};
            std::istringstream words(rest.substr(0, std::min(rest.find(" labels = "), score)));
            for (std::string word; words >> word;) {
                best.labels.push_back(static_cast<uint32_t>(std::stoul(word.substr(1))));  // "t<label>"
            }
            searches.push_back(best);
        }
        ASSERT_EQ(runs.size(), 2 * searches.size());
        std::set<Key> used;
        for (size_t run = 0; run < runs.size(); ++run) {
            const std::vector<uint16_t> frames = runs[run][0].Get<uint16_t>();
            const std::vector<uint16_t> predictions = runs[run][1].Get<uint16_t>();
            for (size_t slot = 0; slot < frames.size() / SemanticFolder::kD; ++slot) {
                used.insert(KeyOf(frames, predictions, slot));
            }
            const uint32_t chunk = std::get<0>(KeyOf(frames, predictions, 0));
            if (run % 2 == 0 && chunk != UINT32_MAX) {
                ASSERT_EQ(chunk, mBest.size());
                mBest.push_back(searches[run / 2]);
            }
        }
        for (const auto& [key, row] : table) {
            EXPECT_EQ(used.count(key), 1U) << "row " << std::get<0>(key) << " " << std::get<1>(key) << " "
                                           << std::get<2>(key) << " never scored";
        }
    }

    SemanticFolder mFolder{1};
    std::vector<Best> mBest;
    std::vector<std::vector<uint32_t>> mResults;
};

constexpr uint32_t kA = 200;
constexpr uint32_t kB = 201;
constexpr uint32_t kC = 202;
constexpr uint32_t kD = 203;
constexpr uint32_t kE = 204;

// `count` labels from `first` on, all scoring 0.
std::map<uint32_t, float> Evenly(uint32_t first, uint32_t count) {
    std::map<uint32_t, float> row;
    for (uint32_t label = first; label < first + count; ++label) {
        row[label] = 0.0F;
    }
    return row;
}

struct SearchCase {
    const char* name;
    uint32_t speechChunks;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::map<uint32_t, float>> table;
    // The best hypothesis after the last chunk of speech, which the segment's end gives.
    std::vector<uint32_t> labels;
    double score;
    uint32_t lastLabel;
};

const SearchCase kSearchCases[] = {
    // Chunk 0: the empty start [] scores the blank 2 and a 0, so p(blank) = -0.2148 and p(a) = -1.6434.
    // The blank takes the second place of the first step, which leaves [a] alone to end the frame with its
    // blank (0): the beam is [] -0.2148 and [a] -1.6434.
    // Chunk 1: [] scores a 1.5, b 1.875 and the blank 0.75, so p = -1.0621, -0.7942 and -1.5978, while [a]
    // scores its blank alone. The first step keeps [b] -1.0090 and [a] -1.2769, both above the blank of
    // [a] at -1.6434. [a] is now reached twice, and merges to ln(e^-1.6434 + e^-1.2769) = -0.7503, above
    // [b]; the better of the two paths alone would lose to [b]. At T = 1 or 2, [b] wins too.
    {"two paths to one sequence add up",
     2,
     {{{0, kStart, 0}, {{kBlank, 2.0F}, {kA, 0.0F}}},
      {{1, kStart, 0}, {{kA, 1.5F}, {kB, 1.875F}, {kBlank, 0.75F}}}},
     {kA},
     -0.750318,
     kBlank},
    // Chunk 0 as above: the beam is [] -0.2148 and [a] -1.6434.
    // Chunk 1: [] scores a 1.25, the blank 1 and eight others 0, so p = -1.6317, -1.8102 and -2.5245;
    // [a] scores its blank and b 0, each -ln 2. The first step ranks [a] from [] at -1.8465 first and the
    // blank of [] at -2.0250 second, so [a] goes on alone, and its blank ends at -2.5396. The blank of the
    // old [a] came first, at -2.3365, higher: the two merge to ln(e^-2.3365 + e^-2.5396) = -2.3365 +
    // ln(1 + e^-0.2031) = -1.7398, above [] at -2.0250; the higher of the two alone would lose to [].
    {"a second path below the first adds to it",
     2,
     {{{0, kStart, 0}, {{kBlank, 2.0F}, {kA, 0.0F}}},
      {{1, kStart, 0},
       [] {
           std::map<uint32_t, float> row = Evenly(kC, 8);
           row[kA] = 1.25F;
           row[kBlank] = 1.0F;
           return row;
       }()},
      {{1, kA, 1}, {{kBlank, 0.0F}, {kB, 0.0F}}}},
     {kA},
     -1.739797,
     kBlank},
    // Chunk 0: [] scores a and the blank 0, so both have p = -ln 2, and the beam is [] and [a] at -ln 2.
    // Chunk 1: [] gives a for certain, so [a] is reached twice with the same score, and merges to
    // -ln 2 + ln 2 = 0.
    {"two equal paths to one sequence add up",
     2,
     {{{0, kStart, 0}, {{kA, 0.0F}, {kBlank, 0.0F}}}, {{1, kStart, 0}, {{kA, 30.0F}}}},
     {kA},
     0.0,
     kBlank},
    // [] scores a x and b 0 with no room for the blank, so the first step keeps [a] and [b], and
    // p(a) - p(b) = x / T. [a] then splits its frame evenly between c and the blank (each -ln 2), while [b]
    // ends with its blank (0): [a] leads by x / T - ln 2.
    // x = 0.9375: [b] wins, with p(b) = -1.0830; [a] would win at any T below 1.353.
    {"the temperature decides against a",
     1,
     {{{0, kStart, 0}, {{kA, 0.9375F}, {kB, 0.0F}}}, {{0, kA, 1}, {{kBlank, 0.0F}, {kC, 0.0F}}}},
     {kB},
     -1.083004,
     kBlank},
    // x = 1: [a] wins, with p(a) - ln 2 = -0.3985 - 0.6931; [b] would win at any T above 1.443.
    {"the temperature decides for a",
     1,
     {{{0, kStart, 0}, {{kA, 1.0F}, {kB, 0.0F}}}, {{0, kA, 1}, {{kBlank, 0.0F}, {kC, 0.0F}}}},
     {kA},
     -1.091616,
     kBlank},
    // [] scores a 1 and the blank 0: p(a) = -0.3985, p(blank) = -1.1128. The blank takes the second place
    // of the first step and is dropped there. [a] then scores its blank 0 and c -0.625, p(blank) = -0.4946,
    // and ends at -0.8931, above [] at -1.1128. Were the blank kept in the first step, its own blank
    // continuation would merge into [] and lift it to ln(e^-1.1128 + e^-2.2256) = -0.8286, above [a].
    {"a blank of the first step is dropped",
     1,
     {{{0, kStart, 0}, {{kA, 1.0F}, {kBlank, 0.0F}}}, {{0, kA, 1}, {{kBlank, 0.0F}, {kC, -0.625F}}}},
     {kA},
     -0.893109,
     kBlank},
    // Chunk 0: [] scores the blank 1, a 0 and b -0.25: p = -0.6413, -1.3555 and -1.5342. The blank takes
    // one of the two places of the first step, so b is not carried on. [a] ends its frame with
    // p(blank) = -1.1128 (against c 1), at -2.4684; were b carried on, [b] at -1.5342 would push [a] out.
    // Chunk 1: [] spreads over eight labels scoring 0, each -0.6413 - ln 8 = -2.7208, below [a].
    {"a blank of the first step takes a place",
     2,
     {{{0, kStart, 0}, {{kBlank, 1.0F}, {kA, 0.0F}, {kB, -0.25F}}},
      {{0, kA, 1}, {{kBlank, 0.0F}, {kC, 1.0F}}},
      {{1, kStart, 0}, Evenly(kC, 8)}},
     {kA},
     -2.468381,
     kBlank},
    // [] gives a for certain; [a] then scores c and d 0 and its blank -0.5, so its blank ranks third of
    // the three candidates taken, p = -0.3571 - ln(2 + e^-0.3571) = -1.3503, and is recorded as the
    // hypothesis's last label.
    {"a blank among three candidates is recorded",
     1,
     {{{0, kStart, 0}, {{kA, 30.0F}}}, {{0, kA, 1}, {{kC, 0.0F}, {kD, 0.0F}, {kBlank, -0.5F}}}},
     {kA},
     -1.350273,
     kBlank},
    // With e scoring 0 as well the blank ranks fourth, p = -0.3571 - ln(3 + e^-0.3571) = -1.6654; it is
    // scored apart from the candidates and the hypothesis keeps its last label a.
    {"a blank past three candidates keeps the last label",
     1,
     {{{0, kStart, 0}, {{kA, 30.0F}}}, {{0, kA, 1}, {{kC, 0.0F}, {kD, 0.0F}, {kE, 0.0F}, {kBlank, -0.5F}}}},
     {kA},
     -1.665387,
     kA},
    // [] gives a for certain and [a] then scores b 30 against its blank 0, so [a b] is all but certain;
    // yet a frame emits at most one label, and the beam keeps [a] with its blank, -30 / T = -21.4286.
    {"one label for each frame",
     1,
     {{{0, kStart, 0}, {{kA, 30.0F}}}, {{0, kA, 1}, {{kB, 30.0F}, {kBlank, 0.0F}}}},
     {kA},
     -21.428571,
     kBlank},
};

void PrintTo(const SearchCase& test, std::ostream* out) {
    *out << test.name;
}

class SearchCaseTest : public SearchTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(SearchCaseTest, RanksCloseHypothesesByTheirLogProbabilities) {
    const SearchCase& test = GetParam();
    Run(test.table, test.speechChunks);
    ASSERT_EQ(mBest.size(), test.speechChunks);
    const Best& best = mBest.back();
    EXPECT_EQ(best.labels, test.labels);
    EXPECT_NEAR(best.score, test.score, 1e-5);
    EXPECT_EQ(best.lastLabel, test.lastLabel);
    EXPECT_THAT(mResults, ElementsAre(test.labels));
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchCaseTest, testing::ValuesIn(kSearchCases),
                         [](const testing::TestParamInfo<SearchCase>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

}  // namespace
}  // namespace AudioEngine::Speech::Asr
