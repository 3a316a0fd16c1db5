// Updates of a conformer device's host folder judged by what the conformer will hear: the update's word list,
// whose keyword set's word maps are the conformer's target words, not only its wake-phrase field. Through
// the built library, in both searches and with the host's folder in both places (see
// ConformerUpdateWalkTest).
//
// Each request follows the default phrase or a phrase of the host's own. One that the conformer hears reports
// success, and each search then starts and wakes on each phrase of its list, played through the stand-in;
// one that it cannot hear fails, names in one log line the phrase and what of it cannot be heard, and leaves
// the folder byte for byte as it was, so the phrase before still wakes. Nothing stays in "tmp/", and a
// refused update into a folder that does not exist yet makes none. A keyword scenario's update of a folder
// that holds no conformer graph is the keyword set's alone.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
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
using TestKit::Conformer::Units;

// What a start may play, with the phrase that the stand-in hears in it.
struct Spoken {
    const char* text;
    TestKit::Audio audio;
};
const std::vector<Spoken> kSpoken = {
    {"柯瓦柯瓦", TestKit::Conformer::DefaultPhrase()},
    {"柯打开柯", Units({1, 3, 4, 1})},
    {"柯开打柯", Units({1, 4, 3, 1})},
    {"柯哇打开", Units({1, 2, 3, 4})},
};
constexpr size_t kDefaultSpoken = 0;
constexpr size_t kOwnSpoken = 1;
constexpr size_t kOtherSpoken = 2;
constexpr size_t kWaSpoken = 3;
// Played after every update; kWaSpoken only after the update of its phrase.
constexpr size_t kAlwaysSpoken = 3;

// The conformer's character map as AddDictionaries writes it, or with one line more.
enum class Dictionary {
    kAsAdded,
    kReadsWa,    // 哇 as wa1, one of the keyword dictionary's two readings of it
    kReadsDeng,  // 灯 as deng1, as the keyword dictionary does, but a unit that the model lacks
};
constexpr char kWaLine[] = "哇\twa1\n";
constexpr char kDengLine[] = "灯\tdeng1\n";

struct Unheard {
    std::string phrase;
    std::string what;  // of it that the log names beside it
};

struct HostUpdate {
    std::vector<std::string> words;
    std::string wakeWord;
    int scene = TestKit::Conformer::kScenario;
    Dictionary dictionary = Dictionary::kAsAdded;
    std::vector<size_t> spoken;    // for a list that the conformer hears: each phrase's audio in kSpoken
    std::vector<Unheard> unheard;  // for one that it cannot hear: the log names one of these
};

std::string Quoted(const std::vector<std::string>& words) {
    std::string text = "{";
    for (const std::string& word : words) {
        text += (text.size() > 1 ? ", \"" : "\"") + word + "\"";
    }
    return text + "}";
}

std::string RequestName(const HostUpdate& request) {
    std::string name = Quoted(request.words) + " with the wake phrase \"" + request.wakeWord + "\"";
    if (request.scene != TestKit::Conformer::kScenario) {
        name += " as scene " + std::to_string(request.scene);
    }
    if (request.dictionary == Dictionary::kReadsWa) {
        name += " beside 哇 wa1";
    } else if (request.dictionary == Dictionary::kReadsDeng) {
        name += " beside 灯 deng1";
    }
    return name;
}

// The characters of a phrase that the conformer's map of AddDictionaries lacks, each a thing the log may
// name.
std::vector<Unheard> EachUnread(const std::string& phrase, const std::vector<std::string>& characters) {
    std::vector<Unheard> unheard;
    for (const std::string& character : characters) {
        unheard.push_back({phrase, character});
    }
    return unheard;
}

HostUpdate Hears(std::vector<std::string> words, std::string wakeWord, std::vector<size_t> spoken,
                 Dictionary dictionary = Dictionary::kAsAdded) {
    HostUpdate update;
    update.words = std::move(words);
    update.wakeWord = std::move(wakeWord);
    update.dictionary = dictionary;
    update.spoken = std::move(spoken);
    return update;
}

HostUpdate CannotHear(std::vector<std::string> words, std::string wakeWord, std::vector<Unheard> unheard,
                      int scene = TestKit::Conformer::kScenario,
                      Dictionary dictionary = Dictionary::kAsAdded) {
    HostUpdate update;
    update.words = std::move(words);
    update.wakeWord = std::move(wakeWord);
    update.scene = scene;
    update.dictionary = dictionary;
    update.unheard = std::move(unheard);
    return update;
}

std::vector<HostUpdate> Requests() {
    std::vector<Unheard> lampAndVolume = EachUnread("打开客厅灯", {"客", "厅", "灯"});
    for (Unheard& other : EachUnread("声音小一点", {"声", "音", "小", "一", "点"})) {
        lampAndVolume.push_back(other);
    }
    const std::vector<std::pair<std::vector<std::string>, std::vector<Unheard>>> lists = {
        // The keyword dictionary reads 瓦 alone as wa3, a unit the conformer lacks.
        {{"柯打开瓦"}, {{"柯打开瓦", "(ke1)^(da3)^(kai1)^(wa3)"}}},
        {{"柯打开灯"}, {{"柯打开灯", "灯"}}},
        {{"hello robot"}, {{"hello robot", "hello"}}},
        // The conformer's word maps take no key of a single unit.
        {{"柯"}, {{"柯", "(ke1)"}}},
        {{"打开客厅灯", "声音小一点"}, lampAndVolume},
    };
    std::vector<HostUpdate> requests;
    for (const auto& [words, unheard] : lists) {
        for (const char* wakeWord : {"柯打开柯", "柯瓦柯瓦", ""}) {
            requests.push_back(CannotHear(words, wakeWord, unheard));
        }
    }
    requests.push_back(CannotHear({}, "柯打开柯", {}));
    // The wake-phrase field reads as the conformer hears it; the list, spelled otherwise, is keyed wa3.
    for (const char* spelt : {"柯 打开瓦", "柯打开瓦 "}) {
        requests.push_back(CannotHear({spelt}, "柯打开瓦", {{spelt, "(ke1)^(da3)^(kai1)^(wa3)"}}));
    }
    // Group 0 and group 8, of the same names: as 401, a keyword scenario, judged where the folder holds a
    // conformer graph, and as 407, whose composite runs the conformer here, always.
    for (int scene : {static_cast<int>(SCENARIO_KWS_NORMAL), 407}) {
        requests.push_back(
            CannotHear({"柯打开瓦"}, "柯打开柯", {{"柯打开瓦", "(ke1)^(da3)^(kai1)^(wa3)"}}, scene));
    }
    // The map reads 灯 as the keyword side does, but into a unit the conformer's unit table lacks.
    requests.push_back(CannotHear({"柯打开灯"}, "柯打开灯", {{"柯打开灯", "deng1"}},
                                  TestKit::Conformer::kScenario, Dictionary::kReadsDeng));
    // Spellings of 柯打开柯 that the keyword side reads as the phrase itself.
    for (const char* spelt :
         {" 柯打开柯", "柯 打开柯", "柯打开 柯", "柯打开柯 ", "柯打开柯。", "柯打开柯!"}) {
        requests.push_back(Hears({spelt}, spelt, {kOwnSpoken}));
    }
    // The keyword dictionary reads 哇 as wa1 and wa5, so the phrase has two keys, of which the conformer
    // hears one.
    requests.push_back(Hears({"柯哇打开"}, "柯哇打开", {kWaSpoken}, Dictionary::kReadsWa));
    return requests;
}

// The display text of a result, as the host wrote the phrase: its spaces and a final 。 or ! aside.
std::string Bare(std::string text) {
    for (const std::string end : {"。", "!"}) {
        if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) {
            text.erase(text.size() - end.size());
        }
    }
    std::string bare;
    for (char c : text) {
        if (c != ' ') {
            bare += c;
        }
    }
    return bare;
}

bool HasModelTrailer(const std::string& bytes) {
    const size_t tag = bytes.rfind('<');
    return tag != std::string::npos && bytes.compare(tag, 9, "<Version>") == 0;
}

// A conformer graph, maybe through a link: a wakeup.fst without a model trailer.
bool HoldsConformerGraph(const std::string& folder) {
    const std::string graph = folder + "wakeup.fst";
    return fs::exists(graph) && !HasModelTrailer(TestKit::ReadFile(graph));
}

class ConformerWordListWalkTest : public testing::TestWithParam<std::tuple<Search, Placement>>,
                                  public TestKit::Conformer::Device {
protected:
    using Results = std::vector<std::pair<std::string, std::string>>;  // result type and word

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Prepare(std::get<0>(GetParam()), std::get<1>(GetParam())));
        mUnits = TestKit::ReadFile(UnitsPath());
    }

    std::string UnitsPath() const { return resources / "condict/kws2_domainDict_25.dat"; }

    LexiconInfo Info(const HostUpdate& request, const std::string& folder) const {
        LexiconInfo info = TestKit::Conformer::WakePhraseRequest(resources, "", folder);
        info.mWordList = request.words;
        info.mWakeupWord = request.wakeWord;
        info.mScene = request.scene;
        return info;
    }

    bool Apply(TestEngine& engine, const HostUpdate& request, const std::string& folder,
               std::vector<TestKit::LogCapture::Line>* lines = nullptr) {
        if (request.dictionary != Dictionary::kAsAdded) {
            TestKit::WriteFile(UnitsPath(),
                               mUnits + (request.dictionary == Dictionary::kReadsWa ? kWaLine : kDengLine));
        }
        LexiconInfo info = Info(request, folder);
        const TestKit::LogCapture log;
        const bool updated = engine->UpdateLexiconSync(info);
        if (lines != nullptr) {
            *lines = log.Lines();
        }
        TestKit::WriteFile(UnitsPath(), mUnits);
        return updated;
    }

    // What a start of the folders as they are gives for the audio; none when the start fails.
    const std::optional<Results>& Heard(TestEngine& engine, size_t spoken) {
        const std::pair<Tree, Tree> folders(LexiconTree(), TestKit::FolderTree(resources / "fst"));
        std::map<size_t, std::optional<Results>>& heard = mHeard[folders];
        const auto found = heard.find(spoken);
        if (found != heard.end()) {
            return found->second;
        }
        std::optional<Results>& results = heard[spoken];
        if (const auto events = Hear(engine, kSpoken[spoken].audio)) {
            results.emplace();
            for (const TestKit::Event& event : *events) {
                const Json::Value result = event.Json();
                results->emplace_back(result["result_type"].asString(), result["word"].asString());
            }
        }
        return results;
    }

    // Each audio of `waking` wakes with its phrase (as written: the display text, bare, is the phrase, bare),
    // and gives nothing else; every other audio gives nothing.
    void ExpectWakes(TestEngine& engine, const std::map<size_t, std::string>& waking, size_t extra,
                     const std::string& where) {
        std::vector<size_t> played = {kDefaultSpoken, kOwnSpoken, kOtherSpoken};
        if (extra >= kAlwaysSpoken) {
            played.push_back(extra);
        }
        for (size_t spoken : played) {
            const std::optional<Results>& results = Heard(engine, spoken);
            if (!results) {
                Found("the start fails", where);
                return;
            }
            const auto phrase = waking.find(spoken);
            std::string heard;
            bool woken = false;
            for (const auto& [type, word] : *results) {
                if (phrase != waking.end() && type == "wakeup" && Bare(word) == Bare(phrase->second) &&
                    !woken) {
                    woken = true;
                } else {
                    heard += " " + type + " \"" + word + "\"";
                }
            }
            if (phrase != waking.end() && !woken) {
                Found("does not wake on its phrase", where,
                      std::string(kSpoken[spoken].text) + " does not wake as \"" + phrase->second + "\"");
            }
            if (!heard.empty()) {
                Found("gives another result", where, kSpoken[spoken].text + std::string(" gives") + heard);
            }
        }
    }

    // One log line names the phrase (its spaces aside) and, beside it, what of it cannot be heard.
    static bool NamesUnheard(const std::vector<TestKit::LogCapture::Line>& lines,
                             const std::vector<Unheard>& unheard) {
        for (const TestKit::LogCapture::Line& line : lines) {
            const std::string text = Bare(line.text);
            for (const Unheard& u : unheard) {
                const size_t at = text.find(Bare(u.phrase));
                if (at == std::string::npos) {
                    continue;
                }
                std::string rest = text;
                rest.erase(at, Bare(u.phrase).size());
                if (rest.find(Bare(u.what)) != std::string::npos) {
                    return true;
                }
            }
        }
        return false;
    }

    void Run(TestEngine& engine, size_t before, const HostUpdate& request, bool newFolderToo) {
        const std::string where =
            std::string(GetSearch() == Search::kWfst ? "wfst, " : "prefix, ") +
            (GetPlacement() == Placement::kShippedFolder ? "in fst/" : "in a folder of its own") + ": " +
            kSpoken[before].text + " -> " + RequestName(request);
        RestoreLexicon();
        if (!Apply(engine, Hears({kSpoken[before].text}, kSpoken[before].text, {before}), Lexicon())) {
            Found("the phrase before fails", where);
            return;
        }
        // The fixture's multi-channel scenes, 405 and 407 alike, run the conformer; 401 runs a keyword
        // decoder.
        const bool conformerFolder =
            request.scene != SCENARIO_KWS_NORMAL || HoldsConformerGraph(LexiconPath());
        const bool hears = conformerFolder ? !request.spoken.empty() : true;
        const Tree old = LexiconTree();
        std::vector<TestKit::LogCapture::Line> lines;
        const bool updated = Apply(engine, request, Lexicon(), &lines);
        ++mStates;
        if (updated != hears) {
            Found(hears ? "reports failure for a list it hears" : "reports success for a list it cannot hear",
                  where);
        }
        const std::string tmp = LexiconPath() + "tmp";
        if (fs::exists(tmp) && !TestKit::FolderTree(tmp).empty()) {
            Found("files stay in tmp/", where);
        }
        if (!conformerFolder) {
            if (HoldsConformerGraph(LexiconPath())) {
                Found("a conformer graph in a keyword folder", where);
            }
            return;
        }
        if (!hears) {
            if (LexiconTree() != old) {
                Found("the folder changed", where);
            }
            if (!request.unheard.empty() && !NamesUnheard(lines, request.unheard)) {
                Found("the log does not name what cannot be heard", where,
                      "no line names " + request.unheard[0].phrase + " beside " + request.unheard[0].what);
            }
            ExpectWakes(engine, {{before, kSpoken[before].text}}, kAlwaysSpoken, where);
            if (newFolderToo) {
                ++mStates;
                fs::remove_all(resources / "lexicon2");
                if (Apply(engine, request, "lexicon2/")) {
                    Found("reports success for a list it cannot hear", where + ", into a new folder");
                }
                if (fs::exists(resources / "lexicon2")) {
                    Found("a refused update makes its folder", where + ", into a new folder");
                }
                fs::remove_all(resources / "lexicon2");
            }
            return;
        }
        std::map<size_t, std::string> waking;
        for (size_t i = 0; i < request.words.size(); ++i) {
            waking[request.spoken[i]] = request.words[i];
        }
        ExpectWakes(engine, waking, request.spoken.back(), where);
    }

    void Found(const std::string& kind, const std::string& where, const std::string& detail = "") {
        ++mKinds[kind];
        mFaults.push_back(where + ": " + kind + (detail.empty() ? "" : ": " + detail));
    }

    void Report() const {
        std::printf("%zu states, %zu folder states heard, %zu faults\n", mStates, mHeard.size(),
                    mFaults.size());
        for (const auto& [kind, count] : mKinds) {
            std::printf("  %zu: %s\n", count, kind.c_str());
        }
        for (const std::string& fault : mFaults) {
            ADD_FAILURE() << fault;
        }
    }

    std::string mUnits;  // the conformer's character map as added
    std::map<std::pair<Tree, Tree>, std::map<size_t, std::optional<Results>>> mHeard;
    std::map<std::string, size_t> mKinds;  // faults of each kind
    std::vector<std::string> mFaults;
    size_t mStates = 0;
};

TEST_P(ConformerWordListWalkTest, AnUpdateWakesOnEachPhraseOfItsListOrFailsAndChangesNothing) {
    TestEngine engine(HostRequest());
    for (const HostUpdate& request : Requests()) {
        for (size_t before : {kDefaultSpoken, kOtherSpoken}) {
            Run(engine, before, request,
                before == kDefaultSpoken && request.scene == TestKit::Conformer::kScenario);
        }
    }
    Report();
}

INSTANTIATE_TEST_SUITE_P(, ConformerWordListWalkTest,
                         testing::Combine(testing::Values(Search::kPrefix, Search::kWfst),
                                          testing::Values(Placement::kOwnFolder, Placement::kShippedFolder)),
                         [](const testing::TestParamInfo<std::tuple<Search, Placement>>& param) {
                             return std::string(std::get<0>(param.param) == Search::kWfst ? "Wfst"
                                                                                          : "Prefix") +
                                    (std::get<1>(param.param) == Placement::kShippedFolder ? "InShippedFolder"
                                                                                           : "InOwnFolder");
                         });

// The keyword dictionary as shipped gives a phrase two keys only through 哇 (wa5, wa1), and the key that the
// conformer hears sorts first. Read 柯 also as ge1, a unit the conformer lacks, and 柯打开柯 has four keys,
// of which the conformer hears only the last, (ke1)^(da3)^(kai1)^(ke1).
class ConformerTwoKeysTest : public ConformerWordListWalkTest {
protected:
    void SetUp() override {
        ConformerWordListWalkTest::SetUp();
        std::string words = TestKit::ReadFile(TestKit::SamplePath("dict/g2p.txt"));
        const std::string line = "\n柯\tke1\n";
        const size_t at = words.find(line);
        ASSERT_NE(at, std::string::npos);
        words.insert(at + line.size(), "柯\tge1\n");
        const std::string list = resources.Write("keywords/g2p.txt", words);
        const std::string command = "'" + TestKit::BuildPath("bin/murmel-make-dict") + "' chinese '" + list +
                                    "' '" + TestKit::SamplePath("dict/pinyin2cmu") + "' '" +
                                    (resources / "condict") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

TEST_P(ConformerTwoKeysTest, APhraseWhoseOnlyHeardKeySortsLastWakes) {
    TestEngine engine(HostRequest());
    for (size_t before : {kDefaultSpoken, kOtherSpoken}) {
        Run(engine, before, Hears({"柯打开柯"}, "柯打开柯", {kOwnSpoken}), false);
    }
    Report();
}

INSTANTIATE_TEST_SUITE_P(, ConformerTwoKeysTest,
                         testing::Combine(testing::Values(Search::kPrefix, Search::kWfst),
                                          testing::Values(Placement::kOwnFolder, Placement::kShippedFolder)),
                         [](const testing::TestParamInfo<std::tuple<Search, Placement>>& param) {
                             return std::string(std::get<0>(param.param) == Search::kWfst ? "Wfst"
                                                                                          : "Prefix") +
                                    (std::get<1>(param.param) == Placement::kShippedFolder ? "InShippedFolder"
                                                                                           : "InOwnFolder");
                         });

}  // namespace
}  // namespace AudioEngine::Speech::Asr
