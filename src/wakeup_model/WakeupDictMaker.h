#pragma once

#include <map>
#include <string>
#include <vector>

namespace AudioEngine::Asr {

// Makes the pronunciation dictionary for one run of the pruner, in its output folder: the requested words as
// the host pronounces them, and the resource folder's word list of at most 100,000 lines.
//
// One thread at a time. Failures are logged.
class WakeupDictMaker {
public:
    using Words = std::map<std::string, std::string>;  // a word to its pronunciation

    struct Settings {
        std::string mResPath;
        std::string mOutPath;
        bool mWakeupType = false;      // Chinese words come from the "proper" list, as English ones always do
        bool mSetConf = false;         // packaged resources; no other Chinese list is ever encrypted
        bool mPlainResources = false;  // no list is encrypted
    };

    explicit WakeupDictMaker(Settings settings);

    // A pronunciation is an annotation such as "你(ni3)^好(hao3)".
    bool CreateChnDict(const Words& words, const std::vector<std::string>& soloWords) const;

    // A pronunciation is a list of phones such as "HH AH L OW".
    bool CreateEngDict(const Words& words) const;

private:
    // Both give the path from which the resource word list can be read.
    bool CheckG2pFile(std::string& path) const;
    bool CheckAndGetG2pPath(std::string& path) const;
    bool LocateWordList(const std::string& name, bool encrypted, std::string& path) const;

    Settings mSettings;
};

}  // namespace AudioEngine::Asr
