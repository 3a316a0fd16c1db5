#include "support/UtfConverter.h"

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "UtfConverter";
constexpr char32_t kHighSurrogates = 0xD800;
constexpr char32_t kLowSurrogates = 0xDC00;
constexpr char32_t kSurrogatesEnd = 0xE000;

// By the length of a UTF-8 sequence: the marker in its lead byte, and the first code point that needs it.
constexpr unsigned char kLeadMarker[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
constexpr char32_t kFirstCodePoint[] = {0, 0, 0x80, 0x800, 0x10000};

// 0 for a byte that cannot lead a sequence.
size_t SequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
}

char32_t Decode(std::string_view sequence) {
    char32_t code = static_cast<unsigned char>(sequence[0]) - kLeadMarker[sequence.size()];
    for (const char byte : sequence.substr(1)) {
        code = code << 6 | (byte & 0x3F);
    }
    return code;
}

void Encode(char32_t code, std::string& out) {
    size_t length = 4;
    while (code < kFirstCodePoint[length]) {
        --length;
    }
    out += static_cast<char>(kLeadMarker[length] | code >> 6 * (length - 1));
    for (size_t rest = length - 1; rest > 0; --rest) {
        out += static_cast<char>(0x80 | (code >> 6 * (rest - 1) & 0x3F));
    }
}

bool IsSurrogate(char32_t code) {
    return code >= kHighSurrogates && code < kSurrogatesEnd;
}

bool IsLowSurrogate(char32_t code) {
    return code >= kLowSurrogates && code < kSurrogatesEnd;
}

}  // namespace

std::string UtfConverter::GetLegalUtf8Algorithm(const std::string& text) {
    std::string legal;
    for (std::string_view rest = text; !rest.empty();) {
        const size_t length = SequenceLength(rest[0]);
        if (length == 0 || length > rest.size()) {
            return "";
        }
        const char32_t code = Decode(rest.substr(0, length));
        if (length < 4 && code >= kFirstCodePoint[length] && !IsSurrogate(code)) {
            legal += rest.substr(0, length);
        }
        rest.remove_prefix(length);
    }
    return legal;
}

bool UtfConverter::Utf8ToUtf16(const std::string& text, Utf16String& out) {
    const std::string legal = GetLegalUtf8Algorithm(text);
    if (legal.empty()) {
        LOGE("from str is not legal %{public}s", text.c_str());
        return false;
    }
    Utf16String units;
    for (std::string_view rest = legal; !rest.empty();) {
        const std::string_view sequence = rest.substr(0, SequenceLength(rest[0]));
        for (const char continuation : sequence.substr(1)) {
            if ((continuation & 0xC0) != 0x80) {
                LOGE("convert str is %{public}s failed", text.c_str());
                return false;
            }
        }
        units += static_cast<char16_t>(Decode(sequence));
        rest.remove_prefix(sequence.size());
    }
    out = std::move(units);
    return true;
}

bool UtfConverter::Utf16ToUtf8(const Utf16String& text, std::string& out) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (IsSurrogate(code)) {
            if (IsLowSurrogate(code) || !IsLowSurrogate(text[++i])) {  // text[size()] is 0
                LOGE("convert to str range_error");
                return false;
            }
            code = kFirstCodePoint[4] + ((code - kHighSurrogates) << 10) + (text[i] - kLowSurrogates);
        }
        Encode(code, bytes);
    }
    out = std::move(bytes);
    return true;
}

}  // namespace AudioEngine::Speech::Utils
