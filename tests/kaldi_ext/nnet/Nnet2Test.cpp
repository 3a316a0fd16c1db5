/*
 * Checks that nnet2 models are read and written in Kaldi's form and that their scores hold however
 * the frames arrive, are skipped or are computed. Nnet2Model parses the bytes of a model; Score
 * feeds features to a decodable in pieces and collects a row of pdf scores for each frame.
 * Expected rows come from a stored matrix, a second run or hand calculation. SkipFrameFlag is
 * global, so it matters whether a test scores before or after setting it.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "Scoring.h"
#include "kit/Files.h"

namespace kaldi::nnet2 {
namespace {

Nnet2Model SampleModel(const std::string& name, bool half = false) {
    return Nnet2Model(TestKit::ReadFile(TestKit::SamplePath("models/" + name)), half);
}

std::string Written(const Nnet2Model& model, bool binary, bool half) {
    std::ostringstream out;
    // Opened as text even for a binary network: this sets the number precision without putting
    // Kaldi's binary header in front, so the result can be compared with NetworkIn, which also
    // begins at the network.
    InitKaldiOutputStream(out, false);
    model.am.Write(out, binary, half);
    return out.str();
}

// A model file from its network on.
std::string NetworkIn(const std::string& name) {
    const std::string bytes = NetworkFile(name);
    // For a missing mark find gives npos, the largest value, so a file without the Half mark is
    // cut at its Nnet token.
    return bytes.substr(std::min(bytes.find("<Half>"), bytes.find("<Nnet>")));
}

// A model for 12 pdfs, with equal priors, of one splice for each of `contexts`.
Nnet2Model SplicingModel(int inputDim, const std::vector<std::vector<int>>& contexts) {
    const std::string text = NetworkFile("nnet2_tdnn.txt");
    std::ostringstream out;
    out << text.substr(0, text.find("<Nnet>")) << "<Nnet> <NumComponents> " << contexts.size()
        << " <Components> ";
    for (const std::vector<int>& context : contexts) {
        out << "<SpliceComponent> <InputDim> " << inputDim << " <Context> ";
        WriteIntegerVector(out, false, context);
        out << "<ConstComponentDim> 0 </SpliceComponent> ";
        // A splice puts the frames it reads side by side, so the next one gets that many times the
        // columns: 2 inputs with contexts of 3 and then 2 frames give 6 and then 12, the number of
        // pdfs.
        inputDim *= static_cast<int>(context.size());
    }
    out << "</Components> </Nnet> [ 1 1 1 1 1 1 1 1 1 1 1 1 ]\n";
    return Nnet2Model(out.str());
}

class Nnet2 : public testing::Test {
protected:
    // A flag left set would change the scores of the tests that follow, so it is put back even
    // when a test fails.
    ~Nnet2() override { SkipFrameFlag = false; }

    DecodableNnet2OnlineOptions mOptions;
};

TEST_F(Nnet2, WritesWhatKaldiWrites) {
    for (const auto& [source, expected] : {std::pair{"nnet2_tdnn.mdl", "nnet2_tdnn.txt"},
                                           {"nnet2_other.mdl", "nnet2_other.txt"},
                                           {"nnet2_old_records.txt", "nnet2_old_records.rewritten.txt"}}) {
        const Nnet2Model model(NetworkFile(source));
        std::ostringstream transitions;
        InitKaldiOutputStream(transitions, false);
        model.transitions.Write(transitions, false);
        // Transitions and network written one after the other must make up the whole text file.
        EXPECT_EQ(transitions.str() + Written(model, false, false), NetworkFile(expected));
    }
    EXPECT_TRUE(Written(Nnet2Model(NetworkFile("nnet2_other.mdl")), true, false) ==
                NetworkIn("nnet2_other.mdl"));
    EXPECT_TRUE(Written(Nnet2Model(NetworkFile("nnet2_tdnn.mdl")), true, true) ==
                NetworkIn("nnet2_tdnn_half.mdl"));

    // In text the flag adds the mark and changes no number.
    const std::string text = NetworkIn("nnet2_tdnn.txt");
    const std::string halfText = Written(Nnet2Model(NetworkFile("nnet2_tdnn.txt")), false, true);
    EXPECT_EQ(halfText, "<Half> " + text);
    std::istringstream in(halfText);
    AmNnet am;
    // Reading with the flag consumes the mark, so writing without it gives the first text again.
    am.Read(in, false, true);
    std::ostringstream out;
    InitKaldiOutputStream(out, false);
    am.Write(out, false, false);
    EXPECT_EQ(out.str(), text);
}

TEST_F(Nnet2, ReadsAnEmptyNetworkButNoUnknownComponent) {
    const auto read = [](const std::string& text) {
        std::istringstream in(text);
        return ErrorOf([&] { Nnet().Read(in, false, true); });
    };
    EXPECT_EQ(read("<Half> <Nnet> <NumComponents> 0 <Components> </Components> </Nnet> "), "");
    EXPECT_EQ(read("<Half> <Nnet> <NumComponents> 1 <Components> <OddComponent> "),
              "Unknown component type OddComponent");
}

TEST_F(Nnet2, TheHalfPrecisionSampleScoresLikeTheFullOne) {
    const Rows input = MadeUpFeatures(60, 43);
    EXPECT_LE(LargestDifference(Score(SampleModel("nnet2-half.mdl", true), input, 20),
                                Score(SampleModel("nnet2.mdl"), input, 20)),
              0.01);
    EXPECT_EQ(Score(SampleModel("nnet2-nopitch.mdl"), MadeUpFeatures(60, 40), 20).size(), 60U);
    // The half argument has to agree with the file in both directions; a reader told the wrong one
    // stops at the first network token.
    EXPECT_EQ(ErrorOf([] { SampleModel("nnet2-half.mdl"); }),
              R"(Expected token "<Nnet>", got instead "<Half>".)");
    EXPECT_EQ(ErrorOf([] { SampleModel("nnet2.mdl", true); }),
              R"(Expected token "<Half>", got instead "<Nnet>".)");
}

TEST_F(Nnet2, ANetworkReadToBeComputedOnlyScoresAsAnyOtherAndIsNotWritten) {
    const Nnet2Model model = SampleModel("nnet2.mdl");
    Nnet2Model computed = SampleModel("nnet2.mdl");
    std::istringstream in(Written(model, true, false));
    // This read replaces the network loaded above. No components are left to count or write, yet
    // the scores must match exactly, with and without skipping.
    computed.am.Read(in, true, false, Nnet::Use::kComputeOnly);
    EXPECT_EQ(computed.am.GetNnet().NumComponents(), 0);
    EXPECT_THAT(ErrorOf([&] { Written(computed, true, false); }), testing::HasSubstr("cannot be written"));

    const Rows input = MadeUpFeatures(60, 43);
    for (const bool skipping : {false, true}) {
        SkipFrameFlag = skipping;
        EXPECT_EQ(LargestDifference(Score(computed, input, 20), Score(model, input, 20)), 0) << skipping;
    }
}

TEST_F(Nnet2, SkippingGivesTwoFramesTheScoreOfTheFirst) {
    const Nnet2Model model = SampleModel("nnet2.mdl");
    const Rows input = MadeUpFeatures(101, 43);
    // Scored while the flag is still off. Each odd frame then gets the row of the even one before
    // it: 1 that of 0, 99 that of 98, while 100 is the last and stands alone.
    Rows expected = Score(model, input, 101);
    for (size_t frame = 1; frame < expected.size(); frame += 2) {
        expected[frame] = expected[frame - 1];
    }
    SkipFrameFlag = true;
    for (const int blockSize : {1, 2, 7, 20, 512}) {
        mOptions.max_nnet_batch_size = blockSize;
        for (const int feed : {1, 13, 101}) {
            EXPECT_LE(LargestDifference(Score(model, input, feed, mOptions), expected), 1e-4) << blockSize;
        }
    }

    StoredFeatures features(input);
    features.Release(101);
    Scoring scoring(model, features, mOptions);
    Rows backwards(expected.size());
    // The counter is compared before it is lowered, so frame 0 is still scored and the unsigned
    // value never reaches the body wrapped around.
    for (size_t frame = expected.size(); frame-- > 0;) {
        backwards[frame] = scoring.ScoresOf(static_cast<int>(frame));
    }
    EXPECT_LE(LargestDifference(backwards, expected), 1e-4) << "blocks that begin at odd frames";
}

TEST_F(Nnet2, SkippingRoundsTheOffsetsOfLaterSplicesDown) {
    Rows input(40);
    for (size_t frame = 0; frame < input.size(); ++frame) {
        // The largest value, e to the 39, still fits a float. With priors and scale of 1 the
        // logarithm gives the frame number back.
        input[frame].assign(2, std::exp(static_cast<float>(frame)));  // scores as its number
    }
    mOptions.acoustic_scale = 1.0F;
    SkipFrameFlag = true;
    const Rows scores = Score(SplicingModel(2, {{-1, 0, 1}, {-3, 3}}), input, 3, mOptions);
    // For frame 20 the second splice's offsets -3 and 3 become -4 and 2, which lead to 16 and 22.
    // The first splice keeps its offsets, so these read 15 to 17 and 21 to 23. Each number stands
    // twice because the input has two columns, and frame 21 shares the row.
    const std::vector<float> framesRead = {15, 15, 16, 16, 17, 17, 21, 21, 22, 22, 23, 23};
    EXPECT_LE(LargestDifference({scores[20], scores[21]}, {framesRead, framesRead}), 1e-4);
}

TEST_F(Nnet2, WithoutPaddingOnlyFramesWithTheirWholeContextAreScored) {
    const Rows padded = ReadRows("nnet2_tdnn.loglikes.mat");
    mOptions.pad_input = false;
    // The first 8 and last 6 padded rows have no counterpart here, as those frames lack part of
    // their context. Row 0 without padding is input frame 8.
    EXPECT_LE(LargestDifference(
                  Score(Nnet2Model(NetworkFile("nnet2_tdnn.mdl")), ReadRows("input43.mat"), 7, mOptions),
                  Rows(padded.begin() + 8, padded.end() - 6)),
              1e-4);
}

TEST_F(Nnet2, KeepsFewFeaturesButEnoughForASecondSearch) {
    const Nnet2Model model(NetworkFile("nnet2_tdnn.mdl"));
    StoredFeatures features(MadeUpFeatures(1000, 43));
    mOptions.max_nnet_batch_size = 4;
    Scoring scoring(model, features, mOptions);
    while (features.Release(20)) {
        const int first = static_cast<int>(scoring.scores.size());
        scoring.CatchUp();
        // Blocks hold at most 4 frames, so going back to the first new one means computing it
        // again. StoredFeatures throws if its features were discarded, while the bound of 80 rules
        // out simply keeping everything.
        EXPECT_LE(LargestDifference({scoring.ScoresOf(first)}, {scoring.scores[first]}), 1e-5);
        EXPECT_LT(features.FramesHeld(), 80);
    }
    EXPECT_THROW(scoring.ScoresOf(1000), KaldiError);
}

TEST_F(Nnet2, ComputesOnDemandOnly) {
    const Nnet2Model model(NetworkFile("nnet2_tdnn.mdl"));
    const Rows input = MadeUpFeatures(10, 43);
    StoredFeatures features(input);
    features.Release(10);
    Scoring scoring(model, features);
    DecodableInterface& decodable = scoring.Decodable();
    decodable.NnetComputing();
    decodable.DeleteLogs(0);
    EXPECT_EQ(ErrorOf([&] { decodable.NumFramesNnetComputed(); }),
              "NumFramesNnetComputed() not implemented for this decodable type.");
    EXPECT_EQ(scoring.ScoresOf(0), Score(model, input, 10)[0]);
}

TEST_F(Nnet2, AnExternalFunctionTakesThePlaceOfTheNetwork) {
    const Nnet2Model model = SplicingModel(4, {{-2, 0, 1}});
    const Rows input = MadeUpFeatures(7, 4);
    const Rows ownScores = Score(model, input, 7);
    mOptions.use_nnet_compute_func = true;
    EXPECT_EQ(Score(model, input, 7, mOptions), ownScores) << "there is no function yet";

    std::vector<std::pair<int, int>> calls;
    mOptions.nnet_compute_func = [&](Matrix<float>& features, Matrix<float>& output, int rows) {
        // A context of 2 frames before and 1 after turns 7 frames into 10 rows, the last of which
        // repeats the last input frame.
        EXPECT_EQ(features(features.NumRows() - 1, 0), input.back()[0]);
        calls.emplace_back(features.NumRows(), rows);
        SkipFrameFlag = true;  // as another engine might, in the middle of a block
        output.Resize(rows, 12);
        for (int row = 0; row < rows; ++row) {
            output(row, 0) = std::exp(-10.0F * static_cast<float>(row));
        }
        return true;
    };
    const auto firstPdf = [&] {
        std::vector<float> column;
        for (const std::vector<float>& row : Score(model, input, 7, mOptions)) {
            column.push_back(row[0]);
        }
        return Rows{column};
    };
    constexpr float kFloor = -4.60517F;
    // The flag set during the call does not disturb the block in hand, which has 7 rows. Row 4
    // gives -40, scaled by 0.1 to -4; row 5 would give -5 but stops at the floor, 0.1 times the
    // logarithm of 1e-20.
    EXPECT_LE(LargestDifference(firstPdf(), {{0, -1, -2, -3, -4, kFloor, kFloor}}), 1e-5);
    // Now the flag is set from the start. Three rows serve frames 0 to 5 in pairs, and frame 6
    // gets a block of its own: 1 row from 4 rows of features, scoring 0 again.
    EXPECT_LE(LargestDifference(firstPdf(), {{0, 0, -1, -1, -2, -2, 0}}), 1e-5);
    EXPECT_THAT(calls, testing::ElementsAre(std::pair{10, 7}, std::pair{10, 3}, std::pair{4, 1}));

    const Rows floorScores(7, std::vector<float>(12, kFloor));
    // A function that reports failure, or gives 11 columns instead of 12, has its output dropped
    // and the scores set to the floor. Had the 0.5 been used, they would be about -0.07.
    for (const auto& [result, columns] : {std::pair{false, 12}, {true, 11}}) {
        mOptions.nnet_compute_func = [result = result, columns = columns](auto&, Matrix<float>& output,
                                                                          int rows) {
            output =
                Matrix<float>(rows, columns, std::vector<float>(static_cast<size_t>(rows) * columns, 0.5F));
            return result;
        };
        EXPECT_LE(LargestDifference(Score(model, input, 7, mOptions), floorScores), 1e-5);
    }
}

}  // namespace
}  // namespace kaldi::nnet2
