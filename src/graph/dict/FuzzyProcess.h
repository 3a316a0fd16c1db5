#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace AudioEngine::Speech::Utils {

enum class WordType {
    DIGIT = 0,
    LETTER = 1,
    CHINESE = 2,
    WHITE = 3,   // a word of the white list
    JOINED = 4,  // adjacent white words, or a white word and the Chinese text after it
    GAP = 5,     // text that no white word covers
    OTHER = 6,   // blanks, punctuation, other scripts
};

struct SubWord {
    std::u16string mText;
    WordType mType;
};

using SubWords = std::vector<SubWord>;

// A pinyin syllable in upper case, without its tone. The initial may be empty.
struct ChineseSyllable {
    std::string mInitial;
    std::string mFinal;
};

// The text side of pronunciation building: cuts words into runs of one script, into the partial entries
// of a fuzzy slot, and into pinyin syllables.
//
// The white list is its only state. There is no lock: the owner keeps loading apart from splitting.
class FuzzyProcess {
public:
    // Adds the file's lines, at most 50,000 of them, to the white list.
    bool ReadWhiteListDict(const std::string& path);

    // There is no model for English words outside the dictionary: the first of these only checks that the
    // path exists, and the second adds nothing.
    static bool LoadEngG2pModelWfst(const std::string& path);
    static void GetEngOovPron(const std::string& word, std::set<std::string>& readings);

    // DIGIT, LETTER, CHINESE or OTHER for each unit.
    static std::vector<WordType> GetWordType(const std::u16string& text);

    // Cuts the text into maximal runs of one type, with full-width forms turned into ASCII.
    // An empty text leaves subWords untouched.
    static void SplitIntoSubWords(const std::u16string& text, SubWords& subWords);

    // Removes the runs of type OTHER.
    static void RemoveNonUseWordsCase(SubWords& subWords);

    // The pieces by which a speaker may abbreviate a word. With the white word 客厅, 打开客厅灯 gives
    // 打开, 客厅 and 客厅灯. Leaves pieces untouched without a white list, or for a word of one byte.
    void SplitByWhiteListCase(const std::string& word, SubWords& pieces) const;

    // Splits upper-case pinyin greedily: NIHAO is N+I and H+AO, and XIAN is the one syllable X+IAN.
    static bool AnalysisChnSyllable(const std::string& pinyin, std::vector<ChineseSyllable>& syllables);

    // Gives each unmarked vowel the first tone: "AH L OW" becomes "AH1 L OW1".
    static std::string MapEngVowelToChn(const std::string& reading);

private:
    // The length of the shortest white word that starts at the byte `begin`, or 0.
    size_t MatchWhiteWord(const std::string& text, size_t begin) const;

    static void AddWhiteWords(const std::string& text, size_t begin, size_t length,
                              std::optional<size_t> previousEnd, SubWords& pieces);
    static SubWords ConcateWhiteWords(const SubWords& pieces);
    static SubWords SplitMixedSubWords(const SubWords& pieces);
    static void RemoveOneWordCase(SubWords& subWords);

    std::unordered_set<std::string> mWhiteList;
};

}  // namespace AudioEngine::Speech::Utils
