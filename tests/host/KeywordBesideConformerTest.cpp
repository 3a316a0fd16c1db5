// A keyword scenario's lexicon folder on a conformer device, which holds no conformer graph: "kws/", a
// folder of its own beside the conformer's "fst/", or "fst/" holding a keyword graph. Whatever its
// wake-phrase field, an update of a keyword scenario there is the keyword set's alone: it is never refused
// for the conformer's sake, writes no conformer graph, over the keyword graph or beside it, and a start of
// 401 then works. Every ordered pair of the wake-phrase fields is walked, the second from scenario 401, from
// enrolment (7), which writes group 0's names too, or from the driving scenario (402), whose names are its
// own, each followed by an update of 401 with the default phrase.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>
#include <murmel/LexiconInfo.h>

#include "kit/ConformerDevice.h"
#include "kit/ConformerStandIn.h"
#include "kit/Files.h"
#include "kit/TestEngine.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// "" is LexiconInfo's default; 柯打开柯 is one the conformer reads; 打开客厅灯 and hello it cannot.
const char* const kWakeWords[] = {"", "柯打开柯", "柯瓦柯瓦", "打开客厅灯", "hello"};
constexpr char kDefaultWakeWord[] = "柯瓦柯瓦";

bool HasModelTrailer(const std::string& bytes) {
    const size_t tag = bytes.rfind('<');
    return tag != std::string::npos && bytes.compare(tag, 9, "<Version>") == 0;
}

enum class Folder { kOwn, kShipped };

class KeywordBesideConformerTest : public testing::TestWithParam<Folder>, public TestKit::Conformer::StandIn {
protected:
    void SetUp() override {
        TestKit::Conformer::AddDictionaries(resources);
        if (GetParam() == Folder::kOwn) {
            ASSERT_TRUE(ShipConformerGraph());
        }
        mFolder = GetParam() == Folder::kOwn ? "kws/" : "fst/";
        fs::create_directories(resources / mFolder);
        mPrepared = TestKit::FolderTree(resources / mFolder);
    }

    struct Step {
        int scene;
        std::string wakeWord;
    };

    bool Update(TestKit::TestEngine& engine, const Step& step) const {
        LexiconInfo info =
            TestKit::SamplePhraseRequest(resources.Path(), {"声音小一点"}, step.scene, mFolder);
        info.mWakeupWord = step.wakeWord;
        return engine->UpdateLexiconSync(info);
    }

    // True if a keyword start of the folder started; once for each state of it.
    bool Starts(TestKit::TestEngine& engine) {
        const Tree tree = TestKit::FolderTree(resources / mFolder);
        const auto known = mStarted.find(tree);
        if (known != mStarted.end()) {
            return known->second;
        }
        engine->StartRecognize(R"({"scenario_type": 401})");
        const TestKit::Event event =
            engine.Events().Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR});
        engine->CancelRecognize();
        engine.Drain();
        return mStarted[tree] = event.type == ENGINE_EVENT_RECOGNITION_STARTED;
    }

    void Run(TestKit::TestEngine& engine, const std::vector<Step>& sequence) {
        TestKit::Conformer::RestoreFolder(resources / mFolder, mPrepared);
        std::string where = GetParam() == Folder::kOwn ? "in kws/:" : "in fst/ holding a keyword graph:";
        for (const Step& step : sequence) {
            where += std::string(where.back() == ':' ? " " : " -> ") + std::to_string(step.scene) + " \"" +
                     step.wakeWord + "\"";
            ++mStates;
            const bool updated = Update(engine, step);
            if (!updated) {
                Found("the update is refused", where);
            }
            const std::string graph = resources / (mFolder + "wakeup.fst");
            if (fs::exists(graph) ? !HasModelTrailer(TestKit::ReadFile(graph)) : updated) {
                Found(fs::exists(graph) ? "a conformer graph in its place" : "no graph", where);
            }
            if (fs::exists(resources / (mFolder + "tmp")) &&
                !TestKit::FolderTree(resources / (mFolder + "tmp")).empty()) {
                Found("files stay in tmp/", where);
            }
            if (!Starts(engine)) {
                Found("the start fails", where);
            }
        }
    }

    void Found(const std::string& kind, const std::string& where) {
        ++mKinds[kind];
        mFaults.push_back(where + ": " + kind);
    }

    std::string mFolder;  // below the resources, with its final "/"
    Tree mPrepared;
    std::map<Tree, bool> mStarted;
    std::map<std::string, size_t> mKinds;
    std::vector<std::string> mFaults;
    size_t mStates = 0;
};

TEST_P(KeywordBesideConformerTest, EveryWakePhraseFieldUpdatesTheKeywordSetAndStarts) {
    TestKit::TestEngine engine([this] {
        Json::Value request = resources.InitRequest(SCENARIO_KWS_NORMAL);
        request["lexicon_path"] = resources / mFolder;
        return request;
    }());
    for (const char* first : kWakeWords) {
        for (const char* second : kWakeWords) {
            Run(engine, {{SCENARIO_KWS_NORMAL, first},
                         {SCENARIO_KWS_NORMAL, second},
                         {SCENARIO_KWS_NORMAL, kDefaultWakeWord}});
        }
    }
    for (const int scene : {SCENARIO_KWS_ENROLL, SCENARIO_KWS_DRV}) {
        for (const char* second : kWakeWords) {
            Run(engine,
                {{SCENARIO_KWS_NORMAL, ""}, {scene, second}, {SCENARIO_KWS_NORMAL, kDefaultWakeWord}});
        }
    }
    std::printf("%zu states after an update, %zu folder states started, %zu faults\n", mStates,
                mStarted.size(), mFaults.size());
    for (const auto& [kind, count] : mKinds) {
        std::printf("  %zu: %s\n", count, kind.c_str());
    }
    for (const std::string& fault : mFaults) {
        ADD_FAILURE() << fault;
    }
}

// The driving scenario's set has names of its own, so its update could leave a conformer graph under group
// 0's name where there is none yet; it leaves none, and the folder stays a keyword scenario's.
TEST_P(KeywordBesideConformerTest, ADrivingUpdateLeavesNoConformerGraphForGroupZero) {
    TestKit::TestEngine engine([this] {
        Json::Value request = resources.InitRequest(SCENARIO_KWS_NORMAL);
        request["lexicon_path"] = resources / mFolder;
        return request;
    }());
    const std::string graph = resources / (mFolder + "wakeup.fst");
    for (const char* wakeWord : kWakeWords) {
        SCOPED_TRACE(std::string("\"") + wakeWord + "\"");
        TestKit::Conformer::RestoreFolder(resources / mFolder, mPrepared);
        const bool hadGraph = fs::exists(graph);
        EXPECT_TRUE(Update(engine, {SCENARIO_KWS_DRV, wakeWord}));
        EXPECT_EQ(fs::exists(graph), hadGraph);
        EXPECT_TRUE(Update(engine, {SCENARIO_KWS_NORMAL, wakeWord}));
        EXPECT_TRUE(HasModelTrailer(TestKit::ReadFile(graph)));
        EXPECT_TRUE(Starts(engine));
    }
}

INSTANTIATE_TEST_SUITE_P(, KeywordBesideConformerTest, testing::Values(Folder::kOwn, Folder::kShipped),
                         [](const testing::TestParamInfo<Folder>& param) {
                             return std::string(param.param == Folder::kOwn ? "InOwnFolder"
                                                                            : "InFstHoldingAKeywordGraph");
                         });

}  // namespace
}  // namespace AudioEngine::Speech::Asr
