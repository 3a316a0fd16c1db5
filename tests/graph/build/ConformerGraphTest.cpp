// The conformer decoder's keyword graph, which an update builds for its wake phrase, and the phrase check.
#include <filesystem>

#include <fst/arcsort.h>
#include <fst/compose.h>
#include <fst/shortest-path.h>
#include <gmock/gmock.h>

#include <murmel/EngineTypes.h>

#include "GraphCompare.h"
#include "GraphRequests.h"
#include "graph/build/Lexicon.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Key;

// Units of a small conformer model, its words and phrases, their costs, and two characters' units. The word
// "1ni" sorts before "<eps>".
void AddConformerDictionaries(const TestKit::TestResources& resources) {
    resources.Write("condict/kws2_domainDict_24.dat",
                    "<blank> 0\nke1 1\nwa1 2\nwa3 3\nni3 4\nhao3 5\n1ni 6\n<sos/eos> 7\n");
    resources.Write("condict/kws2_domainDict_28.dat", "ni3 1\nhao3 2\nnihao 3\tni3 hao3\n1ni 4\n");
    resources.Write("condict/kws2_domainDict_27.dat",
                    "\\data\\\nngram 1=4\n-99 <s>\n-1.5 ni3\n-1.2 nihao\n-1.0 1ni\n-0.5 hao3\n");
    resources.Write("condict/kws2_domainDict_25.dat", "柯\tke1\n瓦\twa1\n瓦\twa3\n");
    resources.Write("condict/kws2_domainDict_26.dat", "ni3 hao3\n\n");
    resources.RunConformerOnSeveralChannels();
}

// The words that the graph puts out, on its cheapest path, for the units.
std::vector<std::string> Decode(const fst::StdVectorFst& graph, const std::vector<std::string>& units,
                                const std::map<std::string, int>& tokens,
                                const std::map<std::string, int>& words) {
    fst::StdVectorFst input;
    int state = input.AddState();
    input.SetStart(state);
    for (const std::string& unit : units) {
        const int next = input.AddState();
        input.AddArc(state, fst::StdArc(tokens.at(unit), tokens.at(unit), 0.0F, next));
        state = next;
    }
    input.SetFinal(state, 0.0F);
    fst::StdVectorFst sorted = graph;
    fst::ArcSort(&sorted, fst::ILabelCompare<fst::StdArc>());
    fst::StdVectorFst composed;
    fst::Compose(input, sorted, &composed);
    fst::StdVectorFst best;
    fst::ShortestPath(composed, &best);
    std::vector<std::string> output;
    for (int s = best.Start(); s != fst::kNoStateId && best.NumArcs(s) > 0;) {
        fst::ArcIterator<fst::StdVectorFst> arc(best, s);
        for (const auto& [word, id] : words) {
            if (id == arc.Value().olabel && id != 0) {
                output.push_back(word);
            }
        }
        s = arc.Value().nextstate;
    }
    return output;
}

TEST(ConformerGraphTest, AWakePhraseGetsAGraphOfAllItsReadings) {
    const TestKit::TestResources resources;
    AddConformerDictionaries(resources);
    const TestKit::TempDir out;
    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    LexiconInfo info = GraphRequests::Keyword(resources.Path(), out.Path(), {"柯瓦"});
    info.mScene = SCENARIO_KWS_CDC;
    info.mWakeupWord = "柯瓦";
    ASSERT_EQ(lexicon.Update(info), 0);

    EXPECT_EQ(TestKit::ReadFile(out / "context.txt"), "ni3 hao3\nke1 wa1\nke1 wa3\n");
    const auto words = GraphCompare::ReadWords(out / "words.txt");
    EXPECT_THAT(words, Contains(Key("ke1wa1")));
    EXPECT_THAT(words, Contains(Key("ke1wa3")));
    EXPECT_EQ(words.at("<eps>"), 0);

    // Group 0's graph is now the conformer's: tokens to words, blanks and repeats absorbed.
    const auto graph = GraphCompare::ReadGraph(out / "wakeup.fst");
    ASSERT_NE(graph, nullptr);
    const std::map<std::string, int> tokens{{"<blank>", 1}, {"ke1", 2},  {"wa1", 3}, {"wa3", 4},
                                            {"ni3", 5},     {"hao3", 6}, {"1ni", 7}};
    EXPECT_THAT(Decode(*graph, {"<blank>", "ke1", "ke1", "<blank>", "wa3", "<blank>"}, tokens, words),
                ElementsAre("ke1wa3"));
    EXPECT_THAT(Decode(*graph, {"ni3", "ni3", "hao3", "<blank>"}, tokens, words), ElementsAre("nihao"));
    EXPECT_THAT(Decode(*graph, {"hao3"}, tokens, words), ElementsAre("hao3"));
    EXPECT_THAT(Decode(*graph, {"1ni", "<blank>"}, tokens, words), ElementsAre("1ni"));
}

TEST(ConformerGraphTest, AOneCharacterPhraseAndUnknownUnitsAreHandled) {
    const TestKit::TestResources resources;
    AddConformerDictionaries(resources);
    const TestKit::TempDir out;
    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    LexiconInfo info = GraphRequests::Keyword(resources.Path(), out.Path(), {"柯瓦"});
    info.mScene = SCENARIO_KWS_CDC;
    info.mWakeupWord = "柯";
    ASSERT_EQ(lexicon.Update(info), 0);
    EXPECT_THAT(GraphCompare::ReadWords(out / "words.txt"), Contains(Key("ke1")));
    const std::string conformerWords = TestKit::ReadFile(out / "words.txt");
    const std::string contexts = TestKit::ReadFile(out / "context.txt");
    const std::string conformerGraph = TestKit::ReadFile(out / "wakeup.fst");

    // A unit that the model lacks fails the conformer graph only: its graph, word table and contexts
    // stay, although the update's keyword graph of group 0 went into the graph's place first.
    resources.Write("condict/kws2_domainDict_25.dat", "柯\tkx9\n");
    EXPECT_EQ(lexicon.Update(info), 0);
    EXPECT_EQ(TestKit::ReadFile(out / "words.txt"), conformerWords);
    EXPECT_EQ(TestKit::ReadFile(out / "context.txt"), contexts);
    EXPECT_EQ(TestKit::ReadFile(out / "wakeup.fst"), conformerGraph);
}

// A model whose grammar has no word kai1: its WFST graph reads kai1 only inside the readings of the wake
// phrase that it is built for, while the prefix search hears every unit of the model.
void AddConformerWithoutKai1(const TestKit::TestResources& resources, int search) {
    resources.Write("condict/kws2_domainDict_24.dat",
                    "<blank> 0\nke1 1\nwa1 2\nda3 3\nkai1 4\n<sos/eos> 5\n");
    resources.Write("condict/kws2_domainDict_28.dat", "ke1 1\nwa1 2\nda3 3\n");
    resources.Write("condict/kws2_domainDict_27.dat", "\\data\\\n-99 <s>\n-1 ke1\n-1 wa1\n-1 da3\n");
    resources.Write("condict/kws2_domainDict_25.dat", "打\tda3\n开\tkai1\n柯\tke1\n瓦\twa1\n");
    resources.Write("condict/kws2_domainDict_26.dat", "\n");
    resources.RunConformerOnSeveralChannels();
    resources.EditJson("wakeup_config.json", [search](Json::Value& root) {
        Json::Value row(Json::arrayValue);
        for (const double value :
             {2.0, 5.0, 5.0, 4.0, 7.0, 14.0, 10.0, 4.0, 64.0, 256.0, 3.0, 100.0, 10.0, 1.0}) {
            row.append(value);
        }
        row.append(search);
        row.append(false);
        for (const int value : {75, 2, 0, 2, 2, 3}) {
            row.append(value);
        }
        root["StreamConformerConfig"]["ConformerDecoderParms"] = row;
    });
}

// An update of the conformer's folder promises what the search that the resources set will hear: the WFST
// search reads the graph that the update builds, or the one that stays, and the set shipped in "fst/" where
// a keyword graph would take the graph's name.
TEST(ConformerGraphTest, AnUpdateIsJudgedByTheGraphThatTheWfstSearchWillRead) {
    constexpr int kPrefix = 0;
    constexpr int kWfst = 1;
    enum Resources { kAsWritten, kWithoutWords, kDoubledSlash };
    struct Case {
        int search;
        const char* wakePhrase;
        const char* word;
        bool updated;
        const char* logged;
        Resources resources = kAsWritten;
    };
    const Case cases[] = {
        {kWfst, "柯打开柯", "柯打开柯", true, ""},
        {kWfst, "柯 打开柯！", "柯打开柯", true, ""},
        {kWfst, "柯打开柯", "柯开打柯", false, "the WFST search's graph has no path of its units"},
        {kWfst, "柯打开柯", "柯开打柯", false, "the WFST search's graph has no path of its units",
         kDoubledSlash},
        {kPrefix, "柯打开柯", "柯开打柯", true, ""},
        {kWfst, "", "柯打柯", true, ""},
        {kWfst, "", "柯打开柯", false, "the WFST search's graph has no path of its units"},
        // The default phrase builds no graph, and the keyword graph takes the name of none.
        {kWfst, "柯瓦柯瓦", "柯打柯", false, "fst/wakeup.fst"},
        {kPrefix, "柯瓦柯瓦", "柯打柯", true, ""},
        // Without its words the conformer's step fails, and so the default phrase's case holds.
        {kWfst, "柯打开柯", "柯打开柯", false, "fst/wakeup.fst", kWithoutWords},
        {kPrefix, "柯打开柯", "柯打开柯", true, "", kWithoutWords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wakePhrase) + " with " + c.word +
                     (c.search == kWfst ? ", wfst" : ", prefix") +
                     (c.resources == kWithoutWords ? ", without words" : "") +
                     (c.resources == kDoubledSlash ? ", condict//" : ""));
        const TestKit::TestResources resources;
        AddConformerWithoutKai1(resources, c.search);
        if (c.resources == kWithoutWords) {
            std::filesystem::remove(resources / "condict/kws2_domainDict_28.dat");
        }
        const TestKit::TempDir out;
        Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
        LexiconInfo info = GraphRequests::Keyword(resources.Path(), out.Path() + "/new", {c.word});
        if (c.resources == kDoubledSlash) {
            info.mResourcePath += "/";
        }
        info.mScene = SCENARIO_KWS_CDC;
        info.mWakeupWord = c.wakePhrase;
        const TestKit::LogCapture log;
        EXPECT_EQ(lexicon.Update(info) == 0, c.updated);
        EXPECT_EQ(std::filesystem::exists(out / "new"), c.updated);
        if (!c.updated) {
            EXPECT_TRUE(log.Contains(c.logged));
            EXPECT_TRUE(log.Contains(std::string("the conformer hears ") + c.word + " in none of its keys"));
        }
    }
}

// A file under the graph's name that is no graph, and carries no model trailer, is no conformer's either: a
// keyword scenario's update replaces it with its keyword graph.
TEST(ConformerGraphTest, AFileThatIsNoGraphIsNoConformerGraph) {
    const TestKit::TestResources resources;
    resources.WriteConformerDictionaries();
    const TestKit::TempDir out;
    TestKit::WriteFile(out / "wakeup.fst", "");
    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    LexiconInfo info = GraphRequests::Keyword(resources.Path(), out.Path(), {"声音小一点"});
    info.mScene = SCENARIO_KWS_NORMAL;
    info.mWakeupWord = "柯瓦";
    ASSERT_EQ(lexicon.Update(info), 0);
    const std::string graph = TestKit::ReadFile(out / "wakeup.fst");
    EXPECT_NE(graph.rfind("<Version>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out / "context.txt"));
}

TEST(CheckPhraseTest, ShortensALongPhraseByWholeCharacters) {
    const TestKit::TempDir out;
    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    LexiconInfo info = GraphRequests::Keyword(TestKit::BuildPath("resources"), out.Path(), {});
    for (const auto& [phrase, expected] : std::vector<std::pair<std::string, std::string>>{
             {"打开客厅灯", "打开客厅灯"},
             {"打开客厅灯打开客厅灯打开", "打开客厅灯打开客"},
             {"打开1号客厅灯打开2号客厅灯", "打开1号客厅灯打"}}) {
        info.mPhrase = phrase;
        EXPECT_EQ(lexicon.CheckPhrase(info), 0);
        EXPECT_EQ(info.mPhrase, expected) << phrase;
    }
    info.mResourcePath = out.Path() + "/nothing/";
    EXPECT_EQ(lexicon.CheckPhrase(info), -1);
}

TEST(LexiconTest, ATypeWithoutImplementationFailsEveryUpdate) {
    Lexicon lexicon(LEXICON_TYPE_LVCSR);
    LexiconInfo info;
    EXPECT_EQ(lexicon.Init(), 0);
    EXPECT_EQ(lexicon.Update(info), 10001);
    EXPECT_EQ(lexicon.CheckPhrase(info), -1);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
