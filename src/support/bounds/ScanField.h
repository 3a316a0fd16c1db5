#pragma once

#include <cstdint>
#include <string_view>

namespace AudioEngine::Speech::Utils::Bounds {

// One "%[*][width][length]letter" of a scanning format.
template <typename Char>
struct ScanField {
    static constexpr int64_t kNoWidth = INT64_MAX;

    // Reads what follows a '%'. Returns false for a width that is too large.
    bool SecDecodeScanFlag(const Char*& format);

    bool IsText() const { return conversion == 'c' || conversion == 's' || conversion == '['; }
    bool SetContains(int64_t code) const;

    bool suppressed = false;
    int64_t width = kNoWidth;
    int numberBytes = sizeof(int);  // 8 also makes a float a double
    bool forces64Bits = false;      // only an integer field
    bool wideText = false;
    Char letter = 0;      // as written
    char conversion = 0;  // the letter in lower case, or 0 if it names no conversion

    // Of "%[".
    bool setIsClosed = false;
    bool setIsNegated = false;
    std::basic_string_view<Char> set;
};

}  // namespace AudioEngine::Speech::Utils::Bounds
