/*
 * Checks the transition model and the context-dependency tree against stored reference files, then
 * against texts made in memory. The parameterized tests run for each of two model directories:
 * they parse its files through Parse and compare the answers with tables kept beside them, or
 * spoil the bytes and expect KaldiError. The plain tests write their own text, to break one rule
 * at a time or to nest a tree very deeply.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "kaldi_ext/hmm/ContextDependency.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kit/Files.h"

namespace kaldi {
namespace {

using TestKit::DataPath;
using TestKit::ReadFile;

template <typename Object>
Object Parse(const std::string& bytes) {
    // InitKaldiInputStream takes the header off the stream and sets the flag, so one helper serves
    // both forms. An exception from Read goes straight to the caller.
    std::istringstream in(bytes);
    bool binary = false;
    InitKaldiInputStream(in, &binary);
    Object object;
    object.Read(in, binary);
    return object;
}

class ReferenceModel : public testing::TestWithParam<const char*> {
protected:
    static std::string File(const std::string& name) {
        return ReadFile(DataPath("graphs/") + GetParam() + "/" + name);
    }

    static std::istringstream RowsOf(const std::string& name) {
        const std::string text = File(name);
        // Drops the heading line. Without a line break, npos + 1 wraps to 0 and the whole text is
        // kept.
        return std::istringstream(text.substr(text.find('\n') + 1));
    }
};

TEST_P(ReferenceModel, EitherFormIsWrittenAsKaldisText) {
    for (const char* name : {"transitions.mdl", "transitions.txt"}) {
        std::ostringstream out;
        InitKaldiOutputStream(out, false);
        Parse<TransitionModel>(File(name)).Write(out, false);
        EXPECT_EQ(out.str(), File("transitions.txt")) << name;
    }
}

TEST_P(ReferenceModel, NumbersTheTransitionsAsKaldiDoes) {
    const auto model = Parse<TransitionModel>(File("transitions.mdl"));
    std::istringstream rows = RowsOf("transition-ids.txt");
    int id = 0, state = 0, phone = 0, hmmState = 0, pdf = 0;
    bool isSelfLoop = false;
    float logProb = 0;
    while (rows >> id >> state >> phone >> hmmState >> pdf >> isSelfLoop >> logProb) {
        EXPECT_EQ(
            std::tuple(model.TransitionIdToTransitionState(id), model.TransitionIdToPhone(id),
                       model.TransitionIdToHmmState(id), model.TransitionIdToPdf(id), model.IsSelfLoop(id)),
            std::tuple(state, phone, hmmState, pdf, isSelfLoop));
        EXPECT_NEAR(model.GetTransitionLogProb(id), logProb, 1e-6);
    }
    // The read that ends the loop fails before it stores a number, so id still holds the last
    // row's value. Ids start at 1, which makes 0 and id + 1 the nearest numbers outside the range.
    EXPECT_EQ(model.NumTransitionIds(), id);
    EXPECT_THROW(model.TransitionIdToPdf(0), KaldiError);
    EXPECT_THROW(model.TransitionIdToPhone(id + 1), KaldiError);
}

TEST_P(ReferenceModel, TheTreeAnswersAsKaldisDoes) {
    const auto tree = Parse<ContextDependency>(File("tree"));
    std::istringstream rows = RowsOf("context-to-pdf.txt");
    for (std::string line; std::getline(rows, line);) {
        std::istringstream fields(line);
        std::vector<int32_t> window(tree.ContextWidth());
        for (int32_t& phone : window) {
            fields >> phone;
        }
        // Skips the two characters between the window and the pdfs; it also fails if a phone of
        // the window could not be read.
        ASSERT_TRUE(fields.ignore(2)) << line;
        for (int32_t pdfClass = 0, expected = 0, pdf = 0; fields >> expected; ++pdfClass) {
            ASSERT_TRUE(tree.Compute(window, pdfClass, &pdf)) << line;
            ASSERT_EQ(pdf, expected) << line;
        }
    }
    int32_t pdf = 0;
    // A window of zeros has the right width but no pdf; the next one is too short.
    EXPECT_FALSE(tree.Compute(std::vector<int32_t>(tree.ContextWidth(), 0), 0, &pdf));
    EXPECT_FALSE(tree.Compute({1}, 0, &pdf));
}

template <typename Object>
void Damage(const std::string& bytes) {
    // Tries every third position. The bound means that a cut takes off at least the last two
    // bytes.
    for (size_t at = 0; at + 1 < bytes.size(); at += 3) {
        EXPECT_THROW(Parse<Object>(bytes.substr(0, at)), KaldiError) << at;
        std::string damaged = bytes;
        // Inverting all eight bits changes the byte whatever it was: 0x00 becomes 0xFF.
        damaged[at] = static_cast<char>(~damaged[at]);
        try {
            Parse<Object>(damaged);
        } catch (const KaldiError&) {
            // Some damage leaves a valid file. Anything but success or this error fails the test.
        }
    }
}

TEST_P(ReferenceModel, DamagedFilesAreErrors) {
    Damage<TransitionModel>(File("transitions.mdl"));
    Damage<ContextDependency>(File("tree"));
}

INSTANTIATE_TEST_SUITE_P(Hmm, ReferenceModel, testing::Values("triphone", "biphone-chain"));

// Both triples must name state 0, the one with transitions. It has two, so two triples give ids 1
// to 4, and logProbs needs four values after the 0 that fills the unused index 0.
TransitionModel SmallModel(const std::string& triples, const std::string& logProbs) {
    return Parse<TransitionModel>(
        "<TransitionModel> <Topology> <TopologyEntry> <ForPhones> 1 2 3 </ForPhones> "
        "<State> 0 <PdfClass> 0 <Transition> 0 0.75 <Transition> 1 0.25 </State> <State> 1 </State> "
        "</TopologyEntry> </Topology> <Triples> 2 " +
        triples + " </Triples> <LogProbs> [ 0 " + logProbs + " ]\n</LogProbs> </TransitionModel> ");
}

TEST(TransitionModel, APrunedModelMayLackPhonesAndPdfs) {
    // Ids 1 and 2 belong to the first triple, so id 3 is phone 3. The highest pdf, 70, sets the
    // count to 71, and phone 2 has a topology but no triple.
    const TransitionModel model = SmallModel("1 0 4  3 0 70", "-1 -1 -1 -1");
    EXPECT_EQ(model.NumPdfs(), 71);
    EXPECT_EQ(model.TransitionIdToPhone(3), 3);
    EXPECT_THROW(model.TupleToTransitionState(2, 0, 4, 4), KaldiError);
}

TEST(TransitionModel, RefusesInconsistentModels) {
    // In turn: phones out of order, a phone outside the topology, a state without transitions, a
    // negative pdf.
    for (const char* triples : {"2 0 0  1 0 0", "1 0 0  4 0 0", "1 0 0  2 1 0", "1 0 -1  2 0 0"}) {
        EXPECT_THROW(SmallModel(triples, "-1 -1 -1 -1"), KaldiError) << triples;
    }
    // In turn: one value too few, a probability above 1, a probability of zero.
    for (const char* logProbs : {"-1 -1 -1", "-1 -1 -1 0.5", "-1 -1 -1 -inf"}) {
        EXPECT_THROW(SmallModel("1 0 0  2 0 1", logProbs), KaldiError) << logProbs;
    }
}

TEST(ContextDependency, ReadsADeepTreeFromAStreamThatCannotSeek) {
    // Makes tellg and seekg fail, so a reader that has to step back in the stream cannot pass.
    struct ForwardOnly : std::stringbuf {
        pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return -1; }
        pos_type seekpos(pos_type, std::ios::openmode) override { return -1; }
    } buffer;
    constexpr int kDepth = 100000;
    std::iostream stream(&buffer);
    stream << "ContextDependency 1 0 ToPdf ";
    // Phone 2 is not in the set [ 9 ], so the lookup takes the second branch at each of the 100000
    // levels and ends at CE 7.
    for (int level = 0; level < kDepth; ++level) {
        stream << "SE 0 [ 9 ] { CE 1 ";
    }
    stream << "CE 7 ";
    for (int level = 0; level < kDepth; ++level) {
        stream << "} ";
    }
    stream << "EndContextDependency ";

    ContextDependency tree;
    tree.Read(stream, false);
    int32_t pdf = 0;
    EXPECT_TRUE(tree.Compute({2}, 0, &pdf));
    EXPECT_EQ(pdf, 7);

    // Read is called without InitKaldiInputStream here, so the two header bytes are cut off first.
    // The tree object is reused and must take on the new width.
    buffer.str(ReadFile(TestKit::SamplePath("models/tree")).substr(2));
    tree.Read(stream, true);
    EXPECT_EQ(tree.ContextWidth(), 3);
}

}  // namespace
}  // namespace kaldi
