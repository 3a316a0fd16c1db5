// Keyword group 0 writes its graph as "wakeup.fst", and the conformer decoder reads its own graph under
// that name beside its "words.txt" and "context.txt": an instruction-mode update of group 0 into a folder
// that is the conformer's writes both sets into it. Whatever the conformer's step of such an update does, the
// conformer's three files stay one set.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

constexpr char kWakeWord[] = "柯瓦";
constexpr char kDefaultWakeWord[] = "柯瓦柯瓦";  // builds no conformer graph
// Phrases that the conformer hears with the fixture's dictionaries: ke1 wa3, wa3 ke1.
constexpr char kHeard[] = "柯瓦";
constexpr char kAlsoHeard[] = "瓦柯";
const std::vector<std::string> kConformerFiles = {"wakeup.fst", "words.txt", "context.txt"};
// Group 0 but its graph, which is the conformer's when the conformer's step succeeded.
const std::vector<std::string> kKeywordFiles = {"wakeup.txt", "wakeup.cfg", "wakeup.w2p",
                                                "wakeup_addr_map.txt"};

bool HasModelTrailer(const std::string& bytes) {
    const size_t tag = bytes.rfind('<');
    return tag != std::string::npos && bytes.compare(tag, 9, "<Version>") == 0;
}

class SharedGraphNameTest : public testing::Test {
protected:
    void SetUp() override { mResources.WriteConformerDictionaries(); }

    // A context width other than the tree's, 3, fails the keyword build. Scenario 405, whose composite runs
    // the conformer here, writes group 0's names into a folder that is the conformer's.
    bool Update(const std::vector<std::string>& phrases, const std::string& wakeWord, int contextWidth = 3,
                int scene = SCENARIO_KWS_CDC) {
        LexiconInfo info = TestKit::SamplePhraseRequest(mResources.Path(), phrases, scene);
        info.mWakeupWord = wakeWord;
        info.mFstParamInt1 = contextWidth;
        return mEngine->UpdateLexiconSync(info);
    }

    // "kewa" reads as the wake phrase's first reading does, so that the conformer's graph cannot be
    // determinized.
    void BreakConformerComposition() const {
        mResources.Write("condict/kws2_domainDict_28.dat", "ke1 1\nwa1 2\nwa3 3\nkewa 4\tke1 wa1\n");
        mResources.Write("condict/kws2_domainDict_27.dat", "\\data\\\n-99 <s>\n-1 ke1\n-1 kewa\n");
    }

    Files Some(const std::vector<std::string>& names) const {
        Files files;
        for (const std::string& name : names) {
            if (fs::exists(Graph(name))) {
                files[name] = TestKit::ReadFile(Graph(name));
            }
        }
        return files;
    }

    std::string Graph(const std::string& name) const { return mResources / ("fst/" + name); }

    // True if a keyword start of the folder started.
    bool Starts() {
        mEngine->StartRecognize(R"({"scenario_type": 401})");
        const TestKit::Event event =
            mEngine.Events().Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR});
        mEngine->CancelRecognize();
        mEngine.Drain();
        return event.type == ENGINE_EVENT_RECOGNITION_STARTED;
    }

    TestKit::TestResources mResources;
    TestKit::TestEngine mEngine{mResources.InitRequest(SCENARIO_KWS_NORMAL)};
};

// The update reports the keyword build's result, and its keyword set is in place: beside the conformer's own
// graph without its graph, which replaces a keyword graph that an earlier update left under the name. No
// draft and no journal outlive the update.
TEST_F(SharedGraphNameTest, AFailedConformerStepLeavesTheConformerFilesOfTheUpdateBefore) {
    struct Case {
        const char* name;
        const char* firstWakeWord;
        bool conformerGraphInPlace;
        bool keywordBuildFails;  // and moves nothing
    };
    const Case cases[] = {
        {"the conformer's graph in place", kWakeWord, true, false},
        {"a keyword graph in place", kDefaultWakeWord, false, false},
        {"a keyword build that fails", kWakeWord, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The keyword graph as shipped: a default phrase's update leaves the conformer graph of a case
        // before in place.
        TestKit::WriteFile(Graph("wakeup.fst"), TestKit::ReadFile(TestKit::SamplePath("graph/wakeup.fst")));
        ASSERT_TRUE(Update({kHeard}, c.firstWakeWord));
        const Files conformer = Some(kConformerFiles);
        const Files keywords = Some(kKeywordFiles);
        ASSERT_EQ(keywords.size(), kKeywordFiles.size());
        ASSERT_EQ(HasModelTrailer(conformer.at("wakeup.fst")), !c.conformerGraphInPlace);

        BreakConformerComposition();
        const TestKit::LogCapture log;
        EXPECT_EQ(Update({kHeard, kAlsoHeard}, kWakeWord, c.keywordBuildFails ? 2 : 3), !c.keywordBuildFails);
        EXPECT_TRUE(log.Contains("compose failed: The graph cannot be determinized"));
        EXPECT_EQ(Some(kKeywordFiles) == keywords, c.keywordBuildFails);
        if (c.conformerGraphInPlace) {
            EXPECT_TRUE(Some(kConformerFiles) == conformer);
        } else {
            const std::string graph = TestKit::ReadFile(Graph("wakeup.fst"));
            EXPECT_TRUE(HasModelTrailer(graph));
            EXPECT_NE(graph, conformer.at("wakeup.fst"));
        }
        EXPECT_FALSE(fs::exists(Graph("tmp")));
    }
}

// An update of an earlier version, killed after it kept the conformer's graph, left it in "tmp", with a
// journal when it died while it put the graph back. The next start finishes that journal. The next update
// puts a kept graph back that a keyword graph had replaced, and removes one that it had not.
TEST_F(SharedGraphNameTest, WhatAKilledUpdateKeptIsPutBackOrRemoved) {
    ASSERT_TRUE(Update({kHeard}, kWakeWord));
    const Files conformer = Some(kConformerFiles);
    const std::string keywordGraph = TestKit::ReadFile(TestKit::SamplePath("graph/wakeup.fst"));
    const std::string journal =
        std::string("forward") + '\0' + "kept_wakeup.fst" + '\0' + "wakeup.fst" + '\0';

    TestKit::WriteFile(Graph("tmp/kept_wakeup.fst"), conformer.at("wakeup.fst"));
    TestKit::WriteFile(Graph("wakeup.fst"), keywordGraph);
    TestKit::WriteFile(Graph("tmp/moves"), journal);
    Starts();
    EXPECT_TRUE(Some(kConformerFiles) == conformer);
    EXPECT_FALSE(fs::exists(Graph("tmp/moves")));
    EXPECT_FALSE(fs::exists(Graph("tmp/kept_wakeup.fst")));

    TestKit::WriteFile(Graph("tmp/kept_wakeup.fst"), keywordGraph);
    EXPECT_TRUE(Update({kHeard}, kDefaultWakeWord));
    EXPECT_FALSE(fs::exists(Graph("tmp")));

    // As an update leaves it that died in its conformer's step; this update's own step fails.
    ASSERT_TRUE(Update({kHeard}, kWakeWord));
    TestKit::WriteFile(Graph("tmp/kept_wakeup.fst"), conformer.at("wakeup.fst"));
    TestKit::WriteFile(Graph("wakeup.fst"), keywordGraph);
    BreakConformerComposition();
    EXPECT_TRUE(Update({kHeard}, kWakeWord));
    EXPECT_TRUE(Some(kConformerFiles) == conformer);
    EXPECT_FALSE(fs::exists(Graph("tmp")));
}

// A journal that is refused is set aside only by the moves of a whole graph set. The put-back of a kept
// conformer graph is a single file: it does not run beside such a journal, and leaves the kept graph, while
// the update goes on. An update whose keyword build then fails leaves the journal, and the starts go on
// failing, saying why.
TEST_F(SharedGraphNameTest, OnlyAWholeGraphSetSetsARefusedJournalAside) {
    ASSERT_TRUE(Update({kHeard}, kWakeWord));
    const Files conformer = Some(kConformerFiles);
    const std::string keywordGraph = TestKit::ReadFile(TestKit::SamplePath("graph/wakeup.fst"));
    const std::string refused =
        std::string("forward") + '\0' + "HCLG.fst" + '\0' + "../../condict/tree" + '\0';
    TestKit::WriteFile(Graph("tmp/kept_wakeup.fst"), conformer.at("wakeup.fst"));
    TestKit::WriteFile(Graph("wakeup.fst"), keywordGraph);
    TestKit::WriteFile(Graph("tmp/HCLG.fst"), "not a graph");
    TestKit::WriteFile(Graph("tmp/moves"), refused);

    EXPECT_FALSE(Update({kHeard}, kDefaultWakeWord, 2));
    EXPECT_EQ(TestKit::ReadFile(Graph("tmp/moves")), refused);
    EXPECT_FALSE(fs::exists(Graph("tmp/moves.refused")));
    EXPECT_EQ(TestKit::ReadFile(Graph("tmp/kept_wakeup.fst")), conformer.at("wakeup.fst"));
    EXPECT_EQ(TestKit::ReadFile(Graph("wakeup.fst")), keywordGraph);
    {
        const TestKit::LogCapture log;
        EXPECT_FALSE(Starts());
        EXPECT_TRUE(log.Contains("graph set cannot be read: a refused move journal is in its folder"));
    }

    EXPECT_TRUE(Update({kHeard}, kWakeWord));
    EXPECT_EQ(TestKit::ReadFile(Graph("tmp/moves.refused")), refused);
    EXPECT_FALSE(fs::exists(Graph("tmp/moves")));
    EXPECT_TRUE(Some(kConformerFiles) == conformer);
}

// A group-0 keyword update of a folder that holds no conformer graph leaves its own keyword graph, with its
// model trailer, whatever its wake phrase, and the keyword start reads it. The conformer's graph carries no
// trailer, so the keyword decoder refuses a folder that holds one: a conformer's folder and a group-0
// keyword scenario's need folders of their own.
TEST_F(SharedGraphNameTest, AGroupZeroKeywordUpdateLeavesItsGraphAndAConformerGraphFailsItsStart) {
    for (const char* wakeWord : {"", kWakeWord, kDefaultWakeWord, "打开客厅灯"}) {
        SCOPED_TRACE(std::string("wake phrase \"") + wakeWord + "\"");
        ASSERT_TRUE(Update({"声音小一点"}, wakeWord, 3, SCENARIO_KWS_NORMAL));
        const std::string graph = TestKit::ReadFile(Graph("wakeup.fst"));
        EXPECT_TRUE(HasModelTrailer(graph));
        EXPECT_EQ(Some(kKeywordFiles).size(), kKeywordFiles.size());
        EXPECT_TRUE(Starts());
    }
    ASSERT_TRUE(Update({kHeard}, kWakeWord));
    ASSERT_FALSE(HasModelTrailer(TestKit::ReadFile(Graph("wakeup.fst"))));
    const TestKit::LogCapture log;
    EXPECT_FALSE(Starts());
    EXPECT_TRUE(log.Contains("loadResource_check_model_version not matched"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
