/*
 * Finds a word's record by asking the trie for a byte offset and reading the mapped heap at that
 * place. WriteHeap prepares the other side: the heap file, and the words and offsets from which to
 * build a trie. OpenTrie has to come before OpenHeap, since it first closes both halves.
 */
#include "graph/dict/G2pDict.h"

#include <sys/mman.h>

#include <cstring>

#include "support/FileUtil.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kFieldEnd[] = "\t";

}  // namespace

bool G2pDict::WriteHeap(const Records& records, const std::string& path, std::vector<std::string>& words,
                        std::vector<int>& offsets) {
    words.clear();
    offsets.clear();
    std::string heap;
    for (const auto& [word, fields] : records) {
        words.push_back(word);
        // Taken before the record is appended, so it is where the record starts. A first record
        // with the fields "x" and "yz" fills 6 bytes, and the second word gets offset 6.
        offsets.push_back(static_cast<int>(heap.size()));
        for (const std::string& field : fields) {
            heap.append(field).append(kFieldEnd);
        }
        heap.push_back('\0');
    }
    return FileUtil::ReplaceFile(path, heap);
}

bool G2pDict::OpenTrie(const std::string& path) {
    Close();
    return mTrie.Open(path) == 0;
}

bool G2pDict::OpenHeap(const std::string& path) {
    mHeap = FileUtil::OpenReadonlyMmap(path.c_str(), MAP_SHARED | MAP_POPULATE, mHeapLen);
    return IsOpen();
}

void G2pDict::Close() {
    mTrie.Clear();
    if (IsOpen()) {
        FileUtil::UnMap(mHeap, mHeapLen);
    }
    mHeap = nullptr;
    mHeapLen = 0;
}

bool G2pDict::Contains(const std::string& word) const {
    return FindRecord(word) != nullptr;
}

bool G2pDict::Find(const std::string& word, std::vector<std::string>& fields) const {
    const char* record = FindRecord(word);
    if (record == nullptr) {
        return false;
    }
    StringUtil::Split(record, kFieldEnd, fields);
    return true;
}

const char* G2pDict::FindRecord(const std::string& word) const {
    const int offset = mTrie.Search(word);
    if (offset < 0 || static_cast<size_t>(offset) >= mHeapLen) {
        return nullptr;
    }
    const char* record = static_cast<const char*>(mHeap) + offset;
    // Find reads the record up to its NUL, so a record cut off by the end of the heap counts as
    // not found.
    return std::memchr(record, '\0', mHeapLen - offset) != nullptr ? record : nullptr;
}

}  // namespace AudioEngine::Speech::Utils
