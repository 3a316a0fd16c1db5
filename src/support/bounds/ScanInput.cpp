/*
 * Feeds a scanner characters from a text or a stream through one path of Peek() and Take(). The
 * constructor picks between a text in memory, a seekable stream read in blocks, and a stream read
 * one character at a time. A start position of 0 or more marks the block case from then on. The
 * destructor gives back to the stream what was read ahead but not taken.
 */
#include "support/bounds/ScanInput.h"

#include <string_view>

namespace AudioEngine::Speech::Utils::Bounds {

template <typename Char>
ScanInput<Char>::ScanInput(const SecInputSource& source) : mStream(source.stream) {
    if (mStream == nullptr) {
        mUnread = static_cast<const char*>(source.text);
        mUnreadBytes = source.length * sizeof(Char);
    } else if (mStream != stdin) {
        // For a pipe, ftell gives -1, which keeps ReadsBlocks() false and the stream on single
        // characters.
        mStartPosition = std::ftell(mStream);
    }
    if (mStartPosition == 0) {
        SkipByteOrderMark();
    }
}

template <typename Char>
ScanInput<Char>::~ScanInput() {
    if (ReadsBlocks()) {
        // After a 3-byte mark and 5 taken chars this seeks to 8. A character that was only peeked
        // at is not counted, so it is read again later.
        std::fseek(mStream, mStartPosition + static_cast<long>(mTaken * sizeof(Char)), SEEK_SET);
        // Seeking forgets the end of the file, which a caller's feof() loop waits for.
        if (SawEnd() && mUnreadBytes == 0) {
            std::fgetc(mStream);
        }
    } else if (mStream != nullptr && mNext && !SawEnd()) {
        if constexpr (kIsWide<Char>) {
            std::ungetwc(static_cast<wint_t>(*mNext), mStream);
        } else {
            std::ungetc(static_cast<int>(*mNext), mStream);
        }
    }
}

template <typename Char>
int64_t ScanInput<Char>::SecGetChar() {
    if (mStream != nullptr && !ReadsBlocks()) {
        if constexpr (kIsWide<Char>) {
            const wint_t c = std::fgetwc(mStream);
            return c == WEOF ? kEnd : c;
        } else {
            return std::fgetc(mStream);
        }
    }
    if (ReadsBlocks() && mUnreadBytes < sizeof(Char)) {
        ReadBlock();
    }
    if (mUnreadBytes < sizeof(Char)) {
        return kEnd;
    }
    // Unsigned, so that the char 0xFF becomes 255 and not -1, which is kEnd.
    std::make_unsigned_t<Char> code = 0;
    // Copied bytewise, because a 2-byte mark leaves the wide characters behind it unaligned.
    std::memcpy(&code, mUnread, sizeof(code));
    mUnread += sizeof(code);
    mUnreadBytes -= sizeof(code);
    return code;
}

// The start of a wide character that the last block cut stays in front.
template <typename Char>
void ScanInput<Char>::ReadBlock() {
    std::memmove(mBlock, mUnread, mUnreadBytes);
    mUnread = mBlock;
    mUnreadBytes += std::fread(mBlock + mUnreadBytes, 1, kBlockBytes, mStream);
}

template <typename Char>
void ScanInput<Char>::SkipByteOrderMark() {
    ReadBlock();
    const std::string_view head = std::string_view(mUnread, mUnreadBytes).substr(0, kIsWide<Char> ? 2 : 3);
    if (kIsWide<Char> ? head == "\xFE\xFF" || head == "\xFF\xFE" : head == "\xEF\xBB\xBF") {
        mStartPosition = static_cast<long>(head.size());
        mUnread += head.size();
        mUnreadBytes -= head.size();
    }
}

template class ScanInput<char>;
template class ScanInput<wchar_t>;

}  // namespace AudioEngine::Speech::Utils::Bounds
