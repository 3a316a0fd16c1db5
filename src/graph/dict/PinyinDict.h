#pragma once

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace AudioEngine::Speech::Asr {

// What it takes to pronounce pinyin that is spelled in letters: the toned syllables that exist, and the
// phones of each initial and final.
//
// Both readers use the first 512 lines, add to what was read before, and fail only when the file cannot
// be opened. There is no lock.
class PinyinDict {
public:
    // One upper-case syllable with its tone digit on each line, as "HAO3".
    bool ReadPinyinDict(const std::string& path);

    // An initial or a final and its phones on each line, as "ANG AA NG". The first line for a unit wins.
    bool ReadPy2phDict(const std::string& path);

    bool HasSyllable(const std::string& tonedSyllable) const;

    // Empty for an unknown unit.
    std::vector<std::string> GetPhones(const std::string& unit) const;

private:
    void AddPy2phLine(const std::string& line);

    std::unordered_set<std::string> mPinyinDict;
    std::map<std::string, std::vector<std::string>> mPy2phDict;
};

}  // namespace AudioEngine::Speech::Asr
