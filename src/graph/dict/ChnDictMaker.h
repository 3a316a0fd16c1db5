#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "graph/dict/G2pDict.h"

namespace AudioEngine::Asr {

// Compiles a Chinese word list into the heap and trie files of a G2pDict. A line of the list is a word, a
// TAB and its toned pinyin, as "你好<TAB>ni3 hao3"; a word with several readings has several lines.
//
// Only the first 24,999 lines count. A line that cannot be used is skipped. Builds one dictionary, on one
// thread.
class ChnDictMaker {
public:
    using Lines = std::vector<std::string>;

    // The solo word of a wake phrase that has none of its own. Its reading is built in.
    static constexpr char kFallbackWord[] = "你跟进口龙";

    // Writes a word list in which the requested words come first, so that they are within the limit.
    static void WriteChnG2pDict(std::ostream& out, const Lines& wordLines, const Lines& soloWords,
                                const Lines& resourceLines);

    // The two files get the names that WakeupConf gives. Fails when no line is usable.
    bool BuildG2pDict(const std::string& wordListPath, const std::string& py2phPath,
                      const std::string& outputFolder);

private:
    struct Entry {
        std::string word;
        std::vector<std::string> syllables;
    };

    static std::vector<Entry> ParseWordList(const Lines& lines);
    static bool MakeSyllableSet(const std::vector<Entry>& entries, std::set<std::string>& syllables);

    bool MakeG2pMap(const std::string& wordListPath, const std::string& py2phPath);
    bool MakePy2phMap(const std::string& path);
    void MakeSyl2PhonesMap(const std::set<std::string>& syllables);
    void MakeChn2phMap(const std::vector<Entry>& entries);

    // The syllable's phones lead back to it: no other unit is written with the same phones.
    bool VerifyPh2py(const std::string& syllable) const;
    std::string FindUnit(const std::vector<std::string>& phones) const;

    std::map<std::string, std::vector<std::string>> mPy2ph;  // an initial or a final to its phones
    std::map<std::vector<std::string>, std::string> mPh2py;
    std::map<std::string, std::vector<std::string>> mSyllablePhones;  // "hao3" to HH and AW3
    Speech::Utils::G2pDict::Records mRecords;
};

}  // namespace AudioEngine::Asr
