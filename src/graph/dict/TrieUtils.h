#pragma once

#include <string>
#include <vector>

#include "graph/dict/G2pDict.h"

namespace AudioEngine::Speech::Utils {

// Holds the Chinese and the English pronunciation dictionary open and looks words up in them. A Chinese
// record alternates the pinyin and the phones of each syllable; an English one lists phone strings.
//
// An empty result means that the word is unknown or the dictionary closed. There is no lock: the owner
// keeps opening and closing apart from the searches. The destructor closes both dictionaries.
class TrieUtils {
public:
    using Strings = std::vector<std::string>;
    using Readings = std::vector<Strings>;  // each with one string for each character

    // Opening replaces a dictionary that is still open; a failure leaves it closed.
    bool TrieChnOpen(const std::string& triePath, const std::string& heapPath);
    bool TrieEngOpen(const std::string& triePath, const std::string& heapPath);
    bool TrieChnClose();
    bool TrieEngClose();

    bool TrieChnWordsExist(const std::string& word) const;
    bool TrieChnWordsExist(const std::u16string& word) const;
    bool TrieEngWordExist(const std::string& word) const;
    bool TrieEngWordExist(const std::u16string& word) const;

    // The readings of a whole Chinese word, as pinyin and as phones, in the same order.
    Readings TrieChnWordsPySearch(const std::string& word) const;
    Readings TrieChnWordsPySearch(const std::u16string& word) const;
    Readings TrieChnWordsPhSearch(const std::string& word) const;
    Readings TrieChnWordsPhSearch(const std::u16string& word) const;

    // The readings of one Chinese character, likewise.
    Strings TrieChnWordPySearch(const std::string& character) const;
    Strings TrieChnWordPySearch(const std::u16string& character) const;
    Strings TrieChnWordPhSearch(const std::string& character) const;
    Strings TrieChnWordPhSearch(const std::u16string& character) const;

    // One phone string for each pronunciation.
    Strings TrieEngWordPhSearch(const std::string& word) const;
    Strings TrieEngWordPhSearch(const std::u16string& word) const;

    // One piece for each UTF-16 unit; none when the text is not valid UTF-16.
    static std::vector<std::u16string> SplitWordsToWord(const std::u16string& word);

private:
    G2pDict mChnDict;
    G2pDict mEngDict;
};

}  // namespace AudioEngine::Speech::Utils
