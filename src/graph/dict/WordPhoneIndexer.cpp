/*
 * Maps an index file, checks that its offset table fits, and cuts a word's stretch of the phone
 * heap into pronunciations. Init sets the pointers that Word2Phones reads, and the results point
 * into the mapping instead of copying phone ids.
 */
#include "graph/dict/WordPhoneIndexer.h"

#include <sys/mman.h>

#include <algorithm>

#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;

constexpr char kLogTag[] = "PhoneUtil";

}  // namespace

WordPhoneIndexer::~WordPhoneIndexer() {
    Release();
}

bool WordPhoneIndexer::Init(const std::string& path) {
    Release();
    if (path.empty()) {
        LOGE("indexer file is null");
        return false;
    }
    mAddr = FileUtil::OpenReadonlyMmap(path.c_str(), MAP_SHARED | MAP_POPULATE, mLen);
    if (mAddr == nullptr) {
        LOGE("mmap fail");
        return false;
    }

    const auto* table = static_cast<const int32_t*>(mAddr);
    const size_t capacity = mLen / sizeof(int32_t);
    // The capacity test comes first because table[0] may be read only if the file holds an
    // integer. The capacity includes the count itself, so 3 words need at least 4 integers.
    if (capacity == 0 || table[0] < 0 || static_cast<size_t>(table[0]) >= capacity) {
        LOGE("indexer file is too short for its word count");
        UnInit();
        return false;
    }
    mWordNum = table[0];
    mOffsets = table + 1;
    mHeap = reinterpret_cast<const int16_t*>(mOffsets + mWordNum);
    // With 3 words in a 30-byte file, (30 - 16) / 2 leaves 7 phone ids.
    mHeapSize = (mLen - sizeof(int32_t) * (1 + mWordNum)) / sizeof(int16_t);
    return true;
}

bool WordPhoneIndexer::Word2Phones(int32_t wordId, std::vector<Pronunciation>& pronunciations) const {
    pronunciations.clear();
    // Before Init the word count is 0, so every id is refused here.
    if (wordId < 0 || wordId >= mWordNum) {
        LOGE("word to phones invalid params, word id is %{public}d", wordId);
        return false;
    }
    const int32_t offset = mOffsets[wordId];
    if (offset == kNoPronunciation) {
        return false;
    }
    if (offset < 0 || static_cast<size_t>(offset) >= mHeapSize) {
        LOGE("phone reader pointer is out of range");
        return false;
    }
    const int16_t* first = mHeap + offset;
    if (*first < 0) {
        LOGE("ph_reader first element %{public}d invalid", *first);
        return false;
    }

    // The heap's end bounds the search if no end mark follows. Ids 5 6 -1 7 -2 give the runs {5,
    // 6} and {7}; empty runs are skipped.
    const int16_t* const wordEnd = std::find(first, mHeap + mHeapSize, kEndOfWord);
    while (first != wordEnd) {
        const int16_t* const end = std::find(first, wordEnd, kEndOfPronunciation);
        if (end != first) {
            pronunciations.emplace_back(first, end - first);
        }
        // Only a separator is stepped over; going past wordEnd would make the loop miss its end.
        first = end == wordEnd ? end : end + 1;
    }
    return true;
}

void WordPhoneIndexer::UnInit() {
    FileUtil::UnMap(mAddr, mLen);
    Forget();
}

void WordPhoneIndexer::Release() {
    if (mAddr != nullptr) {
        FileUtil::UnMap(mAddr, mLen);
    }
    Forget();
}

void WordPhoneIndexer::Forget() {
    mOffsets = nullptr;
    mHeap = nullptr;
    mHeapSize = 0;
    mAddr = nullptr;
    mLen = 0;
    mWordNum = 0;
}

}  // namespace AudioEngine::Speech::Asr
