// Lexicon updates of a conformer device's host folder, in every order, through the built library, in both
// searches (the prefix search reads the target words; the WFST search reads the graph too) and with the
// host's folder in both places: a folder of its own, which starts empty so that the conformer reads the
// set shipped in the resource folder's "fst/", and "fst/" itself, which starts as shipped.
//
// After each update a start works and wakes on the phrase that the update put in place; after a failed
// keyword build or conformer step, on that phrase or on the one that woke before. Nothing stays in "tmp/".
// A phrase that the conformer cannot hear fails the update, which leaves the folder byte for byte as it was,
// so the phrase before still wakes: one that its dictionaries cannot read, and one whose conformer step
// would fail where the WFST search would then read the shipped set, which lacks it.
//
// Every ordered pair of the updates that the conformer can hear is walked, and every one that it cannot
// after the default phrase and after one of the host's own. MURMEL_UPDATE_WALK_SECONDS=N samples longer
// sequences of all of them for N seconds more, from a seed printed before the first, which
// MURMEL_UPDATE_WALK_SEED repeats.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>
#include <murmel/LexiconInfo.h>

#include "kit/ConformerDevice.h"
#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;
using TestKit::TestEngine;
using TestKit::Conformer::Placement;
using TestKit::Conformer::Search;

const std::vector<TestKit::Conformer::Phrase>& kPhrases = TestKit::Conformer::WalkPhrases();
constexpr size_t kDefaultPhrase = TestKit::Conformer::kDefaultWalkPhrase;
constexpr size_t kNoPhrase = std::size_t(-1);  // of kPhrases

enum class Fault {
    kNone,
    kConformerStep,  // the conformer's dictionary is missing, so its step fails
    kKeywordBuild,
    kUnheard,  // the conformer cannot hear the phrase
};
struct Update {
    const char* text;
    size_t phrase;  // in kPhrases
    Fault fault;
    const char* logged;  // for a phrase the conformer cannot hear: what the log names
};
const Update kUpdates[] = {
    {"柯瓦柯瓦", 0, Fault::kNone, ""},
    {"柯打开柯", 1, Fault::kNone, ""},
    {"柯开打柯", 2, Fault::kNone, ""},
    {"柯打开柯", 1, Fault::kConformerStep, ""},
    {"柯打开柯", 1, Fault::kKeywordBuild, ""},
    // 灯 is read by the keyword dictionary only.
    {"柯打灯柯", kNoPhrase, Fault::kUnheard, "cannot read 灯 of"},
    {"灯打开柯", kNoPhrase, Fault::kUnheard, "cannot read 灯 of"},
    {"柯打开灯", kNoPhrase, Fault::kUnheard, "cannot read 灯 of"},
    {"hello柯打开", kNoPhrase, Fault::kUnheard, "cannot read hello of"},
    {"柯打开hello", kNoPhrase, Fault::kUnheard, "cannot read hello of"},
    // The keyword dictionary reads 瓦 alone as wa3, a unit the conformer lacks.
    {"柯打开瓦", kNoPhrase, Fault::kUnheard, "none of its keys (ke1)^(da3)^(kai1)^(wa3)"},
    // The conformer's word maps take no key of a single unit.
    {"柯", kNoPhrase, Fault::kUnheard, "none of its keys (ke1),"},
};
constexpr size_t kUpdateCount = std::size(kUpdates);
constexpr size_t kDefaultUpdate = 0;
constexpr size_t kOwnUpdate = 1;
constexpr size_t kHeardCount = 5;  // the updates before the unheard ones

std::string UpdateName(const Update& update) {
    switch (update.fault) {
        case Fault::kConformerStep:
            return std::string(update.text) + " without its conformer step";
        case Fault::kKeywordBuild:
            return std::string(update.text) + " without its keyword build";
        default:
            return update.text;
    }
}

class ConformerUpdateWalkTest : public testing::TestWithParam<std::tuple<Search, Placement>>,
                                public TestKit::Conformer::Device {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Prepare(std::get<0>(GetParam()), std::get<1>(GetParam())));
    }

    std::string Name(const std::vector<size_t>& sequence) const {
        std::string name = GetSearch() == Search::kWfst ? "wfst, " : "prefix, ";
        name += GetPlacement() == Placement::kShippedFolder ? "in fst/:" : "in a folder of its own:";
        for (size_t update : sequence) {
            name += std::string(" ") + (name.back() == ':' ? "" : "-> ") + UpdateName(kUpdates[update]);
        }
        return name;
    }

    // Without the units of the characters the conformer's step fails, and the graph there stays. Where the
    // folder holds no conformer graph, the update's keyword graph would take its name, and the WFST search
    // would turn to "fst/", whose target words are the default phrase's: so the update is refused.
    bool Refused(const Update& update) const {
        if (update.fault == Fault::kUnheard) {
            return true;
        }
        const std::string graph = LexiconPath() + "wakeup.fst";
        const bool conformerGraph =
            fs::exists(graph) && TestKit::ReadFile(graph).find("<Version>") == std::string::npos;
        return update.fault == Fault::kConformerStep && GetSearch() == Search::kWfst && !conformerGraph &&
               update.phrase != kDefaultPhrase;
    }

    // The update as the host asks for it; its conformer step fails without the units of the characters,
    // and its keyword build with a context width other than the tree's. Records what the log lacks.
    bool Apply(TestEngine& engine, const Update& update, const std::string& where, bool refused) {
        LexiconInfo info = Request(update.text);
        const std::string units = resources / "condict/kws2_domainDict_25.dat";
        if (update.fault == Fault::kConformerStep) {
            fs::rename(units, units + ".aside");
        } else if (update.fault == Fault::kKeywordBuild) {
            info.mFstParamInt1 = 2;
        }
        const TestKit::LogCapture log;
        const bool updated = engine->UpdateLexiconSync(info);
        if (update.fault == Fault::kConformerStep) {
            fs::rename(units + ".aside", units);
        }
        if (refused && update.fault == Fault::kConformerStep &&
            !log.Contains("the WFST search would read the ")) {
            Found(where + ": the log does not say that the WFST search would read \"fst/\"");
        }
        if (update.phrase != kDefaultPhrase && !refused &&
            log.Contains("make conformer fst failed") != (update.fault == Fault::kConformerStep)) {
            Found(where + ": \"make conformer fst failed\" is " +
                  (update.fault == Fault::kConformerStep ? "not " : "") + "logged");
        }
        if (update.fault == Fault::kUnheard && !log.Contains(update.logged)) {
            Found(where + ": the log does not name " + update.logged);
        }
        return updated;
    }

    // The phrases that woke, each with its own text, each once. Empty, with the fault recorded, when a
    // start fails. A start reads only what is on disk, so folders that hold what they held before wake as
    // they did then: the host's, and "fst/", to which the conformer may turn.
    std::vector<size_t> Woken(TestEngine& engine, const std::string& where) {
        const std::pair<Tree, Tree> folders(LexiconTree(), TestKit::FolderTree(resources / "fst"));
        auto heard = mHeard.find(folders);
        if (heard == mHeard.end()) {
            heard = mHeard.emplace(folders, Device::Woken(engine, kPhrases)).first;
        }
        TestKit::Conformer::Wakes wakes = heard->second;
        for (const std::string& other : wakes.others) {
            Found(where + ": " + other);
        }
        if (!wakes.started) {
            Found(where + ": the start fails");
            return {};
        }
        wakes.woken.erase(std::unique(wakes.woken.begin(), wakes.woken.end()), wakes.woken.end());
        return wakes.woken;
    }

    // Runs the updates in order on the host's folder as shipped. A start reads the folder afresh, so one
    // engine serves every sequence.
    void Run(TestEngine& engine, const std::vector<size_t>& sequence) {
        RestoreLexicon();
        const std::string tmp = LexiconPath() + "tmp";
        size_t before = kDefaultPhrase;
        for (size_t i = 0; i < sequence.size(); ++i) {
            const Update& update = kUpdates[sequence[i]];
            const std::string where = Name(sequence) + ", after update " + std::to_string(i + 1);
            const bool refused = Refused(update);
            const bool expected = update.fault != Fault::kKeywordBuild && !refused;
            const Tree old = LexiconTree();
            if (Apply(engine, update, where, refused) != expected) {
                Found(where + ": the update reports " + (expected ? "failure" : "success"));
            }
            if (refused && LexiconTree() != old) {
                Found(where + ": the folder changed");
            }
            if (fs::exists(tmp) && !TestKit::FolderTree(tmp).empty()) {
                Found(where + ": files stay in tmp/");
            }
            const std::vector<size_t> woken = Woken(engine, where);
            const bool allowed = woken.size() == 1 && (woken[0] == update.phrase ||
                                                       (update.fault != Fault::kNone && woken[0] == before));
            if (!allowed && !mStartFailed) {
                std::string heard;
                for (size_t p : woken) {
                    heard += " " + kPhrases[p].text;
                }
                const std::string put = update.phrase == kNoPhrase ? "" : kPhrases[update.phrase].text;
                const std::string kept = update.fault != Fault::kNone ? kPhrases[before].text : "";
                Found(where + ": woken by" + (heard.empty() ? " nothing" : heard) + ", not " + put +
                      (!put.empty() && !kept.empty() ? " or " : "") + kept);
            }
            mStartFailed = false;
            if (woken.size() == 1) {
                before = woken[0];
            } else if (update.phrase != kNoPhrase) {
                before = update.phrase;
            }
            ++mStates;
        }
    }

    void Found(const std::string& fault) {
        mStartFailed = mStartFailed || fault.find("the start fails") != std::string::npos;
        mFaults.push_back(fault);
    }

    void Report() const {
        std::printf("%zu states after an update, %zu of them started, %zu faults\n", mStates, mHeard.size(),
                    mFaults.size());
        for (const std::string& fault : mFaults) {
            ADD_FAILURE() << fault;
        }
    }

    std::map<std::pair<Tree, Tree>, TestKit::Conformer::Wakes>
        mHeard;  // what a start of these folders woke on
    std::vector<std::string> mFaults;
    bool mStartFailed = false;
    size_t mStates = 0;
};

TEST_P(ConformerUpdateWalkTest, EveryPairOfUpdatesLeavesAFolderThatStartsAndWakes) {
    TestEngine engine(HostRequest());
    EXPECT_THAT(Woken(engine, "as shipped"), testing::ElementsAre(kDefaultPhrase));
    for (size_t first = 0; first < kHeardCount; ++first) {
        for (size_t second = 0; second < kHeardCount; ++second) {
            Run(engine, {first, second});
        }
    }
    for (size_t unheard = kHeardCount; unheard < kUpdateCount; ++unheard) {
        for (size_t first : {kDefaultUpdate, kOwnUpdate}) {
            Run(engine, {first, unheard});
        }
    }
    const char* seconds = std::getenv("MURMEL_UPDATE_WALK_SECONDS");
    if (seconds != nullptr) {
        const char* given = std::getenv("MURMEL_UPDATE_WALK_SEED");
        const auto seed = given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                                           : std::random_device()();
        std::printf("sampled sequences from seed %u\n", seed);
        std::fflush(stdout);
        std::mt19937 random(seed);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atol(seconds));
        while (std::chrono::steady_clock::now() < end) {
            std::vector<size_t> sequence(std::uniform_int_distribution<size_t>(3, 8)(random));
            for (size_t& update : sequence) {
                update = std::uniform_int_distribution<size_t>(0, kUpdateCount - 1)(random);
            }
            Run(engine, sequence);
        }
    }
    Report();
}

INSTANTIATE_TEST_SUITE_P(, ConformerUpdateWalkTest,
                         testing::Combine(testing::Values(Search::kPrefix, Search::kWfst),
                                          testing::Values(Placement::kOwnFolder, Placement::kShippedFolder)),
                         [](const testing::TestParamInfo<std::tuple<Search, Placement>>& param) {
                             return std::string(std::get<0>(param.param) == Search::kWfst ? "Wfst"
                                                                                          : "Prefix") +
                                    (std::get<1>(param.param) == Placement::kShippedFolder ? "InShippedFolder"
                                                                                           : "InOwnFolder");
                         });

// The conformer's step takes a bounded number of readings: beside a dictionary that reads 柯 four ways, ten
// of them give more than a million units, so that phrase would never wake.
class ConformerReadingsTest : public testing::Test, public TestKit::Conformer::Device {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Prepare(Search::kPrefix, Placement::kOwnFolder)); }
};

TEST_F(ConformerReadingsTest, APhraseWithTooManyReadingsIsRefusedAndChangesNothing) {
    TestEngine engine(HostRequest());
    LexiconInfo own = Request("柯打开柯");
    ASSERT_TRUE(engine->UpdateLexiconSync(own));
    resources.Write("condict/kws2_domainDict_25.dat",
                    "打\tda3\n开\tkai1\n柯\tke1\n柯\tke2\n柯\tke3\n柯\tke4\n瓦\twa1\n");
    const Tree before = LexiconTree();
    LexiconInfo countless = Request("柯柯柯柯柯柯柯柯柯柯");
    const TestKit::LogCapture log;
    EXPECT_FALSE(engine->UpdateLexiconSync(countless));
    EXPECT_TRUE(log.Contains("too many readings for the conformer"));
    EXPECT_EQ(LexiconTree(), before);
}

// An update of an earlier version that died with the conformer's graph kept aside in "tmp/" left a keyword
// graph in its place. The next update puts the kept graph back before anything else, so it is judged by the
// graph that the WFST search will read then.
class KeptConformerGraphTest : public testing::Test, public TestKit::Conformer::Device {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Prepare(Search::kWfst, Placement::kShippedFolder)); }
};

TEST_F(KeptConformerGraphTest, ADefaultPhraseUpdateIsJudgedByTheGraphThatItPutsBack) {
    TestEngine engine(HostRequest());
    LexiconInfo keywords = Request("柯瓦柯瓦");
    keywords.mScene = SCENARIO_KWS_NORMAL;
    keywords.mLexiconPath = resources / "kws/";
    ASSERT_TRUE(engine->UpdateLexiconSync(keywords));
    const std::string graph = LexiconPath() + "wakeup.fst";
    fs::create_directory(LexiconPath() + "tmp");
    fs::rename(graph, LexiconPath() + "tmp/kept_wakeup.fst");
    fs::copy_file(resources / "kws/wakeup.fst", graph);

    LexiconInfo info = Request("柯瓦柯瓦");
    EXPECT_TRUE(engine->UpdateLexiconSync(info));
    EXPECT_FALSE(fs::exists(LexiconPath() + "tmp/kept_wakeup.fst"));
    const TestKit::Conformer::Wakes wakes = Device::Woken(engine, kPhrases);
    EXPECT_TRUE(wakes.started);
    EXPECT_THAT(wakes.woken, testing::ElementsAre(kDefaultPhrase));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
