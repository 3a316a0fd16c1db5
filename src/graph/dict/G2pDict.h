#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "graph/dict/DArrayTrie.h"

namespace AudioEngine::Speech::Utils {

// One grapheme-to-phoneme dictionary on disk: a heap file of records, and a trie file that maps each word
// to the byte offset of its record. A record is a list of fields, each ended by a TAB, and then a NUL.
//
// The two files are not checked against each other, but no lookup leaves the heap. Lookups may run on
// several threads at once.
class G2pDict {
public:
    using Records = std::map<std::string, std::vector<std::string>>;

    // Writes the records in key order, and gives the keys and offsets from which to build the trie.
    static bool WriteHeap(const Records& records, const std::string& path, std::vector<std::string>& words,
                          std::vector<int>& offsets);

    G2pDict() = default;
    ~G2pDict() { Close(); }
    G2pDict(const G2pDict&) = delete;
    G2pDict& operator=(const G2pDict&) = delete;

    // OpenTrie closes what was open; the dictionary is open once OpenHeap has succeeded as well.
    bool OpenTrie(const std::string& path);
    bool OpenHeap(const std::string& path);
    void Close();
    bool IsOpen() const { return mHeap != nullptr; }

    bool Contains(const std::string& word) const;

    // The fields of the word's record. False for an unknown word, or a record that is not wholly in the heap.
    bool Find(const std::string& word, std::vector<std::string>& fields) const;

private:
    // Null where Find fails; otherwise a NUL follows inside the heap.
    const char* FindRecord(const std::string& word) const;

    DArrayTrie mTrie;
    void* mHeap = nullptr;
    size_t mHeapLen = 0;
};

}  // namespace AudioEngine::Speech::Utils
