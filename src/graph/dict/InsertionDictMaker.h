#pragma once

#include <map>
#include <string>
#include <vector>

namespace AudioEngine::Wakeup {

// Expands a Chinese wake word into all its readings, as the conformer model's pronunciation units, and
// writes them after the shipped contexts into the conformer decoder's "context.txt".
//
// Used once, on one thread. It writes a draft, which a failure may leave cut short: the caller makes it in a
// folder of drafts and moves it into place only when every file of the set was made.
class InsertionDictMaker {
public:
    using Contexts = std::vector<std::vector<std::string>>;  // for each reading, one unit for each character

    // File names are appended to the folders as they stand, so both end in "/".
    InsertionDictMaker(std::string wakeupWord, std::string resourceFolder, std::string outputFolder);

    // Fails for an unknown character, or when the readings add up to more than a million units. An empty
    // word gives the shipped contexts only.
    bool MakeDict();

    // The readings of the wake word as MakeDict finds them, without writing anything; GetWakeupWordContext
    // gives them. MakeDict ignores bytes after the last whole piece of three; this does not read a word that
    // ends in them. False, with `unread` naming what the map lacks (a character, or a whole run of ASCII
    // letters and digits, as of an English word), when it cannot read the word; false with `unread` empty
    // when the map cannot be read or the readings are too many.
    bool ReadWakeupWord(std::string& unread);

    void GetWakeupWordContext(Contexts& contexts) const;

private:
    using G2pMap = std::map<std::string, std::vector<std::string>>;

    // These return 0, or a code for the log.
    int BuildG2pMap(G2pMap& g2pMap) const;
    int WriteContext() const;
    int WritePresetContext(std::string& text) const;

    // `unread`, where given, receives what the map lacks.
    bool GenWordContext(const G2pMap& g2pMap, std::string* unread = nullptr);
    bool Search(const std::vector<std::vector<std::string>>& candidates);
    void WriteWordContext(std::string& text) const;

    std::string mWakeupWord;
    std::string mResourceFolder;
    std::string mOutputFolder;
    Contexts mContexts;
};

}  // namespace AudioEngine::Wakeup
