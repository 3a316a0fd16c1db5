// Lexicon updates of a conformer scenario's own folder, in every order, through the built library, in both
// searches: the prefix search, which reads the target words, and the WFST search, which reads the graph
// too. After each update a start works and wakes on the phrase that the update put in place; after a
// failed keyword build or conformer step, on that phrase or on the one that woke before. Nothing stays in
// "tmp/". The folder starts as shipped: empty, so that the conformer reads the set shipped in the
// resource folder's "fst/".
//
// Every ordered pair of updates is walked. MURMEL_UPDATE_WALK_SECONDS=N samples longer sequences for N
// seconds more, from a seed printed before the first, which MURMEL_UPDATE_WALK_SEED repeats.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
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
using TestKit::Audio;
using TestKit::TestEngine;
using TestKit::Conformer::Search;
using TestKit::Conformer::Units;

const std::vector<TestKit::Conformer::Phrase> kPhrases = {
    // The default phrase first, which builds no conformer graph.
    {"柯瓦柯瓦", Units({1, 2, 1, 2})},
    {"柯打开柯", Units({1, 3, 4, 1})},
    {"柯开打柯", Units({1, 4, 3, 1})},
};
constexpr size_t kDefaultPhrase = 0;

enum class Fault { kNone, kConformerStep, kKeywordBuild };
struct Update {
    const char* name;
    size_t phrase;
    Fault fault;
};
const Update kUpdates[] = {
    {"default", 0, Fault::kNone},
    {"柯打开柯", 1, Fault::kNone},
    {"柯开打柯", 2, Fault::kNone},
    {"柯打开柯 without its conformer step", 1, Fault::kConformerStep},
    {"柯打开柯 without its keyword build", 1, Fault::kKeywordBuild},
};
constexpr size_t kUpdateCount = std::size(kUpdates);

class ConformerUpdateWalkTest : public testing::TestWithParam<Search>, public TestKit::Conformer::Device {
protected:
    void SetUp() override { Prepare(GetParam(), TestKit::Conformer::Placement::kOwnFolder); }

    std::string Name(const std::vector<size_t>& sequence) const {
        std::string name = GetParam() == Search::kWfst ? "wfst:" : "prefix:";
        for (size_t update : sequence) {
            name += std::string(" ") + (name.back() == ':' ? "" : "-> ") + kUpdates[update].name;
        }
        return name;
    }

    // The update as the host asks for it; its conformer step fails without the units of the characters,
    // and its keyword build with a context width other than the tree's.
    bool Apply(TestEngine& engine, const Update& update) const {
        LexiconInfo info = Request(kPhrases[update.phrase].text);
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
        if (update.phrase != kDefaultPhrase) {
            EXPECT_EQ(log.Contains("make conformer fst failed"), update.fault == Fault::kConformerStep);
        }
        return updated;
    }

    // The phrases that woke, each with its own text, each once. Empty, with the fault recorded, when a
    // start fails.
    std::vector<size_t> Woken(TestEngine& engine, const std::string& where) {
        TestKit::Conformer::Wakes wakes = Device::Woken(engine, kPhrases);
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

    // Runs the updates in order on a lexicon folder as shipped. A start reads the folder afresh, so one
    // engine serves every sequence.
    void Run(TestEngine& engine, const std::vector<size_t>& sequence) {
        const std::string folder = LexiconPath();
        RestoreLexicon();
        size_t before = kDefaultPhrase;
        for (size_t i = 0; i < sequence.size(); ++i) {
            const Update& update = kUpdates[sequence[i]];
            const std::string where = Name(sequence) + ", after update " + std::to_string(i + 1);
            const bool expected = update.fault != Fault::kKeywordBuild;
            if (Apply(engine, update) != expected) {
                Found(where + ": the update reports " + (expected ? "failure" : "success"));
            }
            const std::string tmp = folder + "tmp";
            if (fs::exists(tmp) && !TestKit::FolderTree(tmp).empty()) {
                Found(where + ": files stay in tmp/");
            }
            const std::vector<size_t> woken = Woken(engine, where);
            const bool allowed = woken.size() == 1 && (woken[0] == update.phrase ||
                                                       (update.fault != Fault::kNone && woken[0] == before));
            if (!allowed && !mStartFailed) {
                std::string heard;
                for (size_t p : woken) {
                    heard += std::string(" ") + kPhrases[p].text;
                }
                Found(where + ": woken by" + (heard.empty() ? " nothing" : heard) + ", not " +
                      kPhrases[update.phrase].text +
                      (update.fault != Fault::kNone ? " or " + std::string(kPhrases[before].text) : ""));
            }
            mStartFailed = false;
            before = woken.size() == 1 ? woken[0] : update.phrase;
            ++mStates;
        }
    }

    void Found(const std::string& fault) {
        mStartFailed = mStartFailed || fault.find("the start fails") != std::string::npos;
        mFaults.push_back(fault);
    }

    void Report() const {
        std::printf("%zu states after an update, %zu faults\n", mStates, mFaults.size());
        for (const std::string& fault : mFaults) {
            ADD_FAILURE() << fault;
        }
    }

    std::vector<std::string> mFaults;
    bool mStartFailed = false;
    size_t mStates = 0;
};

TEST_P(ConformerUpdateWalkTest, EveryPairOfUpdatesLeavesAFolderThatStartsAndWakes) {
    TestEngine engine(HostRequest());
    EXPECT_THAT(Woken(engine, "as shipped"), testing::ElementsAre(kDefaultPhrase));
    for (size_t first = 0; first < kUpdateCount; ++first) {
        for (size_t second = 0; second < kUpdateCount; ++second) {
            Run(engine, {first, second});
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

INSTANTIATE_TEST_SUITE_P(, ConformerUpdateWalkTest, testing::Values(Search::kPrefix, Search::kWfst),
                         [](const testing::TestParamInfo<Search>& param) {
                             return param.param == Search::kWfst ? std::string("Wfst")
                                                                 : std::string("Prefix");
                         });

}  // namespace
}  // namespace AudioEngine::Speech::Asr
