#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include <murmel/BoundsChecking.h>

// What the narrow and the wide bounds-checking functions share.
namespace AudioEngine::Speech::Utils::Bounds {

template <typename Char>
constexpr bool kIsWide = std::is_same_v<Char, wchar_t>;

template <typename Char>
constexpr size_t kMaxLength = kIsWide<Char> ? BC_WIDE_MAX_LEN : BC_MAX_LEN;

template <typename Char>
constexpr bool IsValidSize(size_t size) {
    return size >= 1 && size <= kMaxLength<Char>;
}

// BC_OK if the destination may be written to.
template <typename Char>
int CheckDestination(const void* dest, size_t size) {
    if (!IsValidSize<Char>(size)) {
        return BC_ERANGE;
    }
    return dest == nullptr ? BC_EINVAL : BC_OK;
}

inline uintptr_t Address(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Whether two areas of the same length share a byte.
inline bool Overlap(const void* a, const void* b, size_t bytes) {
    return Address(a) - Address(b) < bytes || Address(b) - Address(a) < bytes;
}

inline size_t LengthUpTo(const char* text, size_t limit) {
    return strnlen(text, limit);
}

inline size_t LengthUpTo(const wchar_t* text, size_t limit) {
    return wcsnlen(text, limit);
}

}  // namespace AudioEngine::Speech::Utils::Bounds
