/*
 * Copies, joins and splits strings in buffers of known size, with one template for char and
 * wchar_t behind the exported functions. A copy runs through CheckCopy(), the overlap test and
 * Store(), while Append() measures both strings itself before it calls Store(). The destination is
 * judged first, because later failures write a terminator into it. From then on, a failed copy or
 * append leaves an empty string and not a half-written one.
 */
#include <algorithm>
#include <string_view>

#include "support/bounds/Limits.h"

using namespace AudioEngine::Speech::Utils::Bounds;

namespace {

template <typename Char>
int Empty(Char* dest, int code) {
    dest[0] = 0;
    return code;
}

template <typename Char>
int CheckArguments(Char* dest, size_t size, const Char* source, size_t count) {
    if (const int code = CheckDestination<Char>(dest, size); code != BC_OK) {
        return code;
    }
    if (source == nullptr) {
        return Empty(dest, BC_EINVAL_CLEARED);
    }
    return count > kMaxLength<Char> ? Empty(dest, BC_ERANGE_CLEARED) : BC_OK;
}

// All checks of a copy but that for overlap. Sets `length` to the characters to copy.
template <typename Char>
int CheckCopy(Char* dest, size_t size, const Char* source, size_t count, size_t& length) {
    if (const int code = CheckArguments(dest, size, source, count); code != BC_OK) {
        return code;
    }
    // Measuring stops at `size`, so a length equal to `size` means that the terminator has no
    // room. With size 4, "abcd" gives 4 and is refused, but a count of 3 cuts it to "abc", which
    // fits.
    length = LengthUpTo(source, std::min(size, count));
    if (count == 0) {
        return Empty(dest, BC_OK);
    }
    return length < size ? BC_OK : Empty(dest, BC_ERANGE_CLEARED);
}

template <typename Char>
int Store(Char* dest, const Char* source, size_t length) {
    std::memmove(dest, source, length * sizeof(Char));
    // Written separately, because a count may have cut the source before its own terminator.
    dest[length] = 0;
    return BC_OK;
}

template <typename Char>
int Copy(Char* dest, size_t size, const Char* source, size_t count = kMaxLength<Char>) {
    size_t length = 0;
    if (const int code = CheckCopy(dest, size, source, count, length); code != BC_OK) {
        return code;
    }
    // A string may be copied onto itself. Otherwise the range tested includes the terminator,
    // hence the + 1.
    if (dest != source && Overlap(dest, source, (length + 1) * sizeof(Char))) {
        return Empty(dest, BC_EOVERLAP_CLEARED);
    }
    return Store(dest, source, length);
}

// Without a count, the source is only measured as far as there is room for it.
template <typename Char>
int Append(Char* dest, size_t size, const Char* source, const size_t* count = nullptr) {
    if (const int code = CheckArguments(dest, size, source, count != nullptr ? *count : 0); code != BC_OK) {
        return code;
    }
    const size_t used = LengthUpTo(dest, size);
    const size_t length = LengthUpTo(source, count != nullptr ? *count : size - used);
    const bool unterminated = used == size;

    // The new terminator lands at destEnd + length, hence >= below. With dest at 100, 5 chars used
    // and 3 to add, it lands at 108, so a source at 108 is hit and one at 109 is not.
    const uintptr_t destEnd = Address(dest + used);
    const bool runsIntoSource =
        Address(dest) < Address(source) && destEnd + length * sizeof(Char) >= Address(source);
    const bool runsIntoDest = Address(source) < Address(dest) && Address(source + length) >= Address(dest);
    if (runsIntoSource || runsIntoDest) {
        return Empty(dest,
                     unterminated && Address(source) >= destEnd ? BC_EINVAL_CLEARED : BC_EOVERLAP_CLEARED);
    }
    // Neither test above catches equal pointers, so they are refused here. With size 8 and "abcde"
    // in place, "xy" makes 7 and fits, while "xyz" makes 8 and does not.
    if (dest == source || used + length >= size) {
        return Empty(dest, unterminated ? BC_EINVAL_CLEARED : BC_ERANGE_CLEARED);
    }
    return Store(dest + used, source, length);
}

template <typename Char>
Char* NextToken(Char* text, const Char* delimiters, Char** context) {
    if (delimiters == nullptr || context == nullptr || (text == nullptr && *context == nullptr)) {
        return nullptr;
    }
    // The view leaves out the terminator, so the skipping loop below stops at the end of the text.
    const std::basic_string_view<Char> set(delimiters);
    Char* token = text != nullptr ? text : *context;
    while (set.find(*token) != set.npos) {
        ++token;
    }
    Char* end = token;
    while (*end != 0 && set.find(*end) == set.npos) {
        ++end;
    }
    // The context moves behind the delimiter, or stays on the terminator at the end of the text.
    // "a,,b" split at "," gives "a", then "b", then null.
    if (*end != 0) {
        *end++ = 0;
    }
    *context = end;
    return *token != 0 ? token : nullptr;
}

}  // namespace

int strcpy_s(char* dest, size_t size, const char* source) {
    return Copy(dest, size, source);
}

int strncpy_s(char* dest, size_t size, const char* source, size_t count) {
    return Copy(dest, size, source, count);
}

int wcscpy_s(wchar_t* dest, size_t size, const wchar_t* source) {
    return Copy(dest, size, source);
}

int wcsncpy_s(wchar_t* dest, size_t size, const wchar_t* source, size_t count) {
    // Unlike strncpy_s, this does not cut a string that is copied onto itself.
    if (dest == source && count != 0) {
        return CheckArguments(dest, size, source, count);
    }
    // A count of 0 comes here even for equal pointers and leaves an empty string.
    return Copy(dest, size, source, count);
}

int strcpy_error(char* dest, size_t size, const char* source) {
    return strncpy_error(dest, size, source, BC_MAX_LEN);
}

// Runs the checks of a copy without copying. The destination still changes: a failed check or a
// count of 0 empties it.
int strncpy_error(char* dest, size_t size, const char* source, size_t count) {
    size_t length = 0;
    return CheckCopy(dest, size, source, count, length);
}

int strcat_s(char* dest, size_t size, const char* source) {
    return Append(dest, size, source);
}

int strncat_s(char* dest, size_t size, const char* source, size_t count) {
    return Append(dest, size, source, &count);
}

int wcscat_s(wchar_t* dest, size_t size, const wchar_t* source) {
    return Append(dest, size, source);
}

int wcsncat_s(wchar_t* dest, size_t size, const wchar_t* source, size_t count) {
    return Append(dest, size, source, &count);
}

char* strtok_s(char* text, const char* delimiters, char** context) {
    return NextToken(text, delimiters, context);
}

wchar_t* wcstok_s(wchar_t* text, const wchar_t* delimiters, wchar_t** context) {
    return NextToken(text, delimiters, context);
}

char* gets_s(char* buffer, size_t size) {
    if (CheckDestination<char>(buffer, size) != BC_OK ||
        std::fgets(buffer, static_cast<int>(size), stdin) == nullptr) {
        return nullptr;
    }
    // If nothing but line ends was read, the search gives npos, and npos + 1 is 0, which leaves an
    // empty string.
    buffer[std::string_view(buffer).find_last_not_of("\r\n") + 1] = '\0';
    return buffer;
}
