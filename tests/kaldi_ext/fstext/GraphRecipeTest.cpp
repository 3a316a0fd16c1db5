/*
 * Holds the steps that turn a lexicon and a grammar into a decoding graph, and the reading and
 * writing of graph files, against stored graphs. Most single steps start from the stored result of
 * the step before, so a difference points at one step, while the whole recipes run on their own
 * results. ExpectSame demands the same states and arcs in the same order; ExpectEquivalent asks
 * only for the same costs for the same labels. ModelRecipe repeats the steps that depend on a
 * model for two models.
 */
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <fst/const-fst.h>
#include <fst/equal.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "kaldi_ext/fstext/FstIo.h"
#include "kaldi_ext/fstext/GraphRecipe.h"
#include "kaldi_ext/hmm/ContextDependency.h"
#include "kaldi_ext/hmm/HmmGraphs.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kit/Files.h"

namespace fst {
namespace {

using kaldi::KaldiError;
using Labels = std::vector<int32_t>;

const Labels kDisambigPhones = {11, 12, 13, 14};
constexpr int32_t kBackoffWord = 9;
constexpr float kSelfLoopScale = 0.1f;
// The same value as the weight of a state that is not final, so a path's cost stays infinite
// whatever is added to it.
constexpr float kNoPath = std::numeric_limits<float>::infinity();

std::string Path(const std::string& name) {
    return TestKit::DataPath("graphs/" + name);
}

StdVectorFst Load(const std::string& name) {
    return *ReadFstKaldi(Path(name + ".fst"));
}

Labels ParseLabels(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<int32_t>(in), {}};
}

StdVectorFst Composed(const StdVectorFst& left, const StdVectorFst& right) {
    StdVectorFst composed;
    TableCompose(left, right, &composed);
    return composed;
}

void ExpectSame(const StdVectorFst& graph, const std::string& name) {
    SCOPED_TRACE(name);
    const StdVectorFst expected = Load(name);
    ASSERT_EQ(graph.NumStates(), expected.NumStates());
    ASSERT_EQ(graph.Start(), expected.Start());
    for (int32_t state = 0; state < graph.NumStates(); ++state) {
        ASSERT_TRUE(ApproxEqual(graph.Final(state), expected.Final(state), 1e-4f)) << state;
        ASSERT_EQ(graph.NumArcs(state), expected.NumArcs(state)) << state;
        ArcIterator<StdVectorFst> others(expected, state);
        for (ArcIterator<StdVectorFst> arcs(graph, state); !arcs.Done(); arcs.Next(), others.Next()) {
            const StdArc& arc = arcs.Value();
            const StdArc& other = others.Value();
            ASSERT_EQ(std::tie(arc.ilabel, arc.olabel, arc.nextstate),
                      std::tie(other.ilabel, other.olabel, other.nextstate))
                << state;
            ASSERT_NEAR(arc.weight.Value(), other.weight.Value(), 1e-4) << state;
        }
    }
}

// The cheapest way to read `inputs` and put out `outputs`.
float CostOf(const StdVectorFst& graph, const Labels& inputs, const Labels& outputs) {
    using Place = std::tuple<int32_t, size_t, size_t>;
    // Remembers the cost from each state with so many inputs read and outputs written, so that
    // paths that meet again are followed once.
    std::map<Place, float> known;
    const std::function<float(Place)> costFrom = [&](Place place) {
        if (const auto found = known.find(place); found != known.end()) {
            return found->second;
        }
        const auto [state, in, out] = place;
        // A final state counts only when both lists are used up, but its arcs are followed all the
        // same, as arcs with label 0 may lead to a cheaper end.
        float best = in == inputs.size() && out == outputs.size() ? graph.Final(state).Value() : kNoPath;
        for (ArcIterator<StdVectorFst> arcs(graph, state); !arcs.Done(); arcs.Next()) {
            const StdArc& arc = arcs.Value();
            if ((arc.ilabel == 0 || (in < inputs.size() && arc.ilabel == inputs[in])) &&
                (arc.olabel == 0 || (out < outputs.size() && arc.olabel == outputs[out]))) {
                // A label of 0 uses up nothing: an arc 5:0 taken at in 2, out 1 leads to in 3, out
                // 1. An arc with 0 on both sides moves only the state, so the graph may have no
                // cycle of such arcs, or the recursion would not end.
                const Place next{arc.nextstate, in + (arc.ilabel != 0), out + (arc.olabel != 0)};
                best = std::min(best, arc.weight.Value() + costFrom(next));
            }
        }
        return known[place] = best;
    };
    return costFrom({graph.Start(), 0, 0});
}

void ExpectCost(float cost, float expected) {
    // ApproxEqual takes two infinite costs as equal and an infinite and a finite one as different;
    // the difference of two infinities would be no number.
    EXPECT_TRUE(ApproxEqual(TropicalWeight(cost), TropicalWeight(expected), 0.03f))
        << cost << " " << expected;
}

// The probes find paths that `graph` lacks; random walks find paths that only it has.
void ExpectEquivalent(const StdVectorFst& graph, const std::string& reference, const std::string& probes) {
    std::istringstream lines(TestKit::ReadFile(Path(probes)));
    for (std::string cost, outputs, inputs; std::getline(lines, cost, '|') &&
                                            std::getline(lines, outputs, '|') &&
                                            std::getline(lines, inputs);) {
        // A probe line reads cost|outputs|inputs. The blank before the first bar stays in the
        // cost, hence "none " with a space; such a line says that the graph must not accept these
        // labels.
        ExpectCost(CostOf(graph, ParseLabels(inputs), ParseLabels(outputs)),
                   cost == "none " ? kNoPath : std::stof(cost));
    }

    const StdVectorFst expected = Load(reference);
    std::mt19937 random(1);
    for (int walk = 0; walk < 100; ++walk) {
        Labels inputs, outputs;
        // A walk ends where no arc leaves, and with an even chance at each final state it reaches;
        // at other states it goes on.
        for (int32_t state = graph.Start();
             graph.NumArcs(state) > 0 &&
             (graph.Final(state) == TropicalWeight::Zero() || random() % 2 == 0);) {
            ArcIterator<StdVectorFst> arcs(graph, state);
            arcs.Seek(random() % graph.NumArcs(state));
            inputs.insert(inputs.end(), arcs.Value().ilabel != 0, arcs.Value().ilabel);
            outputs.insert(outputs.end(), arcs.Value().olabel != 0, arcs.Value().olabel);
            state = arcs.Value().nextstate;
        }
        ExpectCost(CostOf(graph, inputs, outputs), CostOf(expected, inputs, outputs));
    }
}

StdVectorFst MinimalComposition(const std::string& lexicon, const std::string& grammar) {
    StdVectorFst graph = Composed(Load(lexicon), Load(grammar));
    DeterminizeStarInLog(&graph);
    MinimizeEncoded(&graph);
    return graph;
}

TEST(GraphRecipe, EachLexiconStepGivesKaldisGraph) {
    StdVectorFst graph = Load("L-without-loops");
    // The loops read disambiguation phone 11 and put out word 9, so that the grammar's back-off
    // word finds a partner in the composition.
    AddSelfLoops(&graph, {kDisambigPhones.front()}, {kBackoffWord});
    SortArcsByOutput(&graph);
    ExpectSame(graph, "L");
    ExpectSame(Composed(Load("L"), Load("G")), "LG-1-composed");

    graph = Load("LG-1-composed");
    DeterminizeStarInLog(&graph);
    // Determinizing may number its states in another order than Kaldi, so costs are compared; the
    // next step starts again from Kaldi's own file.
    ExpectEquivalent(graph, "LG-2-determinized", "LG-probes.txt");

    graph = Load("LG-2-determinized");
    MinimizeEncoded(&graph);
    ExpectSame(graph, "LG-3-minimized");
    PushSpecial(&graph);
    SortArcsByInput(&graph);
    ExpectSame(graph, "LG-4-pushed");
}

TEST(GraphRecipe, BuildsTheCtcGraph) {
    StdVectorFst lg = MinimalComposition("ctc-L", "ctc-G");
    SortArcsByInput(&lg);
    ExpectEquivalent(Composed(Load("ctc-T"), lg), "../search/ctc-TLG", "ctc-TLG-probes.txt");
}

class ModelRecipe : public testing::TestWithParam<const char*> {
protected:
    ModelRecipe() {
        kaldi::ReadKaldiObject(Path(Own("tree")), &mTree);
        kaldi::ReadKaldiObject(Path(Own("transitions.mdl")), &mModel);
    }

    static std::string Own(const std::string& name) { return GetParam() + ("/" + name); }

    void MakeClgAndH(const StdVectorFst& lg, int32_t contextWidth) {
        // The order is fixed: composing fills mMeanings, whose index is the input label of mClg,
        // and GetHTransducer reads it to build an H with those labels as outputs. That call also
        // fills mDisambigIds, which the removal of disambiguation symbols needs later.
        ComposeContext(kDisambigPhones, contextWidth, 1, lg, &mClg, &mMeanings);
        SortArcsByInput(&mClg);
        mH = *kaldi::GetHTransducer(mMeanings, mTree, mModel, &mDisambigIds);
    }

    kaldi::ContextDependency mTree;
    kaldi::TransitionModel mModel;
    StdVectorFst mClg;
    StdVectorFst mH;
    std::vector<Labels> mMeanings;
    Labels mDisambigIds;
};

TEST_P(ModelRecipe, EachStepGivesKaldisGraph) {
    MakeClgAndH(Load("LG-4-pushed"), mTree.ContextWidth());
    std::istringstream lines(TestKit::ReadFile(Path(Own("CLG-input-labels.txt"))));
    std::vector<Labels> meanings;
    for (std::string line; std::getline(lines, line);) {
        // Takes what follows the colon: "3: 1 2 4" gives 1, 2 and 4. Without a colon, npos + 1 is
        // 0 and the whole line is read.
        meanings.push_back(ParseLabels(line.substr(line.find(':') + 1)));
    }
    EXPECT_EQ(mMeanings, meanings);
    EXPECT_EQ(mDisambigIds, ParseLabels(TestKit::ReadFile(Path(Own("H-disambig.txt")))));
    ExpectSame(mClg, Own("CLG"));
    ExpectSame(mH, Own("H"));
    ExpectSame(Composed(mH, mClg), Own("HCLG-1-composed"));

    StdVectorFst graph = Load(Own("HCLG-2-determinized"));
    RemoveSomeInputSymbols(mDisambigIds, &graph);
    ExpectSame(graph, Own("HCLG-3-no-disambig"));
    RemoveEpsLocal(&graph);
    ExpectSame(graph, Own("HCLG-4-eps-local"));

    graph = Load(Own("HCLG-4-eps-local"));
    MinimizeEncoded(&graph);
    ExpectSame(graph, Own("HCLG-5-minimized"));
    kaldi::AddSelfLoops(mModel, kSelfLoopScale, &graph);
    ExpectSame(graph, Own("HCLG"));
}

TEST_P(ModelRecipe, TheWholeRecipeGivesAnEquivalentGraphOfLikeSize) {
    StdVectorFst lg = MinimalComposition("L", "G");
    PushSpecial(&lg);
    SortArcsByInput(&lg);
    MakeClgAndH(lg, mTree.ContextWidth());
    StdVectorFst graph = Composed(mH, mClg);
    DeterminizeStarInLog(&graph);
    RemoveSomeInputSymbols(mDisambigIds, &graph);
    RemoveEpsLocal(&graph);
    MinimizeEncoded(&graph);
    kaldi::AddSelfLoops(mModel, kSelfLoopScale, &graph);

    ExpectEquivalent(graph, Own("HCLG"), Own("HCLG-probes.txt"));
    const StdVectorFst expected = Load(Own("HCLG"));
    // Equal costs would also hold for a bloated graph, so the size may differ by a tenth at most:
    // 1000 states allow 900 to 1100.
    EXPECT_NEAR(graph.NumStates(), expected.NumStates(), 0.1 * expected.NumStates());
    EXPECT_NEAR(CountArcs(graph), CountArcs(expected), 0.1 * CountArcs(expected));
}

TEST_P(ModelRecipe, RefusesGraphsThatDoNotFitTheModel) {
    EXPECT_THROW(MakeClgAndH(Load("LG-4-pushed"), mTree.ContextWidth() == 3 ? 2 : 3), KaldiError);
    EXPECT_THROW(MakeClgAndH(Load("LG-4-pushed"), 4), KaldiError);
    EXPECT_THROW(kaldi::GetHTransducer({{}, Labels(mTree.ContextWidth(), 99)}, mTree, mModel, &mDisambigIds),
                 KaldiError);
    // In turn: a graph with self-loops already, one that still has its disambiguation symbols, and
    // one without states. Each is copied, since AddSelfLoops works in place.
    for (StdVectorFst graph : {Load(Own("HCLG")), Load(Own("HCLG-2-determinized")), StdVectorFst()}) {
        EXPECT_THROW(kaldi::AddSelfLoops(mModel, kSelfLoopScale, &graph), KaldiError);
    }
}

INSTANTIATE_TEST_SUITE_P(GraphRecipe, ModelRecipe, testing::Values("triphone", "biphone-chain"));

// State 0 is the start and the only final state.
StdVectorFst LoopGraph(const std::vector<std::pair<int32_t, StdArc>>& arcs) {
    StdVectorFst graph;
    graph.AddStates(3);
    graph.SetStart(0);
    graph.SetFinal(0, 0.0f);
    for (const auto& [state, arc] : arcs) {
        graph.AddArc(state, arc);
    }
    return graph;
}

TEST(GraphRecipe, FailuresThrowAndNeitherEndNorHangTheProcess) {
    // In the first graph the same input 1 2 puts out either 1 2 or 3, which no deterministic graph
    // can do. In the second, input 1 followed by n times 2 costs n on one branch and 2n on the
    // other, and only a later 3 or 4 tells which, so the difference to remember grows without end.
    // The third puts out any number of words without reading anything.
    const std::map<std::string, StdVectorFst> undeterminizable = {
        {"the words a, b and ab",
         LoopGraph({{0, {1, 1, 0, 0}}, {0, {2, 2, 0, 0}}, {0, {1, 3, 0, 1}}, {1, {2, 0, 0, 0}}})},
        {"loops of different cost", LoopGraph({{0, {1, 0, 0, 1}},
                                               {0, {1, 0, 0, 2}},
                                               {1, {2, 0, 1, 1}},
                                               {2, {2, 0, 2, 2}},
                                               {1, {3, 0, 0, 0}},
                                               {2, {4, 0, 0, 0}}})},
        {"a word without phones", LoopGraph({{0, {0, 1, 0, 0}}})},
    };
    for (auto [name, graph] : undeterminizable) {
        EXPECT_THROW(DeterminizeStarInLog(&graph), KaldiError) << name;
    }
    const StdVectorFst unsorted = LoopGraph({{0, {2, 2, 0, 0}}, {0, {1, 1, 0, 0}}});
    EXPECT_THROW(Composed(unsorted, unsorted), KaldiError);
}

TEST(GraphRecipe, AnEmptyGraphStaysEmpty) {
    StdVectorFst graph = Composed(Load("L"), StdVectorFst());
    DeterminizeStarInLog(&graph);
    MinimizeEncoded(&graph);
    PushSpecial(&graph);
    RemoveEpsLocal(&graph);
    EXPECT_EQ(graph.NumStates(), 0);
}

TEST(FstIo, ReadsWhatItWritesPastSymbolTablesAndTrailer) {
    const TestKit::TempDir dir;
    StdVectorFst graph = Load("G");
    SymbolTable words;
    words.AddSymbol("word");
    graph.SetInputSymbols(&words);
    graph.SetOutputSymbols(&words);
    WriteFstKaldi(graph, dir / "a.fst");
    // The text appended after the graph must not disturb the reading. ExpectSame does not look at
    // symbol tables, so it is enough that the reader gets past them.
    ExpectSame(*ReadFstKaldi(dir.Write("b.fst", TestKit::ReadFile(dir / "a.fst") + "<Version> 1\n")), "G");
    // Writes to /dev/full fail for lack of space, and with buffered output perhaps only on the
    // flush, so the writer must notice that too.
    EXPECT_THROW(WriteFstKaldi(graph, "/dev/full"), KaldiError);
}

TEST(FstIo, ReadsAStateOfMoreArcsThanOneReadTakes) {
    const TestKit::TempDir dir;
    StdVectorFst graph;
    graph.SetStart(graph.AddState());
    graph.SetFinal(graph.AddState(), 0.5F);
    for (int32_t arc = 1; arc <= 2500; ++arc) {
        graph.AddArc(0, StdArc(arc, 3000 - arc, 0.25F * static_cast<float>(arc), arc % 2));
    }
    WriteFstKaldi(graph, dir / "wide.fst");
    EXPECT_TRUE(Equal(*ReadFstKaldi(dir / "wide.fst"), graph));
}

TEST(FstIo, RefusesDamagedFiles) {
    const TestKit::TempDir dir;
    const std::string bytes = TestKit::ReadFile(Path("G.fst"));
    EXPECT_THROW(ReadFstKaldi(dir / "missing.fst"), KaldiError);
    for (size_t size = 0; size < bytes.size(); size += 7) {
        EXPECT_THROW(ReadFstKaldi(dir.Write("cut.fst", bytes.substr(0, size))), KaldiError) << size;
    }
    // The magic number, both type names, the start, the numbers of states and arcs, and a next state.
    for (const size_t at : {0, 8, 18, 42, 53, 73, 92}) {
        std::string damaged = bytes;
        // The length stays the same, so the refusal must come from the value itself. The offsets
        // fit the bytes of G.fst and have to be worked out again if that file changes.
        damaged[at] = '\x7f';
        EXPECT_THROW(ReadFstKaldi(dir.Write("damaged.fst", damaged)), KaldiError) << at;
    }
}

// G as OpenFst writes it as a const FST, with its arrays aligned or not.
std::string ConstFile(const TestKit::TempDir& dir, const std::string& name, bool align) {
    std::string path = dir / name;
    std::ofstream out(path, std::ios::binary);
    FstWriteOptions options(path);
    options.align = align;
    EXPECT_TRUE(StdConstFst(Load("G")).Write(out, options));
    return path;
}

TEST(FstIo, ReadsConstGraphsWhereAskedAndRefusesDamagedOnes) {
    const TestKit::TempDir dir;
    for (const bool align : {false, true}) {
        SCOPED_TRACE(align);
        const std::string path = ConstFile(dir, "const.fst", align);
        ExpectSame(*ReadFstKaldiGeneric(path), "G");
        EXPECT_THROW(ReadFstKaldi(path), KaldiError);
        const std::string bytes = TestKit::ReadFile(path);
        for (size_t size = 0; size < bytes.size(); size += 5) {
            EXPECT_THROW(ReadFstKaldiGeneric(dir.Write("cut.fst", bytes.substr(0, size))), KaldiError)
                << size;
        }
    }
    // A vector graph reads as before.
    ExpectSame(*ReadFstKaldiGeneric(Path("G.fst")), "G");

    // The first state's run of arcs, and the first arc's next state, beyond what the file holds.
    const std::string bytes = TestKit::ReadFile(ConstFile(dir, "const.fst", false));
    const StdVectorFst graph = Load("G");
    // An unaligned const file ends with 20 bytes a state and 16 an arc, so this is where the
    // states begin. Within a state, bytes 4 to 7 give the index of its first arc and 8 to 11 the
    // number of arcs; within an arc, bytes 12 to 15 give the next state.
    const size_t header = bytes.size() - graph.NumStates() * 20 - CountArcs(graph) * 16;
    for (const size_t at : {header + 4, header + 8, bytes.size() - CountArcs(graph) * 16 + 12}) {
        std::string damaged = bytes;
        // This is the highest byte of a little-endian number, which becomes at least 0x7f000000,
        // about 2.1 billion, far past the file's arcs and states.
        damaged[at + 3] = '\x7f';
        EXPECT_THROW(ReadFstKaldiGeneric(dir.Write("damaged.fst", damaged)), KaldiError) << at;
    }
}

}  // namespace
}  // namespace fst
