#pragma once

#include <cstdint>
#include <optional>

#include "support/bounds/Limits.h"

namespace AudioEngine::Speech::Utils::Bounds {

// The characters of one scanning call. On destruction, a stream is left just behind the last one taken.
template <typename Char>
class ScanInput {
public:
    static constexpr int64_t kEnd = -1;

    explicit ScanInput(const SecInputSource& source);
    ~ScanInput();
    ScanInput(const ScanInput&) = delete;
    ScanInput& operator=(const ScanInput&) = delete;

    // The next character's code, or kEnd. It stays the next until it is taken.
    int64_t Peek() {
        if (!mNext) {
            mNext = SecGetChar();
        }
        return *mNext;
    }

    // Only after Peek() has shown a character.
    Char Take() {
        const auto c = static_cast<Char>(Peek());
        mNext.reset();
        ++mTaken;
        return c;
    }

    uint64_t Taken() const { return mTaken; }
    bool SawEnd() const { return mNext == kEnd; }

private:
    static constexpr size_t kBlockBytes = 1024;

    bool ReadsBlocks() const { return mStartPosition >= 0; }
    int64_t SecGetChar();
    void ReadBlock();
    void SkipByteOrderMark();

    FILE* const mStream;
    long mStartPosition = -1;  // of the first character, in a stream that is read in blocks
    char mBlock[kBlockBytes + sizeof(Char)];
    const char* mUnread = mBlock;  // in the text or the block
    size_t mUnreadBytes = 0;
    std::optional<int64_t> mNext;
    uint64_t mTaken = 0;
};

}  // namespace AudioEngine::Speech::Utils::Bounds
