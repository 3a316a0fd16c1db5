/*
 * Checks nnet3 networks, from reading single components to scoring in chunks on the caller's
 * thread or another. ModelOf, Node and Output build small networks as text, so that descriptors
 * can be checked against sums worked out by hand; larger networks are compared with stored scores
 * or a second run. Several counts below follow from chunks of 20 frames that need 5 more frames
 * after them.
 */
#include <thread>

#include <gmock/gmock.h>

#include "Scoring.h"
#include "kaldi_ext/nnet3/Component.h"
#include "kit/Files.h"

namespace kaldi::nnet3 {
namespace {

using testing::HasSubstr;

// A model of 12 inputs and pdfs, without priors, whose one component "copy" passes its input on.
Nnet3Model ModelOf(const std::string& lines) {
    const std::string text = NetworkFile("nnet3_tdnn.txt");
    // An empty line ends the node lines, so the lines passed in must not contain one. Output adds
    // no line break of its own and therefore goes last.
    return Nnet3Model(text.substr(0, text.find("<Nnet3>")) + "<Nnet3> \ninput-node name=input dim=12\n" +
                      lines +
                      "\n\n<NumComponents> 1 <ComponentName> copy <NoOpComponent> <Dim> 12 </NoOpComponent> "
                      "</Nnet3> <LeftContext> 0 <RightContext> 0 <Priors> [ ]\n");
}

std::string Node(const std::string& name, const std::string& input) {
    return "component-node name=" + name + " component=copy input=" + input + "\n";
}

std::string Output(const std::string& input) {
    return "output-node name=output input=" + input;
}

TEST(Nnet3, ComponentsWriteWhatTheyRead) {
    for (const std::string name : {"nnet3_tdnn.mdl", "nnet3_tdnn_half.mdl", "nnet3_other.mdl",
                                   "nnet3_recurrent_conv.mdl", "nnet3_recurrent_conv.txt"}) {
        const std::string bytes = NetworkFile(name);
        const bool binary = bytes[0] == '\0';
        const bool half = bytes.find("<Half>") != std::string::npos;
        const std::string tag = "<ComponentName> ";
        for (size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at)) {
            // Skips the name, so that reading begins at the component's type. What the reader
            // consumed, up to tellg, is what the writer must give back.
            at = bytes.find(' ', at + tag.size()) + 1;
            std::istringstream in(bytes.substr(at));
            const auto component = Component::ReadNew(in, binary, half);
            std::ostringstream out;
            InitKaldiOutputStream(out, false);
            component->Write(out, binary, half);
            EXPECT_TRUE(out.str() == bytes.substr(at, in.tellg())) << name << " " << component->Type();
        }
    }
}

TEST(Nnet3, ReadsAColumnMapOfFloats) {
    std::stringstream stream;
    WriteToken(stream, true, "<PermuteComponent> <ColumnMap>");
    // The map goes in as floats and comes back as integers. 77 names no column in a map of three
    // and is read as 2.
    Vector<float>({1.0F, 0.0F, 77.0F}).Write(stream, true, true);
    WriteToken(stream, true, "</PermuteComponent>");
    std::ostringstream text;
    Component::ReadNew(stream, true, true)->Write(text, false, false);
    EXPECT_THAT(text.str(), HasSubstr("[ 1 0 2 ]"));
}

TEST(Nnet3, ReadsTheNetworkOfAnEnclosedModel) {
    const std::string bytes = NetworkFile("nnet3_tdnn_half.mdl");
    const std::string transitions = bytes.substr(0, bytes.find("<Half>"));
    // In the place of the outer model's network stands a whole model without its two-byte binary
    // header. The tail from the last LeftContext is then repeated, as the outer model still needs
    // its own contexts and priors.
    const Nnet3Model model(transitions + bytes.substr(2) + bytes.substr(bytes.rfind("<LeftContext>")), true);
    EXPECT_LE(
        LargestDifference(Score(model, ReadRows("input43.mat"), 7), ReadRows("nnet3_tdnn_half.loglikes.mat")),
        1e-4);
}

TEST(Nnet3, ComputesInTestModeWhateverTheFileSays) {
    std::string text = NetworkFile("nnet3_tdnn.txt");
    // Each hit is overwritten by 12 characters that no longer match, so searching again from the
    // same place moves on.
    for (size_t at = 0; (at = text.find("<TestMode> T", at)) != std::string::npos;) {
        text.replace(at, 12, "<TestMode> F");
    }
    EXPECT_LE(LargestDifference(Score(Nnet3Model(text), ReadRows("input43.mat"), 7),
                                ReadRows("nnet3_tdnn.loglikes.mat")),
              1e-4);
}

TEST(Nnet3, ChunksLeaveNoTraceInALongStream) {
    NnetSimpleLoopedComputationOptions oneChunk;
    oneChunk.frames_per_chunk = 300;
    for (const char* name : {"nnet3_tdnn.mdl", "nnet3_other.mdl", "nnet3_recurrent_conv.mdl"}) {
        const Nnet3Model model(NetworkFile(name));
        const Rows input = MadeUpFeatures(300, model.am.GetNnet().InputDim());
        EXPECT_LE(LargestDifference(Score(model, input, 9), Score(model, input, 300, oneChunk)), 1e-5)
            << name;
    }
}

TEST(Nnet3, DescriptorsReachBackOverManyChunks) {
    // Under IfDefined a frame before the beginning adds nothing. The second case sums 150, 105, 60
    // and 15, since the next step back would be -30. In the third, a(t) is a(t - 1) plus t - 1,
    // starting from 0, so a(150) is the sum of 0 to 149, or 11175.
    const struct {
        std::string lines;
        int expected;  // at frame 150, where frame t holds the number t
    } cases[] = {
        {Node("a", "Sum(input, IfDefined(Offset(input, -30)))") + Output("IfDefined(Offset(a, -50))"),
         100 + 70},
        {Node("a", "Sum(IfDefined(Offset(a, -45)), input)") + Output("a"), 150 + 105 + 60 + 15},
        {Node("a", "Failover(Offset(b, -1), input)") + Node("b", "Sum(a, input)") + Output("a"),
         149 * 150 / 2},
        {Output("Sum(input, ReplaceIndex(input, t, 7), Scale(-2, Offset(input, 3)))"), 150 + 7 - 2 * 153},
    };
    Rows input;
    for (int frame = 0; frame < 200; ++frame) {
        input.emplace_back(12, static_cast<float>(frame));
    }
    for (const auto& [lines, expected] : cases) {
        // The default acoustic scale is 0.1 and there are no priors, so a sum of 170 scores 17.
        EXPECT_NEAR(Score(ModelOf(lines), input, 20)[150][0], 0.1 * expected, 1e-2) << lines;
    }
}

TEST(Nnet3, RefusesANetworkThatCannotBeComputed) {
    // Recursion as such is allowed: the test above has nodes that read their own past while
    // another term gives them a start. The recursive cases here need themselves with no way out,
    // or read a past that nothing begins.
    const std::pair<std::string, const char*> cases[] = {
        {Node("a", "input"), "no output node"},
        {Output("b"), "No node named"},
        {Output("Sum(input, Const(1, 3))"), "differ in width"},
        {Output("Offset(input, 1"), "Expected ')'"},
        {Output("Offset(input, -2000000000)"), "Invalid frame offset"},
        {Output("Offset(input, 0, 1)"), "not computable"},
        {Node("a", "Append(input, input)") + Output("a"), "Dimension mismatch"},
        {Node("a", "Offset(a, -1)") + Output("a"), "requires itself"},
        {Node("a", "Sum(input, IfDefined(a))") + Output("a"), "requires itself"},
        {Node("a", "IfDefined(Offset(a, -1))") + Output("a"), "no beginning"},
        {"input-node name=ivector dim=100\n" + Output("input"),
         "Ivector feature dimension mismatch: got -1 but network expects 100"},
    };
    StoredFeatures features(MadeUpFeatures(1, 12));
    for (const auto& test : cases) {
        EXPECT_THAT(ErrorOf([&] { Scoring(ModelOf(test.first), features); }), HasSubstr(test.second))
            << test.first;
    }
}

TEST(Nnet3, HoldsOnlyWhatIsStillNeeded) {
    const Nnet3Model model(NetworkFile("nnet3_tdnn.mdl"));
    StoredFeatures features(MadeUpFeatures(100, 43));
    Scoring scoring(model, features);
    features.Release(50);
    scoring.CatchUp();
    // A chunk of 20 needs 25 frames, so 50 frames allow two chunks, which use up frames 0 to 44
    // and leave 45 to 49. Frame 19 belongs to the first chunk, whose scores are gone by now, and
    // frame 40 to a third that would need 65 frames.
    EXPECT_EQ(features.FramesHeld(), 5);
    EXPECT_THROW(scoring.ScoresOf(19), KaldiError);
    EXPECT_EQ(ErrorOf([&] { scoring.ScoresOf(40); }),
              "Attempt to access frame past the end of the available input");
}

TEST(Nnet3, ComputesAheadWhenAskedTo) {
    const Nnet3Model model(NetworkFile("nnet3_tdnn.mdl"));
    StoredFeatures features(ReadRows("input43.mat"));
    Scoring scoring(model, features);
    DecodableInterface& decodable = scoring.Decodable();
    const auto computedAfter = [&](int newFrames) {
        features.Release(newFrames);
        decodable.NnetComputing();
        return decodable.NumFramesNnetComputed();
    };
    // One call computes at most one chunk. 24 frames are one too few for the first. With all 50
    // released the calls reach 40 and then 60, the last chunk being padded past the end of the
    // input, and after that the count stands still.
    EXPECT_EQ(computedAfter(24), 0);
    EXPECT_EQ(computedAfter(1), 20);
    EXPECT_EQ(computedAfter(25), 40);
    // Drops the scores of frames 0 to 4 without lowering the computed count or renumbering the
    // rest: 5 can still be read, 4 cannot. With 55 left, dropping 56 is refused.
    decodable.DeleteLogs(5);
    EXPECT_EQ(computedAfter(0), 60);
    EXPECT_EQ(computedAfter(0), 60);

    const Rows expected = ReadRows("nnet3_tdnn.loglikes.mat");
    EXPECT_LE(LargestDifference({scoring.ScoresOf(49), scoring.ScoresOf(5)}, {expected[49], expected[5]}),
              1e-4);
    EXPECT_THROW(scoring.ScoresOf(4), KaldiError);
    EXPECT_THROW(decodable.DeleteLogs(56), KaldiError);
}

TEST(Nnet3, ThreadedScoresEqualThoseOnDemand) {
    constexpr int kFrames = 400;
    constexpr int kChunk = 20;
    const Nnet3Model model(TestKit::ReadFile(TestKit::SamplePath("models/nnet3.mdl")));
    const Rows input = MadeUpFeatures(kFrames, 43);
    StoredFeatures features(input);
    features.Release(kFrames);
    Scoring scoring(model, features);
    DecodableInterface& decodable = scoring.Decodable();

    // The frames were released before this thread starts. It computes while the test's thread
    // waits until a frame is counted, reads it and then drops it; the drop must come last, as it
    // removes the oldest score, the one just read.
    std::thread computing([&] {
        while (decodable.NumFramesNnetComputed() < kFrames) {
            decodable.NnetComputing();
        }
    });
    Rows scores;
    for (int frame = 0; frame < kFrames; ++frame) {
        while (decodable.NumFramesNnetComputed() <= frame) {
            std::this_thread::yield();
        }
        scores.push_back(scoring.ScoresOf(frame));
        decodable.DeleteLogs(1);
    }
    computing.join();
    EXPECT_EQ(scores, Score(model, input, kChunk));
}

}  // namespace
}  // namespace kaldi::nnet3
