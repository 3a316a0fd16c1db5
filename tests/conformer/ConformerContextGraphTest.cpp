/*
 * Turns phrases given as plain text into a graph over the units of a symbol table and checks the
 * scores and flags a walk through it returns. The graph tests build a table, pass phrases to
 * BuildContextGraph, then feed labels one at a time through Next, carrying the returned state into
 * the following call. State 0 is where a walk starts and where it lands after a finished phrase or
 * a mismatch. The table is shared with the graph, which adds its tags to it, so ids are looked up
 * by name.
 */
#include <gmock/gmock.h>

#include "conformer/ConformerContextGraph.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;

std::shared_ptr<fst::SymbolTable> Table(const std::vector<std::string>& units) {
    auto table = std::make_shared<fst::SymbolTable>();
    // Id 0 is given explicitly; the units that follow take the next free ids, so "a" and "b"
    // become 1 and 2.
    table->AddSymbol("<blank>", 0);
    for (const std::string& unit : units) {
        table->AddSymbol(unit);
    }
    return table;
}

struct Step {
    int state;
    float score;
    bool isStart;
    bool isEnd;
};

Step Next(const ConformerContextGraph& graph, int state, int label) {
    // An output the graph leaves unwritten reads as no score and no flag.
    Step step{0, 0.0F, false, false};
    step.state = graph.GetNextState(state, label, &step.score, &step.isStart, &step.isEnd);
    return step;
}

ContextConfig Bonus3() {
    ContextConfig config;
    config.contextBonus = 3.0F;
    return config;
}

TEST(ConformerContextGraphTest, EmptyPhraseListAddsTagsButNoGraph) {
    auto table = Table({"a", "b"});
    ConformerContextGraph graph(Bonus3());
    graph.BuildContextGraph({}, table);
    EXPECT_EQ(graph.StartTagId(), table->Find("<context>"));
    EXPECT_EQ(graph.EndTagId(), table->Find("</context>"));
    EXPECT_NE(graph.StartTagId(), -1);
    const Step step = Next(graph, 0, static_cast<int>(table->Find("a")));
    EXPECT_EQ(step.state, 0);
    EXPECT_EQ(step.score, 0.0F);
    EXPECT_FALSE(step.isStart);
}

TEST(ConformerContextGraphTest, PhraseOfTwoUnitsEarnsBonusPerUnitAndBacksOff) {
    auto table = Table({"a", "b", "c"});
    const int a = static_cast<int>(table->Find("a"));
    const int b = static_cast<int>(table->Find("b"));
    const int c = static_cast<int>(table->Find("c"));
    ConformerContextGraph graph(Bonus3());
    graph.BuildContextGraph({"ab"}, table);

    const Step first = Next(graph, 0, a);
    EXPECT_NE(first.state, 0);
    EXPECT_FLOAT_EQ(first.score, 3.0F);
    EXPECT_TRUE(first.isStart);
    EXPECT_FALSE(first.isEnd);

    const Step second = Next(graph, first.state, b);
    EXPECT_EQ(second.state, 0);
    EXPECT_FLOAT_EQ(second.score, 3.0F);
    EXPECT_FALSE(second.isStart);
    EXPECT_TRUE(second.isEnd);

    const Step away = Next(graph, first.state, c);
    EXPECT_EQ(away.state, 0);
    // "c" does not continue "ab", so the 3.0 earned for "a" is taken back and the abandoned walk
    // nets 3 - 3 = 0.
    EXPECT_FLOAT_EQ(away.score, -3.0F);
    EXPECT_FALSE(away.isEnd);
}

TEST(ConformerContextGraphTest, LongestUnitWinsAndBonusCountsCharacters) {
    auto table = Table({"a", "b", "ab", "柯"});
    ConformerContextGraph graph(Bonus3());
    graph.BuildContextGraph({"ab", "柯 a"}, table);
    const Step whole = Next(graph, 0, static_cast<int>(table->Find("ab")));
    // One unit covers both characters, so it earns 2 * 3.0 and opens and closes the phrase in a
    // single step.
    EXPECT_FLOAT_EQ(whole.score, 6.0F);
    EXPECT_TRUE(whole.isStart && whole.isEnd);
    // "a" leads nowhere although "a" and "b" are units too: the phrase was cut into its longest
    // unit, "ab".
    EXPECT_EQ(Next(graph, 0, static_cast<int>(table->Find("a"))).state, 0);

    // The blank separates units and earns nothing: 柯 then a.
    const Step ke = Next(graph, 0, static_cast<int>(table->Find("柯")));
    EXPECT_FLOAT_EQ(ke.score, 3.0F);
    EXPECT_FALSE(ke.isEnd);
    const Step then = Next(graph, ke.state, static_cast<int>(table->Find("a")));
    EXPECT_TRUE(then.isEnd);
}

TEST(ConformerContextGraphTest, PhrasesTooLongUncoveredOrBeyondCountAreLeftOut) {
    auto table = Table({"a", "b"});
    const int a = static_cast<int>(table->Find("a"));
    const int b = static_cast<int>(table->Find("b"));
    {
        ConformerContextGraph graph(Bonus3());
        // The 101 letters are all units, so only length can exclude them; "ax" fails because "x"
        // is no unit. "b" shows that a dropped phrase does not stop the ones after it.
        graph.BuildContextGraph({std::string(101, 'a'), "ax", "b"}, table);
        EXPECT_EQ(Next(graph, 0, a).state, 0);
        EXPECT_TRUE(Next(graph, 0, b).isEnd);
    }
    {
        ContextConfig config = Bonus3();
        config.maxContextCount = 2;
        ConformerContextGraph graph(config);
        // The unusable "x" still takes one of the two places, which leaves room for "a" but not
        // for "b".
        graph.BuildContextGraph({"x", "a", "b"}, table);
        EXPECT_TRUE(Next(graph, 0, a).isEnd);
        EXPECT_FALSE(Next(graph, 0, b).isStart);
    }
}

TEST(ConformerContextGraphTest, Utf8Splitting) {
    std::vector<std::string> chars;
    ConformerContextGraph::SplitUTF8StringToChars("a柯é", &chars);
    EXPECT_THAT(chars, ElementsAre("a", "柯", "é"));
    // 0xF8 cannot begin a UTF-8 character, so splitting stops there and "z" is lost. The
    // characters of the previous call are gone as well: the output is replaced, not extended.
    ConformerContextGraph::SplitUTF8StringToChars("a\xF8z", &chars);
    EXPECT_THAT(chars, ElementsAre("a"));
    EXPECT_EQ(ConformerContextGraph::UTF8StringLength("柯瓦a"), 3);
    EXPECT_EQ(ConformerContextGraph::UTF8StringLength(""), 0);

    auto table = Table({"ke", "wa"});
    std::vector<std::string> words;
    std::string text = "  kewa ";
    EXPECT_TRUE(ConformerContextGraph::SplitUTF8StringToWords(text, table, &words));
    EXPECT_THAT(words, ElementsAre("ke", "wa"));
    words.clear();
    text = "kexwa";
    // The unknown "x" makes the result false, yet the units on both sides of it are still
    // delivered, so the return value is the only sign of a gap.
    EXPECT_FALSE(ConformerContextGraph::SplitUTF8StringToWords(text, table, &words));
    EXPECT_THAT(words, ElementsAre("ke", "wa"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
