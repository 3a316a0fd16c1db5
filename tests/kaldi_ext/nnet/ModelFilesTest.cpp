// Both kinds of network against what Kaldi computed, and against damaged files.
#include <algorithm>
#include <iterator>
#include <random>

#include <gmock/gmock.h>

#include "Scoring.h"
#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kit/Files.h"

namespace kaldi {
namespace {

using testing::HasSubstr;

bool Has(const std::string& name, const char* part) {
    return name.find(part) != std::string::npos;
}

// Calls `use` with the model in `bytes`, read as its file's name suggests.
template <typename Use>
void WithModel(const std::string& name, const std::string& bytes, Use use) {
    // A name without "nnet2" is taken for nnet3. The model is a temporary that lives only during
    // the call, so `use` must not keep a reference to it, and it has to accept both model types.
    if (Has(name, "nnet2")) {
        use(Nnet2Model(bytes, Has(name, "half")));
    } else {
        use(Nnet3Model(bytes, Has(name, "half")));
    }
}

std::string InputOf(const std::string& name) {
    return Has(name, "tdnn") ? "input43.mat" : "input8.mat";
}

// The left context, the right context, and the frames ready after each feed.
std::vector<int> ExpectedProgress(const std::string& model, const std::string& input) {
    const std::string table = NetworkFile("frames_ready.txt");
    // A half-precision model shares the row of its full-precision twin. Without "_half" in the
    // name, find gives npos and the whole name is kept.
    const std::string key = model.substr(0, model.find("_half")) + " " + input;
    const size_t start = table.find(key) + key.size();
    std::string line = table.substr(start, table.find('\n', start) - start);
    // Cuts out the number before the bar together with the bar: " 3 2 7 | 0 4" becomes " 3 2 0 4",
    // so only the contexts and the frame counts are left to parse.
    const size_t chunkSize = line.rfind(' ', line.find(" |") - 1);
    std::istringstream numbers(line.erase(chunkSize, line.find('|') + 1 - chunkSize));
    return {std::istream_iterator<int>(numbers), {}};
}

template <typename AnyModel>
std::vector<int> Progress(const AnyModel& model, const Scoring& scoring) {
    // Laid out like the result of ExpectedProgress, so that one comparison covers the contexts and
    // the counts.
    std::vector<int> numbers = {model.am.GetNnet().LeftContext(), model.am.GetNnet().RightContext()};
    numbers.insert(numbers.end(), scoring.framesReady.begin(), scoring.framesReady.end());
    return numbers;
}

class ModelFile : public testing::TestWithParam<std::string> {
protected:
    // The part before the dot picks the reader and the reference scores, so the binary and text
    // files of a model are held to the same numbers.
    const std::string mName = GetParam().substr(0, GetParam().find('.'));
    const std::string mBytes = NetworkFile(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Reference, ModelFile,
                         testing::Values("nnet2_tdnn.mdl", "nnet2_tdnn.txt", "nnet2_tdnn_half.mdl",
                                         "nnet2_other.mdl", "nnet2_other.txt", "nnet2_old_records.txt",
                                         "nnet3_tdnn.mdl", "nnet3_tdnn.txt", "nnet3_tdnn_half.mdl",
                                         "nnet3_other.mdl", "nnet3_other.txt", "nnet3_recurrent_conv.mdl",
                                         "nnet3_recurrent_conv.txt", "nnet3_old_records.txt"),
                         [](const auto& file) {
                             std::string name = file.param;
                             // GoogleTest accepts only letters, digits and underscores here. The
                             // ending stays in the name, which keeps the .mdl and .txt cases
                             // apart.
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_P(ModelFile, ScoresAsInKaldi) {
    WithModel(mName, mBytes, [&](const auto& model) {
        StoredFeatures features(ReadRows(InputOf(mName)));
        Scoring scoring(model, features);
        // Scoring catches up after each release, so the network sees the input piece by piece, and
        // the counts it records can be compared with the table.
        while (features.Release(7)) {
            scoring.CatchUp();
        }
        EXPECT_LE(LargestDifference(scoring.scores, ReadRows(mName + ".loglikes.mat")), 1e-4);
        EXPECT_EQ(Progress(model, scoring), ExpectedProgress(mName, InputOf(mName)));
        // The input has 50 frames counted from 0, so 49 is the last.
        EXPECT_FALSE(scoring.Decodable().IsLastFrame(48));
        EXPECT_TRUE(scoring.Decodable().IsLastFrame(49));
        EXPECT_EQ(scoring.Decodable().NumIndices(), model.transitions.NumTransitionIds());
    });
}

TEST_P(ModelFile, IsRefusedWhenCutShort) {
    // Makes about a hundred cuts. A file needs at least 100 bytes, since the step would otherwise
    // be 0 and the loop would not advance. Cuts that take only the last four bytes or fewer are
    // left out.
    for (size_t size = 0; size + 4 < mBytes.size(); size += mBytes.size() / 100) {
        EXPECT_THROW(WithModel(mName, mBytes.substr(0, size), [](const auto&) {}), KaldiError) << size;
    }
}

// Damage to a weight goes unnoticed, so it is aimed at what follows the tags, which is where the sizes are.
TEST_P(ModelFile, IsRefusedOrScoredWhenDamaged) {
    std::vector<size_t> targets;
    // Starting at the network's tag leaves the transition model in front untouched. The damage
    // falls at most 11 bytes past a target, at + 13, which the margin of 16 keeps inside the file.
    for (size_t at = mBytes.find("<Nnet"); at + 16 < mBytes.size(); ++at) {
        if (mBytes.compare(at, 2, "> ") == 0 || mBytes.compare(at, 2, ", ") == 0) {
            targets.push_back(at + 2);
        }
    }
    const Rows input = ReadRows(InputOf(mName));
    // The length is given because the first byte is zero and would end the string. The minus sign
    // also ends the \xff escape, which a digit would extend.
    const std::string replacements("\x00\x01\x02\x07\x7f\xff-0129", 11);
    // The default seed makes a build repeat the same damage on every run.
    std::mt19937 random;
    int refused = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::string damaged = mBytes;
        const size_t at = targets[random() % targets.size()];
        // The offset is drawn below a bound that is itself drawn from 1 to 12, so it runs from 0
        // to 11 and small offsets are the more frequent.
        damaged[at + random() % (1 + random() % 12)] = replacements[random() % replacements.size()];
        const auto score = [&](const auto& model) { Score(model, input, 25); };
        // A damaged file that still loads is scored as well, since a wrong size may show only
        // there. An empty error text counts as accepted.
        refused += ErrorOf([&] { WithModel(mName, damaged, score); }).empty() ? 0 : 1;
    }
    // Some replacements change nothing or hit a harmless value, so only a minimum is asked of the
    // 300 trials.
    EXPECT_GT(refused, 100);
}

// Speech through the keyword pipeline, fed and scored as a decoder does it.
TEST(ModelFiles, ScoreSpeechAsInKaldi) {
    constexpr int kChunk = 3200;
    const std::vector<int16_t> clip = TestKit::ReadWav(TestKit::DataPath("features/short.wav"));
    // The samples keep their 16-bit scale and are not divided down to the range from -1 to 1.
    const Vector<float> audio(std::vector<float>(clip.begin(), clip.end()));
    OnlineNnet2FeaturePipelineInfo info({"mfcc", true});
    info.mfcc_opts = {{0}, {40, 40, -200}, 40, false};
    info.pitch_process_opts = {0, 10, 10};
    for (const std::string name : {"nnet2_tdnn", "nnet3_tdnn"}) {
        WithModel(name, NetworkFile(name + ".mdl"), [&](const auto& model) {
            OnlineNnet2FeaturePipeline pipeline(info);
            Scoring scoring(model, pipeline);
            for (int fed = 0; fed < audio.Dim(); fed += kChunk) {
                pipeline.AcceptWaveform(kSampleRate,
                                        SubVector<float>(audio, fed, std::min(kChunk, audio.Dim() - fed)));
                // The end has to be announced after the last piece and before the last CatchUp, or
                // the frames that wait for later audio would not be scored.
                if (fed + kChunk >= audio.Dim()) {
                    pipeline.InputFinished();
                }
                scoring.CatchUp();
            }
            // The tolerance is wider than for the stored inputs because the features are computed
            // here too, and their small differences pass through the network.
            EXPECT_LE(LargestDifference(scoring.scores, ReadRows(name + ".short_wav.loglikes.mat")), 0.03)
                << name;
        });
    }
}

TEST(ModelFiles, TheHalfFlagIsNeverGuessed) {
    // Each file is read with the wrong flag, in both directions. The error names the token where
    // the two layouts part, so a mismatch cannot pass unnoticed.
    EXPECT_EQ(ErrorOf([] { Nnet2Model(NetworkFile("nnet2_tdnn.mdl"), true); }),
              R"(Expected token "<Half>", got instead "<Nnet>".)");
    EXPECT_EQ(ErrorOf([] { Nnet2Model(NetworkFile("nnet2_tdnn_half.mdl"), false); }),
              R"(Expected token "<Nnet>", got instead "<Half>".)");
    EXPECT_EQ(ErrorOf([] { Nnet3Model(NetworkFile("nnet3_tdnn.mdl"), true); }),
              R"(Expected token "<Half>", got instead "<Nnet3>".)");
    EXPECT_EQ(ErrorOf([] { Nnet3Model(NetworkFile("nnet3_tdnn_half.mdl"), false); }),
              R"(Expected token "<Nnet3>", got instead "<Half>".)");
}

TEST(ModelFiles, MismatchesFailAtCreation) {
    for (const std::string name : {"nnet2_tdnn", "nnet3_tdnn"}) {
        const std::string text = NetworkFile(name + ".txt");
        const auto errorWith = [&](const std::string& bytes, int featureDim) {
            // One frame is enough, because the error must come while Scoring is constructed,
            // before anything is scored.
            StoredFeatures features(MadeUpFeatures(1, featureDim));
            return ErrorOf(
                [&] { WithModel(name, bytes, [&](const auto& model) { Scoring(model, features); }); });
        };
        EXPECT_EQ(errorWith(text, 40), "Input feature dimension mismatch: got 40 but network expects 43");
        // The last bracket in the text closes the priors, so the inserted number makes them one
        // too many, 13 instead of 12.
        EXPECT_THAT(errorWith(std::string(text).insert(text.rfind(']'), "0.1 "), 43), HasSubstr("13 priors"));

        // The first five letters of the name pick the sample of the same kind. Its front part, up
        // to the network's tag, is joined to the small network, so both halves parse but the pdf
        // counts disagree.
        const std::string sample =
            TestKit::ReadFile(TestKit::SamplePath("models/" + name.substr(0, 5) + ".mdl"));
        const std::string small = NetworkFile(name + ".mdl");
        EXPECT_THAT(errorWith(sample.substr(0, sample.find("<Nnet")) + small.substr(small.find("<Nnet")), 43),
                    HasSubstr("712 pdfs"));
    }
}

}  // namespace
}  // namespace kaldi
