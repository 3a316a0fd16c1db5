/*
 * Looks up Chinese and English words by fetching a flat list of strings from a G2pDict and
 * reshaping it for the caller. The UTF-16 lookups make a UTF-8 key with ToKey and hand over to
 * their UTF-8 overloads, so the dictionaries are searched with UTF-8 only. FindFields does the
 * fetch for the pronunciation searches. Whole Chinese words then go through GroupByReading, single
 * characters through TakeColumn, and English words are returned as fetched. A closed dictionary is
 * logged and gives an empty list, which the later steps must accept.
 */
#include "graph/dict/TrieUtils.h"

#include <utility>

#include "support/Log.h"
#include "support/UtfConverter.h"

namespace AudioEngine::Speech::Utils {
namespace {

using Strings = TrieUtils::Strings;
using Readings = TrieUtils::Readings;

constexpr char kLogTag[] = "TRY_CATCH_UTILS";

// Which of a syllable's two fields.
enum Column { PINYIN = 0, PHONES = 1, COLUMN_COUNT = 2 };

// The heap is tried only once the trie is open, so a failed call logs one message, which names the
// part that failed.
bool Open(G2pDict& dict, const char* language, const std::string& triePath, const std::string& heapPath) {
    if (!dict.OpenTrie(triePath)) {
        LOGE("dic %{public}s open failed", language);
        return false;
    }
    if (!dict.OpenHeap(heapPath)) {
        LOGE("heap %{public}s open failed", language);
        return false;
    }
    return true;
}

bool Exists(const G2pDict& dict, const char* language, const std::string& word) {
    if (!dict.IsOpen()) {
        LOGI("%{public}s exist dic %{public}s not open", language, language);
        return false;
    }
    return dict.Contains(word);
}

// An unopened dictionary and a failed search both come back as a plain list, without a status. The
// caller can tell them apart only in the log, where the two messages passed in name the search.
Strings FindFields(const G2pDict& dict, const std::string& word, const char* notOpenMessage,
                   const char* searchName) {
    Strings fields;
    if (!dict.IsOpen()) {
        LOGE("%{public}s", notOpenMessage);
    } else if (!dict.Find(word, fields)) {
        LOGE("%{public}s Search failed: %{public}d", searchName, DArrayTrie::kNotFound);
    }
    return fields;
}

// Fields alternate pinyin and phones, so starting at the column and stepping by two picks one
// kind. From {p0, h0, p1, h1}, PHONES takes indexes 1 and 3 and gives {h0, h1}.
Strings TakeColumn(Strings fields, Column column) {
    Strings taken;
    for (size_t i = column; i < fields.size(); i += COLUMN_COUNT) {
        taken.push_back(std::move(fields[i]));
    }
    return taken;
}

// Nothing in a record marks where a reading ends: each has one syllable for each character of the word.
Readings GroupByReading(Strings fields, Column column, const std::string& word, const char* searchName) {
    // Leaving here keeps a word without fields from being reported as a conversion failure as
    // well.
    if (fields.empty()) {
        return {};
    }
    // The length is counted in UTF-16 units, not in the bytes of the UTF-8 word. Zero has to be
    // refused, because the length is a divisor below.
    const size_t length = UtfConverter::ToUtf16(word).size();
    if (length == 0) {
        LOGE("%{public}s convert utf8 to utf16 failed", searchName);
        return {};
    }
    // For a word of two characters, 8 fields make 8 / 2 / 2 = 2 readings. Syllable 3 then goes to
    // readings[3 / 2 = 1] and comes from field 6 for the pinyin or 7 for the phones. The division
    // rounds down, so fields that do not fill a whole reading are left out, and the loop bound
    // keeps the index inside the list.
    Readings readings(fields.size() / COLUMN_COUNT / length);
    for (size_t syllable = 0; syllable < readings.size() * length; ++syllable) {
        readings[syllable / length].push_back(std::move(fields[syllable * COLUMN_COUNT + column]));
    }
    return readings;
}

// A failure gives the empty key, which no dictionary holds.
std::string ToKey(const std::u16string& word, const char* logPrefix) {
    std::string key;
    if (!UtfConverter::Utf16ToUtf8(word, key)) {
        LOGE("%{public}sconvert utf16 to utf8 failed", logPrefix);
    }
    return key;
}

}  // namespace

// An empty path is turned away before the dictionary object is touched.
bool TrieUtils::TrieChnOpen(const std::string& triePath, const std::string& heapPath) {
    if (triePath.empty() || heapPath.empty()) {
        LOGE("triePath or heapPath is null");
        return false;
    }
    return Open(mChnDict, "chn", triePath, heapPath);
}

bool TrieUtils::TrieEngOpen(const std::string& triePath, const std::string& heapPath) {
    if (triePath.empty() || heapPath.empty()) {
        LOGE("trie path or heap path is null");
        return false;
    }
    return Open(mEngDict, "eng", triePath, heapPath);
}

bool TrieUtils::TrieChnClose() {
    mChnDict.Close();
    return true;
}

bool TrieUtils::TrieEngClose() {
    mEngDict.Close();
    return true;
}

bool TrieUtils::TrieChnWordsExist(const std::string& word) const {
    return Exists(mChnDict, "chn", word);
}

bool TrieUtils::TrieChnWordsExist(const std::u16string& word) const {
    return TrieChnWordsExist(ToKey(word, "chn exist "));
}

bool TrieUtils::TrieEngWordExist(const std::string& word) const {
    return Exists(mEngDict, "eng", word);
}

bool TrieUtils::TrieEngWordExist(const std::u16string& word) const {
    return TrieEngWordExist(ToKey(word, "eng exist "));
}

// This and TrieChnWordsPhSearch cut the same record in the same way and differ only in the column.
// Entry [r][s] of both results therefore describes the same syllable of the same reading.
Readings TrieUtils::TrieChnWordsPySearch(const std::string& word) const {
    Strings fields = FindFields(mChnDict, word, "py search dic chn not open", "chn words py");
    return GroupByReading(std::move(fields), PINYIN, word, "py search");
}

Readings TrieUtils::TrieChnWordsPySearch(const std::u16string& word) const {
    return TrieChnWordsPySearch(ToKey(word, ""));
}

Readings TrieUtils::TrieChnWordsPhSearch(const std::string& word) const {
    Strings fields = FindFields(mChnDict, word, "chn ph search dic chn not open", "chn words ph");
    return GroupByReading(std::move(fields), PHONES, word, "chn ph search");
}

Readings TrieUtils::TrieChnWordsPhSearch(const std::u16string& word) const {
    return TrieChnWordsPhSearch(ToKey(word, "chn ph search "));
}

Strings TrieUtils::TrieChnWordPySearch(const std::string& character) const {
    // With a single character each pinyin and phones pair is a complete reading, so no grouping by
    // word length is needed.
    return TakeColumn(FindFields(mChnDict, character, "g2p heap addr is null", "chn word py"), PINYIN);
}

Strings TrieUtils::TrieChnWordPySearch(const std::u16string& character) const {
    return TrieChnWordPySearch(ToKey(character, "chn py search "));
}

Strings TrieUtils::TrieChnWordPhSearch(const std::string& character) const {
    return TakeColumn(FindFields(mChnDict, character, "chn ph search dic chn not open", "chn word ph"),
                      PHONES);
}

Strings TrieUtils::TrieChnWordPhSearch(const std::u16string& character) const {
    return TrieChnWordPhSearch(ToKey(character, "chn ph search "));
}

Strings TrieUtils::TrieEngWordPhSearch(const std::string& word) const {
    // English records have no columns, so the fields are the result as they stand.
    return FindFields(mEngDict, word, "eng ph search dic eng not open", "dic eng ph");
}

Strings TrieUtils::TrieEngWordPhSearch(const std::u16string& word) const {
    return TrieEngWordPhSearch(ToKey(word, "eng ph search "));
}

std::vector<std::u16string> TrieUtils::SplitWordsToWord(const std::u16string& word) {
    std::vector<std::u16string> pieces;
    // The key is built only to test the text and is then dropped. An empty word also gives an
    // empty key, and so no pieces.
    if (!ToKey(word, "split ").empty()) {
        for (const char16_t unit : word) {
            // This makes a string of one unit. A character stored as a surrogate pair is therefore
            // split over two pieces.
            pieces.emplace_back(1, unit);
        }
    }
    return pieces;
}

}  // namespace AudioEngine::Speech::Utils
