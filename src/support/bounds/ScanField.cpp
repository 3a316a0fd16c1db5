#include "support/bounds/ScanField.h"

#include <algorithm>
#include <optional>
#include <type_traits>

namespace AudioEngine::Speech::Utils::Bounds {
namespace {

constexpr int64_t kMaxWidthBeforeDigit = 21474836;
constexpr int64_t kMaxSetMember = 0xFFFF;

template <typename Char>
int64_t Code(Char c) {
    return static_cast<std::make_unsigned_t<Char>>(c);
}

template <typename Char>
bool IsOneOf(Char c, std::string_view members) {
    return std::find(members.begin(), members.end(), Code(c)) != members.end();
}

template <typename Char>
char ConversionOf(Char letter) {
    if (IsOneOf(letter, "CDEFGIOPSUX")) {
        return static_cast<char>(letter - 'A' + 'a');
    }
    return IsOneOf(letter, "[cdefginopsux") ? static_cast<char>(letter) : 0;
}

// Returns how many characters the modifier at `format` has; 0 if that is the field's letter.
template <typename Char>
size_t ReadModifier(const Char* format, ScanField<Char>& field, std::optional<bool>& wideText) {
    const Char c = format[0];
    const bool doubled = IsOneOf(c, "hl") && format[1] == c;
    if (c == '*') {
        field.suppressed = true;
    } else if (c == 'h') {
        field.numberBytes = doubled ? sizeof(char) : sizeof(short);
        wideText = false;
    } else if (IsOneOf(c, "lLqjtz")) {
        field.numberBytes = sizeof(int64_t);
        wideText = c == 'l' && !doubled ? true : wideText;
    } else if (c == 'w') {
        wideText = true;
    } else if (c == 'I' &&
               ((format[1] == '3' && format[2] == '2') || (format[1] == '6' && format[2] == '4'))) {
        field.forces64Bits = format[1] == '6';
        return 3;
    } else if (c == 'I' && IsOneOf(format[1], "dioxX")) {
        field.forces64Bits = true;
    } else if (c == 'F') {
        // Ignored within a field; with nothing behind it, it is the conversion.
        return ConversionOf(format[1]) != 0 || IsOneOf(format[1], "hlLqjtzwN") ? 1 : 0;
    } else if (c != 'N') {
        return 0;
    }
    return doubled ? 2 : 1;
}

template <typename Char>
void ReadSet(const Char*& format, ScanField<Char>& field) {
    field.setIsNegated = *format == '^';
    const Char* first = field.setIsNegated ? format + 1 : format;
    const Char* end = *first == ']' ? first + 1 : first;
    while (*end != 0 && *end != ']') {
        ++end;
    }
    field.set = {first, static_cast<size_t>(end - first)};
    field.setIsClosed = *end != 0;
    format = field.setIsClosed ? end + 1 : end;
}

}  // namespace

template <typename Char>
bool ScanField<Char>::SecDecodeScanFlag(const Char*& format) {
    std::optional<bool> wide;
    for (size_t taken = 1; taken > 0; format += taken) {
        if (!IsOneOf(*format, "0123456789")) {
            taken = ReadModifier(format, *this, wide);
        } else if (width != kNoWidth && width > kMaxWidthBeforeDigit) {
            return false;
        } else {
            width = (width == kNoWidth ? 0 : width * 10) + (*format - '0');
            taken = 1;
        }
    }
    letter = *format;
    conversion = ConversionOf(letter);
    wideText = wide.value_or(IsOneOf(letter, "CS"));
    if (letter != 0) {
        ++format;
    }
    if (conversion == '[') {
        ReadSet(format, *this);
    }
    return true;
}

template <typename Char>
bool ScanField<Char>::SetContains(int64_t code) const {
    bool listed = false;
    for (size_t i = 0; i < set.size() && !listed; ++i) {
        const int64_t first = Code(set[i]);
        listed = code == first;
        if (i + 2 < set.size() && set[i + 1] == '-') {
            const int64_t last = Code(set[i += 2]);
            listed |= first <= last ? code >= first && code <= last : code == '-' || code == last;
        }
    }
    return code <= kMaxSetMember && listed != setIsNegated;
}

template struct ScanField<char>;
template struct ScanField<wchar_t>;

}  // namespace AudioEngine::Speech::Utils::Bounds
