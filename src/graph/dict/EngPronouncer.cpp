#include "graph/dict/EngPronouncer.h"

#include <algorithm>
#include <utility>

#include "graph/dict/CharactorHandler.h"
#include "graph/dict/Combinations.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/UtfConverter.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FuzzyProcess;
using Strings = std::vector<std::string>;

constexpr char kLogTag[] = "FstMaker";
constexpr size_t kMinAbbreviationLength = 2;
constexpr size_t kMaxAbbreviationLength = 5;
constexpr uint64_t kMaxDigitReadings = 100;
constexpr uint64_t kMaxSpellings = 10000;  // five letters of a sane dictionary stay far below it
constexpr const char* kDigitWords[] = {"zero", "one", "two",   "three", "four",
                                       "five", "six", "seven", "eight", "nine"};

bool HasAbbreviationLength(const std::u16string& text) {
    return text.size() >= kMinAbbreviationLength && text.size() <= kMaxAbbreviationLength;
}

// The ways to say the pieces one after another.
Strings Concatenations(Combinations::Candidates pieces, uint64_t limit) {
    Combinations::Thin(pieces, limit);
    Strings readings;
    for (const auto& choice : Combinations::Sample(pieces, Combinations::Fastest::FIRST_PIECE, limit)) {
        readings.push_back(Utils::StringUtil::Join(Combinations::Pick(pieces, choice), " "));
    }
    return readings;
}

}  // namespace

EngPronouncer::EngPronouncer(const Utils::TrieUtils& tries, const PinyinDict& pinyinDict, bool insertSilence,
                             int languageType)
    : mTries(tries),
      mChnPronouncer(tries, pinyinDict, insertSilence),
      mInsertSilence(insertSilence),
      mLanguageType(languageType) {}

bool EngPronouncer::GetAlphabetWordPronunciation(const std::u16string& letters, Strings& phones) const {
    const CharactorHandler* handler = CharactorHandler::GetInstance();
    const std::u16string text = handler->ToLower(letters);
    const bool allUpper = std::all_of(letters.begin(), letters.end(),
                                      [handler](char16_t unit) { return handler->IsUpper(unit); });

    std::set<std::string> spellings;
    if (allUpper && HasAbbreviationLength(text)) {
        GetAbbreviationPronunciation(text, spellings);
    }
    phones.assign(spellings.begin(), spellings.end());

    std::set<std::string> readings;
    const bool isPinyin =
        mLanguageType == kChinese && mChnPronouncer.GetPinyinWordPronunciation(text, phones);
    if (!isPinyin) {
        GetWordPrns(allUpper, text, readings);
    } else if (mTries.TrieEngWordExist(text)) {
        const Strings english = mTries.TrieEngWordPhSearch(text);
        readings.insert(english.begin(), english.end());
    }
    phones.insert(phones.end(), readings.begin(), readings.end());

    if (phones.empty()) {
        LOGE("cannot gen pronunciation for this word");
        return false;
    }
    return true;
}

void EngPronouncer::GetWordPrns(bool allUpper, const std::u16string& text,
                                std::set<std::string>& readings) const {
    if (mTries.TrieEngWordExist(text)) {
        for (const std::string& reading : mTries.TrieEngWordPhSearch(text)) {
            readings.insert(reading);
            if (mLanguageType == kEnglish) {
                InsertSilForEng(reading, readings);
            } else {
                readings.insert(FuzzyProcess::MapEngVowelToChn(reading));
            }
        }
    } else if (!allUpper && HasAbbreviationLength(text)) {
        GetAbbreviationPronunciation(text, readings);
    } else {
        FuzzyProcess::GetEngOovPron(Utils::UtfConverter::ToUtf8(text), readings);
    }
}

void EngPronouncer::GetAbbreviationPronunciation(const std::u16string& text,
                                                 std::set<std::string>& readings) const {
    Combinations::Candidates letters;
    for (const std::u16string& letter : Utils::TrieUtils::SplitWordsToWord(text)) {
        if (!mTries.TrieEngWordExist(letter)) {
            LOGE("trie eng word error");
            return;
        }
        letters.push_back(mTries.TrieEngWordPhSearch(letter));
    }
    const Strings spellings = Concatenations(std::move(letters), kMaxSpellings);
    readings.insert(spellings.begin(), spellings.end());
}

// Speakers pause after a leading "hey" or "hi": a two-letter phone, then EY or AY with or without stress.
void EngPronouncer::InsertSilForEng(const std::string& reading, std::set<std::string>& readings) const {
    constexpr size_t kVowelStart = 3;
    const size_t vowelEnd = reading.find(' ', kVowelStart);
    if (!mInsertSilence || vowelEnd == std::string::npos) {
        return;
    }
    const std::string vowel = reading.substr(kVowelStart, 2);
    if (vowel == "EY" || vowel == "AY") {
        readings.insert(reading.substr(0, vowelEnd) + " SIL" + reading.substr(vowelEnd));
    }
}

void EngPronouncer::GetEngDigitPronunciation(const std::u16string& digits, Strings& phones) const {
    Combinations::Candidates words;
    for (const char16_t digit : digits) {
        if (digit < u'0' || digit > u'9' || !mTries.TrieEngWordExist(kDigitWords[digit - u'0'])) {
            return;
        }
        words.push_back(mTries.TrieEngWordPhSearch(kDigitWords[digit - u'0']));
    }
    const Strings readings = Concatenations(std::move(words), kMaxDigitReadings);
    phones.insert(phones.end(), readings.begin(), readings.end());
}

}  // namespace AudioEngine::Speech::Asr
