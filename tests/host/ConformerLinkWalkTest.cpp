// Lexicon updates of a conformer device whose host folder reaches the conformer's graph through links: the
// host's "fst/wakeup.fst", or its whole conformer set, links to a set kept in "shipped/"; or a folder of its
// own has a wakeup.fst that links to "fst/wakeup.fst". Through the built library, in both searches.
//
// After every update of every ordered pair a start works and wakes on the update's phrase or, after a failed
// keyword build or conformer step, on the phrase before; never on a third. An update may replace a link with
// a file of its own, but never writes through it: what the links lead to stays byte for byte as it was.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>
#include <murmel/LexiconInfo.h>

#include "kit/ConformerDevice.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;
using TestKit::TestEngine;
using TestKit::Conformer::Placement;
using TestKit::Conformer::Search;

// The phrases are handled by their index here: Update::phrase, the woken lists and Run's "before"
// all count in this list.
const std::vector<TestKit::Conformer::Phrase>& kPhrases = TestKit::Conformer::WalkPhrases();
constexpr size_t kDefaultPhrase = TestKit::Conformer::kDefaultWalkPhrase;
// The graph has to stay first: SetUp links only the first name unless the whole set is to be
// linked.
const char* const kConformerFiles[] = {"wakeup.fst", "words.txt", "context.txt"};

// The values serve as indices into kLinkNames and into the texts in Name, so a new or moved
// enumerator needs the same change in both.
enum class Links {
    kGraph,      // fst/wakeup.fst -> shipped/wakeup.fst
    kSet,        // fst/wakeup.fst, words.txt and context.txt -> the same in shipped/
    kOwnFolder,  // lexicon/wakeup.fst -> fst/wakeup.fst
};

const char* const kLinkNames[] = {"GraphLinked", "SetLinked", "OwnFolderLinked"};

// The two faults differ in what the update should report: without its conformer step it still
// succeeds, without its keyword build it fails.
enum class Fault { kNone, kConformerStep, kKeywordBuild };
struct Update {
    size_t phrase;  // in kPhrases
    Fault fault;
};
// Both faulty updates ask for phrase 1, so what they may leave waking depends on the update
// before: after {2, kNone} a start may wake on 1 or 2, after {1, kNone} only on 1.
const Update kUpdates[] = {
    {0, Fault::kNone},          {1, Fault::kNone},         {2, Fault::kNone},
    {1, Fault::kConformerStep}, {1, Fault::kKeywordBuild},
};

std::string UpdateName(const Update& update) {
    const std::string text = kPhrases[update.phrase].text;
    switch (update.fault) {
        case Fault::kConformerStep:
            return text + " without its conformer step";
        case Fault::kKeywordBuild:
            return text + " without its keyword build";
        default:
            return text;
    }
}

class ConformerLinkWalkTest : public testing::TestWithParam<std::tuple<Search, Links>>,
                              public TestKit::Conformer::Device {
protected:
    void SetUp() override {
        const Links links = std::get<1>(GetParam());
        // A fatal failure inside Prepare returns only from Prepare; the macro makes SetUp stop as
        // well, before it touches a folder that was not set up.
        ASSERT_NO_FATAL_FAILURE(Prepare(std::get<0>(GetParam()), links == Links::kOwnFolder
                                                                     ? Placement::kOwnFolder
                                                                     : Placement::kShippedFolder));
        mTarget = links == Links::kOwnFolder ? resources / "fst/" : resources / "shipped/";
        const size_t linked = links == Links::kSet ? std::size(kConformerFiles) : 1;
        for (size_t i = 0; i < linked; ++i) {
            const std::string name = kConformerFiles[i];
            if (links != Links::kOwnFolder) {
                // The order matters: the file is copied while it can still be read under its old
                // name, and removed before the link is made, since create_symlink throws where the
                // name is taken. With a folder of its own there is nothing to move, as "fst/"
                // already holds the graph.
                TestKit::WriteFile(mTarget + name, TestKit::ReadFile(LexiconPath() + name));
                fs::remove(LexiconPath() + name);
            }
            fs::create_symlink(mTarget + name, LexiconPath() + name);
        }
        // Taken once the links stand, so that Run brings the links back and not the plain files
        // that were there before.
        mLinked = LexiconTree();
        mTargetTree = TestKit::FolderTree(mTarget);
    }

    std::string Name(const std::vector<size_t>& sequence) const {
        static const char* const kLinks[] = {"fst/wakeup.fst a link", "fst/'s conformer set links",
                                             "a folder of its own linking to fst/wakeup.fst"};
        std::string name = std::string(GetSearch() == Search::kWfst ? "wfst, " : "prefix, ") +
                           kLinks[static_cast<int>(std::get<1>(GetParam()))] + ":";
        for (size_t update : sequence) {
            // A name that still ends in ":" has no update yet, so the first one follows without an
            // arrow: "...: A -> B without its keyword build".
            name += std::string(" ") + (name.back() == ':' ? "" : "-> ") + UpdateName(kUpdates[update]);
        }
        return name;
    }

    // Asks for the update with its fault brought about from outside: the dictionary of the
    // characters' units is moved away, or the keyword build gets a context width that does not fit
    // its tree. Returns what the update reported, which Run compares with what the fault should
    // give.
    bool Apply(TestEngine& engine, const Update& update) {
        LexiconInfo info = Request(kPhrases[update.phrase].text);
        const std::string units = resources / "condict/kws2_domainDict_25.dat";
        if (update.fault == Fault::kConformerStep) {
            fs::rename(units, units + ".aside");
        } else if (update.fault == Fault::kKeywordBuild) {
            info.mFstParamInt1 = 2;
        }
        const bool updated = engine->UpdateLexiconSync(info);
        // Put back whatever the update reported: otherwise later updates would lack the dictionary
        // too, and the next rename of it would throw.
        if (update.fault == Fault::kConformerStep) {
            fs::rename(units + ".aside", units);
        }
        return updated;
    }

    // Starts the engine only for folder contents not heard before, as a start depends on what is
    // on disk. Faults are recorded after the lookup, so a state that repeats a bad one is reported
    // again under its own sequence.
    std::vector<size_t> Woken(TestEngine& engine, const std::string& where) {
        const std::tuple<Tree, Tree, Tree> folders(LexiconTree(), TestKit::FolderTree(resources / "fst"),
                                                   TestKit::FolderTree(mTarget));
        auto heard = mHeard.find(folders);
        if (heard == mHeard.end()) {
            heard = mHeard.emplace(folders, Device::Woken(engine, kPhrases)).first;
        }
        const TestKit::Conformer::Wakes& wakes = heard->second;
        for (const std::string& other : wakes.others) {
            Found("gives another result", where + ": " + other);
        }
        if (!wakes.started) {
            Found("the start fails", where);
            return {};
        }
        // A copy, so that the kept result stays as it was heard. Only neighbouring repeats are
        // merged: {1, 1} becomes {1} and can pass, while {1, 0, 1} keeps three entries and fails
        // Run's check for a single phrase.
        std::vector<size_t> woken = wakes.woken;
        woken.erase(std::unique(woken.begin(), woken.end()), woken.end());
        return woken;
    }

    // Both folders go back to their state after SetUp, so a sequence does not depend on those run
    // before it and one engine can serve them all.
    void Run(TestEngine& engine, const std::vector<size_t>& sequence) {
        TestKit::Conformer::RestoreFolder(LexiconPath(), mLinked);
        TestKit::Conformer::RestoreFolder(mTarget, mTargetTree);
        size_t before = kDefaultPhrase;
        for (size_t i = 0; i < sequence.size(); ++i) {
            const Update& update = kUpdates[sequence[i]];
            const std::string where = Name(sequence) + ", after update " + std::to_string(i + 1);
            const bool expected = update.fault != Fault::kKeywordBuild;
            ++mStates;
            if (Apply(engine, update) != expected) {
                Found(expected ? "reports failure" : "reports success", where);
            }
            if (TestKit::FolderTree(mTarget) != mTargetTree) {
                Found("what the link leads to changed", where);
                // Undone at once, so that one write through a link is not counted again after the
                // next update. The start below then hears the restored folder.
                TestKit::Conformer::RestoreFolder(mTarget, mTargetTree);
            }
            const std::string tmp = LexiconPath() + "tmp";
            if (fs::exists(tmp) && !TestKit::FolderTree(tmp).empty()) {
                Found("files stay in tmp/", where);
            }
            const std::vector<size_t> woken = Woken(engine, where);
            // An empty list has two meanings: the start failed, which Woken has already recorded,
            // or it worked and nothing woke. The flag tells them apart, so a failed start is not
            // also reported as waking on nothing.
            if (woken.empty() && mStartFailed) {
                mStartFailed = false;
                before = update.phrase;
                continue;
            }
            // Exactly one phrase may wake. For updates 0 then 3, {1} and {0} pass, but {2} and {0,
            // 1} do not; for updates 0 then 1, which has no fault, only {1} passes.
            const bool allowed = woken.size() == 1 && (woken[0] == update.phrase ||
                                                       (update.fault != Fault::kNone && woken[0] == before));
            if (!allowed) {
                std::string heard;
                for (size_t p : woken) {
                    heard += " " + kPhrases[p].text;
                }
                Found(woken.empty() ? "wakes on nothing" : "wakes on another phrase",
                      where + ": woken by" + (heard.empty() ? " nothing" : heard) + ", not " +
                          kPhrases[update.phrase].text +
                          (update.fault != Fault::kNone ? " or " + kPhrases[before].text : ""));
            }
            // Follows what really woke, not what was asked for: if a failed step kept the old
            // phrase, the next faulty update may keep it too. Without a single answer the
            // requested phrase stands in.
            before = woken.size() == 1 ? woken[0] : update.phrase;
        }
    }

    void Found(const std::string& kind, const std::string& fault) {
        // Compared by its text, so the wording must match the one in Woken. The flag stays set
        // until Run clears it.
        mStartFailed = mStartFailed || kind == "the start fails";
        ++mKinds[kind];
        mFaults.push_back(fault + ": " + kind);
    }

    void Report() const {
        std::printf("%zu states after an update, %zu folder states heard, %zu faults\n", mStates,
                    mHeard.size(), mFaults.size());
        for (const auto& [kind, count] : mKinds) {
            std::printf("  %zu: %s\n", count, kind.c_str());
        }
        // Faults are raised only here, as non-fatal failures, so the walk covers all pairs even
        // after an early fault.
        for (const std::string& fault : mFaults) {
            ADD_FAILURE() << fault;
        }
    }

    std::string mTarget;  // the folder to which the links lead, with its final "/"
    Tree mLinked;         // the host's folder with its links
    Tree mTargetTree;
    // Keyed by the contents of the host's folder, of "fst/" and of the links' target; with a
    // folder of its own the last two are the same folder.
    std::map<std::tuple<Tree, Tree, Tree>, TestKit::Conformer::Wakes> mHeard;
    std::map<std::string, size_t> mKinds;
    std::vector<std::string> mFaults;
    bool mStartFailed = false;
    size_t mStates = 0;
};

TEST_P(ConformerLinkWalkTest, EveryPairOfUpdatesWakesOnItsPhraseAndLeavesTheLinkedSet) {
    TestEngine engine(HostRequest());
    // Five updates give 25 pairs, an update followed by itself included, and so 50 states for each
    // combination of search and links.
    for (size_t first = 0; first < std::size(kUpdates); ++first) {
        for (size_t second = 0; second < std::size(kUpdates); ++second) {
            Run(engine, {first, second});
        }
    }
    Report();
}

INSTANTIATE_TEST_SUITE_P(, ConformerLinkWalkTest,
                         testing::Combine(testing::Values(Search::kPrefix, Search::kWfst),
                                          testing::Values(Links::kGraph, Links::kSet, Links::kOwnFolder)),
                         [](const testing::TestParamInfo<std::tuple<Search, Links>>& param) {
                             // Joins both parameters into a name such as "WfstSetLinked";
                             // GoogleTest wants these unique and without spaces or punctuation.
                             return std::string(std::get<0>(param.param) == Search::kWfst ? "Wfst"
                                                                                          : "Prefix") +
                                    kLinkNames[static_cast<int>(std::get<1>(param.param))];
                         });

}  // namespace
}  // namespace AudioEngine::Speech::Asr
