#include "support/bounds/Limits.h"

using namespace AudioEngine::Speech::Utils::Bounds;

namespace {

constexpr size_t kSmallCopyBytes = 64;
constexpr size_t kSmallFillBytes = 32;

int Clear(void* dest, size_t size, int code) {
    std::memset(dest, 0, size);
    return code;
}

bool CanCopy(const void* dest, size_t size, const void* source, size_t count) {
    return count != 0 && count <= size && dest != nullptr && source != nullptr &&
           !Overlap(dest, source, count);
}

int CheckMove(void* dest, size_t size, const void* source, size_t count) {
    if (const int code = CheckDestination<char>(dest, size); code != BC_OK) {
        return code;
    }
    if (source == nullptr) {
        return Clear(dest, size, BC_EINVAL_CLEARED);
    }
    return count > size ? Clear(dest, size, BC_ERANGE_CLEARED) : BC_OK;
}

// The outcome of a copy that is refused, or that has nothing to do.
int SkipCopy(void* dest, size_t size, const void* source, size_t count) {
    const int code = CheckMove(dest, size, source, count);
    return code == BC_OK && dest != source && count != 0 ? Clear(dest, size, BC_EOVERLAP_CLEARED) : code;
}

// Covers up to 2 * kWidth bytes with two moves of constant size, which need no library call.
template <size_t kWidth>
void CopySmall(void* dest, const void* source, size_t count) {
    if (count >= kWidth) {
        const size_t tail = count - kWidth;
        std::memcpy(dest, source, kWidth);
        std::memcpy(static_cast<char*>(dest) + tail, static_cast<const char*>(source) + tail, kWidth);
    } else if constexpr (kWidth > 1) {
        CopySmall<kWidth / 2>(dest, source, count);
    }
}

template <typename Move>
int MoveWide(wchar_t* dest, size_t size, const wchar_t* source, size_t count, Move move) {
    if (!IsValidSize<wchar_t>(size)) {
        return BC_ERANGE;
    }
    if (count > size) {
        return dest == nullptr ? BC_ERANGE : Clear(dest, size * sizeof(wchar_t), BC_ERANGE_CLEARED);
    }
    return move(dest, size * sizeof(wchar_t), source, count * sizeof(wchar_t));
}

}  // namespace

const char* GetVarnixVersion(unsigned short* number) {
    if (number != nullptr) {
        *number = 0x510;
    }
    return "1.1.16";
}

int memcpy_s(void* dest, size_t size, const void* source, size_t count) {
    if (size > BC_MAX_LEN || !CanCopy(dest, size, source, count)) {
        return SkipCopy(dest, size, source, count);
    }
    std::memcpy(dest, source, count);
    return BC_OK;
}

int memcpy_sOptTc(void* dest, size_t size, const void* source, size_t count) {
    if (!CanCopy(dest, size, source, count)) {
        return SkipCopy(dest, size, source, count);
    }
    if (count <= kSmallCopyBytes) {
        CopySmall<kSmallCopyBytes / 2>(dest, source, count);
    } else {
        std::memcpy(dest, source, count);
    }
    return BC_OK;
}

int memcpy_sOptAsm(void* dest, size_t size, const void* source, size_t count) {
    return size > BC_MAX_LEN ? BC_ERANGE : memcpy_sOptTc(dest, size, source, count);
}

int memmove_s(void* dest, size_t size, const void* source, size_t count) {
    const int code = CheckMove(dest, size, source, count);
    if (code == BC_OK) {
        std::memmove(dest, source, count);
    }
    return code;
}

int memset_s(void* dest, size_t size, int value, size_t count) {
    if (const int code = CheckDestination<char>(dest, size); code != BC_OK) {
        return code;
    }
    std::memset(dest, value, count <= size ? count : size);
    return count <= size ? BC_OK : BC_ERANGE_CLEARED;
}

int memset_sOptTc(void* dest, size_t size, int value, size_t count) {
    if (dest == nullptr || size == 0 || count > size) {
        return memset_s(dest, size, value, count);
    }
    if (count <= kSmallFillBytes) {
        char pattern[kSmallFillBytes];
        std::memset(pattern, value, sizeof(pattern));
        CopySmall<kSmallFillBytes / 2>(dest, pattern, count);
    } else {
        std::memset(dest, value, count);
    }
    return BC_OK;
}

int memset_sOptAsm(void* dest, size_t size, int value, size_t count) {
    return size > BC_MAX_LEN ? BC_ERANGE : memset_sOptTc(dest, size, value, count);
}

int wmemcpy_s(wchar_t* dest, size_t size, const wchar_t* source, size_t count) {
    return MoveWide(dest, size, source, count, memcpy_s);
}

int wmemmove_s(wchar_t* dest, size_t size, const wchar_t* source, size_t count) {
    return MoveWide(dest, size, source, count, memmove_s);
}
