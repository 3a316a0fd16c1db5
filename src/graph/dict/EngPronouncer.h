#pragma once

#include <set>
#include <string>
#include <vector>

#include "graph/dict/ChnPronouncer.h"

namespace AudioEngine::Speech::Asr {

// Gives the candidate pronunciations of runs of Latin letters (as an abbreviation, as pinyin or as an
// English word) and the English ones of runs of digits. A candidate is a phone string.
//
// A cheap view of the dictionaries, which must outlive it: make one wherever it is needed.
class EngPronouncer {
public:
    // Language types. Only a Chinese build reads letters as pinyin; only an English one leaves the tones
    // off English vowels.
    static constexpr int kChinese = 0;
    static constexpr int kEnglish = 1;

    EngPronouncer(const Utils::TrieUtils& tries, const PinyinDict& pinyinDict, bool insertSilence,
                  int languageType);

    // Replaces the list. False when there is no way to read the letters.
    bool GetAlphabetWordPronunciation(const std::u16string& letters, std::vector<std::string>& phones) const;

    // Appends the digit-by-digit readings, thinned to at most 100. Appends none when the English
    // dictionary lacks one of the digits.
    void GetEngDigitPronunciation(const std::u16string& digits, std::vector<std::string>& phones) const;

private:
    void GetWordPrns(bool allUpper, const std::u16string& text, std::set<std::string>& readings) const;
    void GetAbbreviationPronunciation(const std::u16string& text, std::set<std::string>& readings) const;
    void InsertSilForEng(const std::string& reading, std::set<std::string>& readings) const;

    const Utils::TrieUtils& mTries;
    ChnPronouncer mChnPronouncer;
    bool mInsertSilence;
    int mLanguageType;
};

}  // namespace AudioEngine::Speech::Asr
