/*
 * Finds the unit or vowel at the start of a text by trying the entries of a table in order and
 * taking the first that fits. The order of a table is therefore part of the result.
 */
#include "graph/dict/Phonetics.h"

#include <cstddef>

namespace AudioEngine::Speech::Utils::Phonetics {
namespace {

// Longer entries come first.
constexpr std::string_view kInitials[] = {"CH", "SH", "ZH", "B", "C", "D", "F", "G", "H", "J", "K", "L",
                                          "M",  "N",  "P",  "Q", "R", "S", "T", "W", "X", "Y", "Z"};
// With A ahead of ANG, the text ANG would match as A and leave NG behind. IANG matches only I, so
// a caller has to ask again for the ANG.
constexpr std::string_view kFinals[] = {"ANG", "ENG", "ING", "ONG", "AI", "AN", "AO", "EI",
                                        "EN",  "ER",  "IE",  "IN",  "IU", "OU", "UI", "UN",
                                        "VE",  "VN",  "A",   "E",   "I",  "O",  "U",  "V"};

// Without IH and OY, which no pinyin final uses.
constexpr std::string_view kVowels[] = {"AA", "AO", "UH", "EY", "UW", "AE", "IY",
                                        "AH", "ER", "AW", "OW", "EH", "AY"};

template <size_t N>
std::string_view MatchPrefix(const std::string_view (&table)[N], std::string_view text) {
    for (const std::string_view entry : table) {
        if (text.substr(0, entry.size()) == entry) {
            return entry;
        }
    }
    // An empty text ends here too, as no entry is empty. Matches are views into the tables and so
    // outlive the text.
    return {};
}

}  // namespace

std::string_view MatchInitial(std::string_view pinyin) {
    return MatchPrefix(kInitials, pinyin);
}

std::string_view MatchFinal(std::string_view pinyin) {
    return MatchPrefix(kFinals, pinyin);
}

bool IsVowel(std::string_view phone) {
    return !MatchPrefix(kVowels, phone).empty();
}

bool EndsInDigit(std::string_view text) {
    return !text.empty() && text.back() >= '0' && text.back() <= '9';
}

}  // namespace AudioEngine::Speech::Utils::Phonetics
