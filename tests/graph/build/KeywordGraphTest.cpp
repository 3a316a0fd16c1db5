// Keyword graphs built from a command dictionary, through the lexicon front.
#include <cmath>
#include <filesystem>

#include <gmock/gmock.h>

#include <murmel/LexiconInfo.h>

#include "GraphCompare.h"
#include "GraphRequests.h"
#include "graph/build/Lexicon.h"
#include "graph/dict/WordPhoneIndexer.h"
#include "kit/Files.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::HasSubstr;

// The host's text behind each word id of a graph set.
std::map<int, std::string> SourcesById(const std::string& wordsPath, const std::string& addrMapPath) {
    const auto words = GraphCompare::ReadWords(wordsPath);
    const auto addrMap = GraphCompare::ReadAddrMap(addrMapPath);
    std::map<int, std::string> sources;
    for (const auto& [word, id] : words) {
        // A word without an entry stands for itself, so that every id in the word table still gets
        // a text to be matched by.
        const auto found = addrMap.find(word);
        sources[id] = found != addrMap.end() ? found->second : word;
    }
    return sources;
}

// Built and Reference give the same file name in the fresh output folder and in the stored sample
// set, so each check can name its two sides alike.
class KeywordGraphTest : public testing::Test {
protected:
    std::string Built(const std::string& name) const { return mOut / name; }
    std::string Reference(const std::string& name) const {
        return TestKit::DataPath("graphs/keyword/" + name);
    }

    TestKit::TempDir mOut;
    Lexicon mLexicon{LEXICON_TYPE_FST_MAKE};
};

// The two graphs may number their words and states differently. The test therefore ties the word
// ids together through the host's texts first, then uses that mapping to compare pronunciations
// and path costs; sizes are checked just roughly.
TEST_F(KeywordGraphTest, SampleGraphAgreesWithTheReference) {
    LexiconInfo info =
        GraphRequests::Keyword(TestKit::BuildPath("resources"), mOut.Path(), {"柯瓦柯瓦", "打开客厅灯"});
    ASSERT_EQ(mLexicon.Update(info), 0);

    const auto built = GraphCompare::ReadGraph(Built("wakeup.fst"));
    const auto reference = GraphCompare::ReadGraph(Reference("wakeup.fst"));
    ASSERT_NE(built, nullptr);
    ASSERT_NE(reference, nullptr);
    // A tenth either way is allowed: a reference of 1000 states accepts 900 to 1100. Equal
    // behaviour is shown by the path costs further down, not by these counts.
    EXPECT_NEAR(built->NumStates(), reference->NumStates(), reference->NumStates() / 10.0);
    size_t builtArcs = 0;
    size_t referenceArcs = 0;
    for (int s = 0; s < built->NumStates(); ++s) {
        builtArcs += built->NumArcs(s);
    }
    for (int s = 0; s < reference->NumStates(); ++s) {
        referenceArcs += reference->NumArcs(s);
    }
    EXPECT_NEAR(builtArcs, referenceArcs, referenceArcs / 10.0);

    // Words are compared by the host's text behind them.
    const auto builtSources = SourcesById(Built("wakeup.txt"), Built("wakeup_addr_map.txt"));
    const auto referenceSources = SourcesById(Reference("wakeup.txt"), Reference("wakeup_addr_map.txt"));
    std::map<std::string, int> builtIds;
    // Built words that share a text collapse into one entry, which keeps the highest id. The size
    // check below then compares distinct built texts with the reference's ids, so an extra or a
    // missing word shows up there.
    for (const auto& [id, source] : builtSources) {
        builtIds[source] = id;
    }
    ASSERT_EQ(builtIds.size(), referenceSources.size());
    std::map<int, int> toBuilt;
    for (const auto& [id, source] : referenceSources) {
        // This has to come before the lookup, because operator[] would quietly insert id 0 for a
        // text that the built graph lacks.
        ASSERT_EQ(builtIds.count(source), 1U) << source;
        toBuilt[id] = builtIds[source];
    }

    // The same pronunciations for every word.
    WordPhoneIndexer builtIndex;
    WordPhoneIndexer referenceIndex;
    ASSERT_TRUE(builtIndex.Init(Built("wakeup.w2p")));
    ASSERT_TRUE(referenceIndex.Init(Reference("wakeup.w2p")));
    // Copies the phones into a set, so neither the order of a word's pronunciations nor a repeated
    // one matters. An id without pronunciations gives an empty set, and its partner must then be
    // empty too.
    const auto phones = [](const WordPhoneIndexer& index, int id) {
        std::vector<WordPhoneIndexer::Pronunciation> prns;
        std::set<std::vector<int16_t>> set;
        if (index.Word2Phones(id, prns)) {
            for (const auto& [first, count] : prns) {
                set.emplace(first, first + count);
            }
        }
        return set;
    };
    for (const auto& [referenceId, builtId] : toBuilt) {
        EXPECT_EQ(phones(builtIndex, builtId), phones(referenceIndex, referenceId))
            << referenceSources.at(referenceId);
    }

    // The same cost for the same labels, on paths drawn from either graph.
    std::map<int, int> toReference;
    for (const auto& [referenceId, builtId] : toBuilt) {
        toReference[builtId] = referenceId;
    }
    int compared = 0;
    // Paths are drawn from both graphs because one direction alone would miss paths that exist
    // just in the other graph. The path is taken by value and priced before its outputs are
    // rewritten to the other graph's ids; the inputs are transition ids and stay as they are. A
    // path that the other graph lacks costs infinity there and fails the comparison.
    for (auto path : GraphCompare::RandomPaths(*reference, 200, 7)) {
        const float expected = GraphCompare::Cost(*reference, path);
        for (int& word : path.outputs) {
            word = toBuilt.at(word);
        }
        EXPECT_NEAR(GraphCompare::Cost(*built, path), expected, 0.03);
        ++compared;
    }
    for (auto path : GraphCompare::RandomPaths(*built, 200, 11)) {
        const float expected = GraphCompare::Cost(*built, path);
        for (int& word : path.outputs) {
            word = toReference.at(word);
        }
        EXPECT_NEAR(GraphCompare::Cost(*reference, path), expected, 0.03);
        ++compared;
    }
    // At most 400 paths are drawn, and walks that reach no final state are dropped; this keeps the
    // loops from passing on few or no comparisons.
    EXPECT_GT(compared, 300);

    // The configuration names the two phrases as targets, and the model's phone classes.
    const std::string cfg = TestKit::ReadFile(Built("wakeup.cfg"));
    const std::string referenceCfg = TestKit::ReadFile(Reference("wakeup.cfg"));
    EXPECT_THAT(cfg, HasSubstr("start_id=1\nnum_word=2\n"));
    EXPECT_THAT(cfg, HasSubstr("tgt_words_id=" + std::to_string(toBuilt.at(1)) + "," +
                               std::to_string(toBuilt.at(2))));
    // Compares everything from consonant_id to the end. If the built file lacks that key, find
    // gives npos and substr throws, which fails the test.
    EXPECT_EQ(cfg.substr(cfg.find("consonant_id")), referenceCfg.substr(referenceCfg.find("consonant_id")));
}

TEST(CommandDictionaryTest, CommandsPrefixesAndSuffixesGetTheirRoles) {
    const TestKit::TestResources resources;
    // Besides plain entries, the dictionary holds blanks around both fields, lines with one and
    // three fields, a tag in small letters and an empty line. 关闭 must still be found under its
    // trimmed text.
    resources.Write("condict/commands.txt",
                    "声音小一点\tCMD.TGT\n  关闭 \t  CMD.X  \n打开柯瓦\tCMD\n的\tPRE\n了\tSFX\n"
                    "one field\nthree\tfields\there\n小\tpre\n\n");
    const TestKit::TempDir out;
    LexiconInfo info = GraphRequests::Keyword(resources.Path(), out.Path(), {"柯瓦"});
    info.mInstructionPaths[LexiconInfo::kCommandFileName] = "commands.txt";
    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    ASSERT_EQ(lexicon.Update(info), 0);

    // The enrolled word first, then the solo commands, then the prefix and the suffix. A command that
    // contains the enrolled word is not spoken on its own; a tag in other letters is ignored.
    const auto ids = GraphCompare::ReadWords(out / "wakeup.txt");
    // The enrolled word is named by its toned syllables, while dictionary entries keep their
    // characters. 关闭 gets 2 although it follows 声音小一点 in the file, so ids do not follow file
    // order.
    EXPECT_EQ(ids.at("(ke1)^(wa3)"), 1);
    EXPECT_EQ(ids.at("关闭"), 2);
    EXPECT_EQ(ids.at("声音小一点"), 3);
    EXPECT_EQ(ids.at("的"), 4);
    EXPECT_EQ(ids.at("了"), 5);
    EXPECT_EQ(ids.count("打开柯瓦"), 0U);
    EXPECT_EQ(ids.count("小"), 0U);
    // The count of 3 covers ids 1 to 3 and leaves out the prefix and the suffix, 4 and 5. Targets
    // are the enrolled word, 1, and the CMD.TGT entry, 3; 关闭, tagged CMD.X, is counted but is no
    // target.
    EXPECT_THAT(TestKit::ReadFile(out / "wakeup.cfg"),
                HasSubstr("start_id=1\nnum_word=3\ntgt_words_id=1,3\n"));
    EXPECT_THAT(TestKit::ReadFile(out / "wakeup_addr_map.txt"), HasSubstr("声音小一点\t声音小一点\n"));
}

// Scenarios above 407 take their file names from the parameter record that the host chose; a number
// outside the records builds nothing, where an unchecked lookup would overwrite group 0's graph.
TEST(KeywordGraphRecordTest, OnlyAnExistingRecordNamesTheGraph) {
    constexpr int kScenarioWithRecords = 408;
    // 0 and 12 are the ends of the valid range, with -1 and 13 just outside them.
    const struct {
        int record;
        const char* graph;  // null: nothing is built
    } kCases[] = {{12, "pcoffice_wakeup.fst"},
                  {0, "boundary_wakeup.fst"},
                  {-1, nullptr},
                  {13, nullptr},
                  {-2, nullptr},
                  {1000, nullptr}};
    // One Lexicon serves all the cases, so the refused records follow two successful builds and
    // must not fall back on anything left from those.
    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    for (const auto& c : kCases) {
        const TestKit::TempDir out;
        LexiconInfo info = GraphRequests::Keyword(TestKit::BuildPath("resources"), out.Path(), {"柯瓦柯瓦"});
        info.mScene = kScenarioWithRecords;
        info.mUpdateIndex = c.record;
        if (c.graph == nullptr) {
            EXPECT_EQ(lexicon.Update(info), 10001) << c.record;
            // The return code alone would not show a file left behind by a refused update.
            EXPECT_TRUE(GraphRequests::Snapshot(out.Path()).empty()) << c.record;
        } else {
            EXPECT_EQ(lexicon.Update(info), 0) << c.record;
            EXPECT_TRUE(std::filesystem::exists(out / c.graph)) << c.record;
        }
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
