#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace AudioEngine::Speech::Asr {

// Reads a graph's word-to-phone index ("w2p.idx") through a read-only mapping. The file holds a 32-bit
// word count, one 32-bit heap offset for each word, and a heap of 16-bit phone ids.
//
// Word2Phones may run on several threads at once, but not beside Init or UnInit.
class WordPhoneIndexer {
public:
    // The first phone id and the number of ids. Points into the mapping: valid until UnInit.
    using Pronunciation = std::pair<const int16_t*, size_t>;

    static constexpr int32_t kNoPronunciation = -1;  // in place of a word's offset
    static constexpr int16_t kEndOfPronunciation = -1;
    static constexpr int16_t kEndOfWord = -2;

    WordPhoneIndexer() = default;
    ~WordPhoneIndexer();
    WordPhoneIndexer(const WordPhoneIndexer&) = delete;
    WordPhoneIndexer& operator=(const WordPhoneIndexer&) = delete;

    // Maps the file in place of any earlier one. A file too short for its word count is refused, and
    // leaves nothing mapped.
    bool Init(const std::string& path);

    // The word's pronunciations in file order. False, with none, for an unknown or unpronounced word.
    bool Word2Phones(int32_t wordId, std::vector<Pronunciation>& pronunciations) const;

    // Unmaps the file. Without one it only logs, as a second UnInit does.
    void UnInit();

private:
    // Unmaps the file if there is one, without a word.
    void Release();
    void Forget();

    const int32_t* mOffsets = nullptr;
    const int16_t* mHeap = nullptr;
    size_t mHeapSize = 0;  // in phone ids
    void* mAddr = nullptr;
    size_t mLen = 0;
    int32_t mWordNum = 0;
};

}  // namespace AudioEngine::Speech::Asr
