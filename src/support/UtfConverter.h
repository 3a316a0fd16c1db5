#pragma once

#include <string>

namespace AudioEngine::Speech::Utils {

using Utf16String = std::u16string;

// Converts between UTF-8 and UTF-16, whatever the process's locale is. Stateless.
// A failed conversion leaves `out` as it was.
class UtfConverter {
public:
    // Drops overlong forms, surrogates and characters above U+FFFF. A stray or cut-off lead byte
    // makes the whole result empty.
    static std::string GetLegalUtf8Algorithm(const std::string& text);

    // Converts the legal part of `text`. Fails if that is empty or malformed.
    static bool Utf8ToUtf16(const std::string& text, Utf16String& out);

    // Fails on an unpaired surrogate.
    static bool Utf16ToUtf8(const Utf16String& text, std::string& out);

    // For callers to whom a failure is the same as an empty text.
    static Utf16String ToUtf16(const std::string& text) {
        Utf16String out;
        Utf8ToUtf16(text, out);
        return out;
    }
    static std::string ToUtf8(const Utf16String& text) {
        std::string out;
        Utf16ToUtf8(text, out);
        return out;
    }
};

}  // namespace AudioEngine::Speech::Utils
