#pragma once

#include <string>
#include <vector>

#include "graph/dict/FuzzyProcess.h"
#include "graph/dict/PinyinDict.h"
#include "graph/dict/TrieUtils.h"

namespace AudioEngine::Speech::Asr {

// Gives the candidate pronunciations of Chinese characters, of digits, and of pinyin spelled in letters.
// A candidate is a phone string such as "N IY3 HH AW3"; its pinyin string is "(ni3)^(hao3)". Where the
// syllables allow more than 100 combinations, an evenly spaced 100 to 199 of them are given.
//
// A cheap view of the dictionaries, which must outlive it: make one wherever it is needed.
class ChnPronouncer {
public:
    // insertSilence adds variants with a pause between the syllables.
    ChnPronouncer(const Utils::TrieUtils& tries, const PinyinDict& pinyinDict, bool insertSilence);

    // Replaces both lists, which run in parallel. They stay empty when a character is unknown.
    void GetChnWordPronunciation(const std::u16string& text, std::vector<std::string>& phones,
                                 std::vector<std::string>& pinyins) const;

    // Reads the text character by character. Replaces phoneLists (for each reading, one phone string for
    // each character) and appends to pinyins.
    void GenChnOovPhonemes(const std::u16string& text, std::vector<std::vector<std::string>>& phoneLists,
                           std::vector<std::string>& pinyins) const;

    // Appends the readings of letters such as "nihao" in every tone that exists. False when the letters
    // are not pinyin.
    bool GetPinyinWordPronunciation(const std::u16string& text, std::vector<std::string>& phones) const;

private:
    // The syllable's phone string in each of its tones.
    std::vector<std::string> OutPutSyllables(const Utils::ChineseSyllable& syllable) const;

    const Utils::TrieUtils& mTries;
    const PinyinDict& mPinyinDict;
    bool mInsertSilence;
};

}  // namespace AudioEngine::Speech::Asr
