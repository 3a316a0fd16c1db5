#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include <murmel/LexiconInfo.h>

#include "kit/Audio.h"
#include "kit/ConformerStandIn.h"
#include "kit/TestEngine.h"

namespace TestKit::Conformer {

// Where the host's lexicon folder is: a folder of its own below the resources, or the resource folder's
// "fst/", where a conformer device ships its set (as the host's default request has it).
enum class Placement { kOwnFolder, kShippedFolder };

// A phrase as the host writes it, and as the stand-in hears it.
struct Phrase {
    std::string text;
    Audio heard;
};

// The phrases of the update walks, which the fixture's dictionaries and the stand-in read alike: the default
// phrase, which builds no conformer graph, and two of the host's own.
Phrase DefaultWakePhrase();
Phrase OwnPhrase();    // 柯打开柯
Phrase OtherPhrase();  // 柯开打柯, the units of OwnPhrase in another order
// The phrases that a walk plays after each update, in this order; the conformer hears each of them.
const std::vector<Phrase>& WalkPhrases();
constexpr size_t kDefaultWalkPhrase = 0;

// What a start did with each phrase, played alone in a recognition of its own.
struct Wakes {
    bool started = true;        // false from the first start that failed, after which nothing was played
    std::vector<size_t> woken;  // the index of the phrase played, for each wake-up with its text
    std::vector<std::string> others;  // every other result: "柯打开柯 gives wakeup 柯瓦柯瓦"
};

// A conformer device, for tests that update and start it through the built library: the resources hold the
// conformer's dictionaries (AddDictionaries), "fst/" ships its set (ShipConformerGraph), and the host's
// lexicon folder is placed as the test says.
class Device : public StandIn {
public:
    using Tree = std::map<std::string, std::string>;  // as FolderTree gives it

    // For the fixture's SetUp: the dictionaries, the shipped set, the search, and the host's folder, an
    // empty one of its own or "fst/" as shipped.
    void Prepare(Search search, Placement placement);

    Search GetSearch() const { return mSearch; }
    Placement GetPlacement() const { return mPlacement; }
    // The host's lexicon folder below the resources, with its final "/".
    const std::string& Lexicon() const { return mLexicon; }
    std::string LexiconPath() const { return resources / mLexicon; }
    // The engine's request, with the host's folder as its lexicon folder.
    Json::Value HostRequest() const;
    // The host's update of its wake phrase into its folder.
    AudioEngine::Speech::Asr::LexiconInfo Request(const std::string& phrase) const;

    // What the host's folder holds now.
    Tree LexiconTree() const;
    // Makes the host's folder hold what `tree` says, and nothing else.
    void RestoreLexicon(const Tree& tree) const;
    // The host's folder as Prepare left it.
    void RestoreLexicon() const { RestoreLexicon(mPrepared); }

    // Plays each phrase alone on the second channel, in a start of its own, until a start fails.
    Wakes Woken(TestEngine& engine, const std::vector<Phrase>& phrases) const;

private:
    Search mSearch = Search::kPrefix;
    Placement mPlacement = Placement::kOwnFolder;
    std::string mLexicon;
    Tree mPrepared;
};

// Makes the folder hold what `tree` says, and nothing else: its links too, as links.
void RestoreFolder(const std::string& folder, const Device::Tree& tree);

}  // namespace TestKit::Conformer
