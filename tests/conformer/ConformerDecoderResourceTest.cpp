/*
 * Loads decoder resources from a temporary resource folder and graph folder and checks the tables,
 * maps, graph and caches that result. The fixture writes a small valid set of files; a test then
 * changes a file or a parameter before calling LoadResource, GetResPaths or one of the parsing
 * helpers. The search type decides what is needed: the prefix search works from word maps and
 * contexts, while the WFST search needs a readable graph. Failures show up as a false or null
 * result, mostly together with a log line.
 */
#include <gmock/gmock.h>

#include "config/LocalAsrEngineParams.h"
#include "conformer/ConformerDecoderResource.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using testing::Pair;
using testing::UnorderedElementsAre;

constexpr char kUnits[] = "<blank> 0\nke1 1\nwa1 2\nda3 3\n";
constexpr char kWakeKey[] = "(ke1)^(wa1)^(ke1)^(wa1)";

// A resource folder and a graph folder holding what the prefix search needs.
class ConformerDecoderResourceTest : public testing::Test {
protected:
    void SetUp() override {
        dir.Write("res/condict/kws2_domainDict_24.dat", kUnits);
        // Two rows of numbers, which come back as the two initial caches.
        dir.Write("res/condict/kws2_domainDict_29.dat", "0 0 0\n1.5 2\n");
        // The same key appears with 12 and again with 13, and one line has "x" where an id
        // belongs, so a single load meets both a duplicate and a malformed entry.
        dir.Write("graph/wakeup.txt",
                  std::string(kWakeKey) + "\t12\n(ke1)\t3\n(da3)^(ke1)\tx\n" + kWakeKey + "\t13\n");
        dir.Write("graph/wakeup_addr_map.txt", std::string(kWakeKey) + "\t柯瓦柯瓦\n(ke1)^(wa1)\t柯瓦\n");
        dir.Write("graph/context.txt", " ke1wa1 \n");
        configs.SetResourcePaths("", dir / "res", dir / "graph", "");
        params = std::make_shared<LocalAsrEngineParams>();
    }

    TestKit::TempDir dir;
    DecoderResourceConfigs configs;
    std::shared_ptr<LocalAsrEngineParams> params;
};

TEST_F(ConformerDecoderResourceTest, PrefixRouteLoadsTablesMapsAndCaches) {
    // Must be set before LoadResource, which builds the context graph and thereby adds "<context>"
    // to the symbol table; the unit file itself has no such entry.
    params->mStreamConformerConfig.mCtcPrefixDecodeParams.contextBiasing = true;
    ConformerDecoderResource resource(configs);
    ASSERT_TRUE(resource.LoadResource(params));
    ASSERT_NE(resource.mSymbolTable, nullptr);
    EXPECT_EQ(resource.mSymbolTable->Find("wa1"), 2);
    EXPECT_NE(resource.mSymbolTable->Find("<context>"), fst::kNoSymbol);
    EXPECT_EQ(resource.mWakeupFst, nullptr);
    // One entry is left of the four lines: the first id of a repeated key stays, so 12 is not
    // overwritten by 13.
    EXPECT_THAT(resource.mWordsToId, ElementsAre(Pair(kWakeKey, 12)));
    // "(ke1)^(wa1)" has a text but no id in wakeup.txt; the text map keeps it all the same.
    EXPECT_THAT(resource.mWordsToText,
                UnorderedElementsAre(Pair(kWakeKey, "柯瓦柯瓦"), Pair("(ke1)^(wa1)", "柯瓦")));
    EXPECT_THAT(resource.mWordPieces,
                ElementsAre(Pair(kWakeKey, ElementsAre("(ke1)", "(wa1)", "(ke1)", "(wa1)"))));
    EXPECT_THAT(resource.mInitialCaches, ElementsAre(ElementsAre(0, 0, 0), ElementsAre(1.5F, 2)));

    // The context phrase of the graph folder biases the unit ke1.
    float score = 0;
    bool isStart = false;
    bool isEnd = false;
    // Label 1 is the id of ke1 in kUnits. Leaving state 0 shows that the phrase was found despite
    // the blanks around it in context.txt.
    EXPECT_NE(resource.mContextGraph->GetNextState(0, 1, &score, &isStart, &isEnd), 0);
    EXPECT_TRUE(isStart);

    resource.UnloadResource();
    EXPECT_EQ(resource.mSymbolTable, nullptr);
    EXPECT_TRUE(resource.mWordsToId.empty());
}

TEST_F(ConformerDecoderResourceTest, FailuresAreReported) {
    struct Case {
        const char* name;
        uint32_t searchType;
        const char* removed;
        const char* log;
    };
    // Search type 0 is the prefix search and 1 the WFST search; 2 is neither and is refused by its
    // number.
    const Case cases[] = {
        {"bad search type", 2, nullptr, "invalid beam search type, 2"},
        {"no unit table", 0, "res/condict/kws2_domainDict_24.dat", "get res path failed"},
        {"no wake-up graph", 1, nullptr, "create fst failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once. Running it again restores the file the
        // previous case removed and replaces the parameters, so no case inherits the changes of
        // another.
        SetUp();
        if (c.removed != nullptr) {
            std::remove((dir / c.removed).c_str());
        }
        params->mStreamConformerConfig.mDecoderParms.searchType = c.searchType;
        TestKit::LogCapture log;
        ConformerDecoderResource resource(configs);
        EXPECT_FALSE(resource.LoadResource(params));
        EXPECT_TRUE(log.Contains(c.log));
    }
    // The last case removed no file, so the folders are complete here and only the null parameters
    // can make the load fail.
    ConformerDecoderResource resource(configs);
    EXPECT_FALSE(resource.LoadResource(nullptr));
}

TEST_F(ConformerDecoderResourceTest, GraphWithoutStartStateIsRefused) {
    // A graph without states can be written and read back but has no start state, so GetFst has to
    // reject it after reading. The garbage file further down is not a graph at all.
    fst::StdVectorFst empty;
    empty.Write(dir / "graph/wakeup.fst");
    TestKit::LogCapture log;
    EXPECT_EQ(ConformerDecoderResource::GetFst(dir / "graph/wakeup.fst"), nullptr);
    EXPECT_TRUE(log.Contains("get fst is null"));
    dir.Write("graph/garbage.fst", "not a graph");
    EXPECT_EQ(ConformerDecoderResource::GetFst(dir / "graph/garbage.fst"), nullptr);
}

TEST_F(ConformerDecoderResourceTest, WfstRouteFallsBackToUnitTableForWords) {
    fst::StdVectorFst graph;
    // The first state added gets id 0, so SetFinal(0) marks the start state itself: the smallest
    // graph that has a start.
    graph.SetStart(graph.AddState());
    graph.SetFinal(0, fst::TropicalWeight::One());
    graph.Write(dir / "graph/wakeup.fst");
    params->mStreamConformerConfig.mDecoderParms.searchType = 1;
    ConformerDecoderResource resource(configs);
    ASSERT_TRUE(resource.LoadResource(params));
    EXPECT_NE(resource.mWakeupFst, nullptr);
    // Compares the pointers, not the contents: the fixture writes no separate word table, so both
    // members share one object.
    EXPECT_EQ(resource.mSymbolTable, resource.mUnitTable);
}

TEST_F(ConformerDecoderResourceTest, PathsSwitchToOfflineLexiconWithoutWordMaps) {
    // Losing this one map is enough to move the graph path to res/fst, even for the prefix search,
    // while the unit table stays in condict. The call succeeds although nothing was written under
    // res/fst, so a true result does not promise that the files exist.
    std::remove((dir / "graph/wakeup_addr_map.txt").c_str());
    ConformerDecoderResource resource(configs);
    ConformerResPaths paths;
    EXPECT_TRUE(resource.GetResPaths(paths, SearchType::kPrefix));
    EXPECT_EQ(paths.graph, dir / "res/fst/wakeup.fst");
    EXPECT_EQ(paths.unitTable, dir / "res/condict/kws2_domainDict_24.dat");
}

// A keyword graph ends in a model trailer, and the WFST search cannot read it; the prefix search reads no
// graph, and keeps the folder's word maps and contexts beside it.
TEST_F(ConformerDecoderResourceTest, WfstPathsSwitchToOfflineLexiconBesideAKeywordGraph) {
    struct Case {
        const char* name;
        const char* graph;  // null for none
        SearchType search;
        bool offline;
    };
    // A bracketed word such as "<ending>" does not count as a trailer. With no graph at all the
    // path still points into the graph folder, so the missing file surfaces only when the graph is
    // loaded.
    const Case cases[] = {
        {"a keyword graph, WFST search", "graph bytes\n<Version> sample-1.0\n", SearchType::kWfst, true},
        {"a keyword graph, prefix search", "graph bytes\n<Version> sample-1.0\n", SearchType::kPrefix, false},
        {"a graph without a trailer", "graph bytes <ending>", SearchType::kWfst, false},
        {"no graph", nullptr, SearchType::kWfst, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the graph left by the previous case, without which "no graph" would still find
        // one. On the first pass there is nothing to remove, and the result is ignored.
        std::remove((dir / "graph/wakeup.fst").c_str());
        if (c.graph != nullptr) {
            dir.Write("graph/wakeup.fst", c.graph);
        }
        ConformerDecoderResource resource(configs);
        ConformerResPaths paths;
        EXPECT_TRUE(resource.GetResPaths(paths, c.search));
        EXPECT_EQ(paths.graph, dir / (c.offline ? "res/fst/wakeup.fst" : "graph/wakeup.fst"));
        EXPECT_EQ(paths.wordsToText,
                  dir / (c.offline ? "res/fst/wakeup_addr_map.txt" : "graph/wakeup_addr_map.txt"));
    }
}

TEST_F(ConformerDecoderResourceTest, StringMapReadsAtMostFiftyThousandLines) {
    std::string lines;
    // Keys run from k0 to k50000, one more than the limit. Only the last is dropped, and the call
    // still returns true, so the log is the only hint that the map was cut.
    for (int i = 0; i < 50001; ++i) {
        lines += "k" + std::to_string(i) + "\tv\n";
    }
    TestKit::LogCapture log;
    std::map<std::string, std::string> map;
    EXPECT_TRUE(ConformerDecoderResource::ReadStrMap(dir.Write("map.txt", lines), "\t", map));
    EXPECT_EQ(map.size(), 50000U);
    EXPECT_EQ(map.count("k50000"), 0U);
    EXPECT_TRUE(log.Contains("str map lines exceed max"));
}

TEST_F(ConformerDecoderResourceTest, InitialCachesStopAtEmptyLineAndSkipText) {
    ConformerDecoderResource resource(configs);
    TestKit::LogCapture log;
    // "abc" holds no number and is skipped, and "4" after it is still read. The blank line ends
    // parsing, so "5" never arrives.
    resource.ParseInitialCacheBuffer(dir.Write("cache.txt", "0 0 0\nabc\n4\n\n5\n"));
    EXPECT_THAT(resource.mInitialCaches, ElementsAre(ElementsAre(0, 0, 0), ElementsAre(4)));
    EXPECT_TRUE(log.Contains("cache line is empty"));
    EXPECT_TRUE(log.Contains("line is empty"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
