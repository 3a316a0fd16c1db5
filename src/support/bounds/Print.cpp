#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "support/bounds/Limits.h"
#include "support/bounds/PrintField.h"

using namespace AudioEngine::Speech::Utils::Bounds;

namespace {

constexpr int kError = -1;
constexpr int kTruncated = -2;
constexpr int kWorkAreaChars = 512;
constexpr int kMaxDoublePrecision = 214748011;
constexpr int kMaxLongDoublePrecision = 214743388;
constexpr size_t kBadSequence = static_cast<size_t>(-1);

// The C library's text for the field. The format is rebuilt, so that it always fits the value's type.
template <typename Float>
int SecFormatFloat(char* text, size_t size, const PrintField& field, Float value) {
    char format[16] = "%";
    char* end = format + 1;
    const std::pair<bool, char> pieces[] = {{field.leftAligned, '-'},
                                            {field.zeroPadded, '0'},
                                            {field.plusSign, '+'},
                                            {field.spaceSign, ' '},
                                            {field.alternateForm, '#'},
                                            {true, '*'},
                                            {true, '.'},
                                            {true, '*'},
                                            {std::is_same_v<Float, long double>, 'L'},
                                            {true, field.letter}};
    for (const auto& [wanted, piece] : pieces) {
        if (wanted) {
            *end++ = piece;
        }
    }
    return std::snprintf(text, size, format, field.width, field.precision, value);
}

// Hands `put` each character of a text in the other width. Returns false if one does not convert.
template <typename Put>
bool Convert(const wchar_t* text, size_t count, Put put) {
    std::mbstate_t state{};
    for (size_t i = 0; i < count; ++i) {
        char bytes[MB_LEN_MAX];
        const size_t length = std::wcrtomb(bytes, text[i], &state);
        if (length == kBadSequence) {
            return false;
        }
        std::for_each_n(bytes, length, put);
    }
    return true;
}

// Stops after `count` wide characters, or at the terminator.
template <typename Put>
bool Convert(const char* text, size_t count, Put put) {
    std::mbstate_t state{};
    for (size_t i = 0; i < count && *text != 0; ++i) {
        wchar_t wide = 0;
        const size_t length = std::mbrtowc(&wide, text, LengthUpTo(text, MB_CUR_MAX), &state);
        if (length > MB_LEN_MAX) {
            return false;
        }
        put(wide);
        text += length;
    }
    return true;
}

// One call of a printing engine.
template <typename Char>
class Printer {
public:
    Printer(Char* dest, size_t size, va_list arguments) : mDest(dest), mSize(size), mArguments(arguments) {}

    int Print(const Char* format) {
        while (*format != 0 && !mCut) {
            if (const Char c = *format++; c != '%') {
                Put(c);
                continue;
            }
            mField = {};
            if (!mField.Parse(format, mArguments) || (!PutField() && !mCut)) {
                mDest[0] = 0;
                return kError;
            }
        }
        mDest[std::min(mLength, mSize - 1)] = 0;
        return mLength == mSize ? kTruncated : static_cast<int>(mLength);
    }

private:
    bool PutField() {
        switch (mField.letter) {
            case '%':
            case 'I':
                Put(mField.letter);
                return true;
            case 'c':
            case 'C':
                return TakesWideText() ? PutCharacter(static_cast<wchar_t>(mArguments.Next<wint_t>()))
                                       : PutCharacter(static_cast<char>(mArguments.Next<int>()));
            case 's':
            case 'S':
                return TakesWideText() ? PutString(mArguments.Next<const wchar_t*>(), L"(null)")
                                       : PutString(mArguments.Next<const char*>(), "(null)");
            case 'd':
            case 'i':
                PutSigned();
                return true;
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                PutUnsigned();
                return true;
            case 'p':
                PutPointer();
                return true;
            default:
                return mField.longDouble ? PutFloat(mArguments.Next<long double>(), kMaxLongDoublePrecision)
                                         : PutFloat(mArguments.Next<double>(), kMaxDoublePrecision);
        }
    }

    bool TakesWideText() const {
        if (mField.charWidth != PrintField::CharWidth::kDefault) {
            return mField.charWidth == PrintField::CharWidth::kWide;
        }
        return kIsWide<Char> ? mField.letter == 'c' : mField.letter == 'C' || mField.letter == 'S';
    }

    template <typename From>
    bool PutCharacter(From c) {
        if (c == 0) {
            return PutPadded("", 1, [this] { return Put(0); });
        }
        const From text[] = {c, 0};
        return PutPadded("", 1, [&] { return PutText(text, 1); });
    }

    template <typename From>
    bool PutString(const From* text, const From* nullText) {
        text = text != nullptr ? text : nullText;
        const size_t limit =
            mField.precision == PrintField::kNoPrecision ? kMaxLength<From> + 1 : mField.precision;
        size_t length = 0;
        if constexpr (kIsWide<Char> && !kIsWide<From>) {
            if (!Convert(text, limit, [&length](wchar_t) { ++length; })) {
                return false;
            }
        } else {
            length = LengthUpTo(text, limit);
        }
        length = length > kMaxLength<From> ? 0 : length;
        return PutPadded("", length, [&] { return PutText(text, length); });
    }

    // The next integer, with its bits at the top of 64.
    uint64_t NextIntegerAtTop() {
        const uint64_t value =
            mField.integerBits == 64 ? mArguments.Next<uint64_t>() : mArguments.Next<unsigned>();
        return value << (64 - mField.integerBits);
    }

    void PutSigned() {
        const int64_t value = static_cast<int64_t>(NextIntegerAtTop()) >> (64 - mField.integerBits);
        const char* positiveSign = mField.plusSign ? "+" : mField.spaceSign ? " " : "";
        const auto bits = static_cast<uint64_t>(value);
        PutDigits(value < 0 ? "-" : positiveSign, value < 0 ? 0 - bits : bits, 10);
    }

    void PutUnsigned() {
        const uint64_t value = NextIntegerAtTop() >> (64 - mField.integerBits);
        if (mField.letter == 'u' || mField.letter == 'o') {
            PutDigits("", value, mField.letter == 'u' ? 10 : 8);
        } else {
            const char* prefix = mField.letter == 'x' ? "0x" : "0X";
            PutDigits(mField.alternateForm && value != 0 ? prefix : "", value, 16);
        }
    }

    void PutPointer() {
        if (const void* pointer = mArguments.Next<const void*>(); pointer != nullptr) {
            PutDigits("0x", Address(pointer), 16);
            return;
        }
        constexpr std::string_view kNull = "(nil)";
        mField.zeroPadded = false;
        PutPadded("", kNull.size(), [&] { return PutText(kNull.data(), kNull.size()); });
    }

    void PutDigits(std::string_view prefix, uint64_t value, unsigned base) {
        const bool hasPrecision = mField.precision != PrintField::kNoPrecision;
        const int minDigits = hasPrecision ? std::min(mField.precision, kWorkAreaChars) : 1;
        mField.zeroPadded &= !hasPrecision || mField.letter == 'p';

        const char* digits = mField.letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        Char work[kWorkAreaChars + 1];
        Char* const end = std::end(work);
        Char* first = end;
        for (; value != 0 || end - first < minDigits; value /= base) {
            *--first = digits[value % base];
        }
        if (base == 8 && mField.alternateForm && (first == end || *first != '0')) {
            *--first = '0';
        }
        PutPadded(prefix, end - first, [&] { return PutText(first, end - first); });
    }

    template <typename Float>
    bool PutFloat(Float value, int maxPrecision) {
        char work[kWorkAreaChars];
        const int length =
            mField.precision > maxPrecision ? kError : SecFormatFloat(work, sizeof(work), mField, value);
        if (length < kWorkAreaChars) {
            return length >= 0 && PutText(work, length);
        }
        // One character more than there is room for is enough to show that the text is cut.
        const size_t wanted = std::min<size_t>(length, mSize - mLength + 1);
        const std::unique_ptr<char[]> text(new (std::nothrow) char[wanted + 1]);
        return text && SecFormatFloat(text.get(), wanted + 1, mField, value) >= 0 &&
               PutText(text.get(), wanted);
    }

    template <typename PutBody>
    bool PutPadded(std::string_view prefix, size_t length, PutBody putBody) {
        const size_t padding = mField.width - std::min<size_t>(mField.width, prefix.size() + length);
        Repeat(' ', !mField.leftAligned && !mField.zeroPadded ? padding : 0);
        PutText(prefix.data(), prefix.size());
        Repeat('0', !mField.leftAligned && mField.zeroPadded ? padding : 0);
        if (!putBody()) {
            return false;
        }
        Repeat(' ', mField.leftAligned ? padding : 0);
        return true;
    }

    // Returns false if a character cannot be converted.
    template <typename From>
    bool PutText(const From* text, size_t length) {
        if constexpr (std::is_same_v<From, Char>) {
            Char* const to = mDest + mLength;
            std::copy_n(text, Reserve(length), to);
            return true;
        } else {
            return Convert(text, length, [this](Char c) { Put(c); });
        }
    }

    bool Put(Char c) { return PutText(&c, 1); }

    void Repeat(Char c, size_t count) {
        Char* const to = mDest + mLength;
        std::fill_n(to, Reserve(count), c);
    }

    // Takes up to `count` characters of the destination, and returns how many it got.
    size_t Reserve(size_t count) {
        const size_t granted = std::min(count, mSize - mLength);
        mCut |= granted < count;
        mLength += granted;
        return granted;
    }

    Char* const mDest;
    const size_t mSize;
    size_t mLength = 0;
    bool mCut = false;
    Arguments mArguments;
    PrintField mField;
};

template <typename Char>
int Fail(Char* dest, size_t size) {
    if (CheckDestination<Char>(dest, size) == BC_OK) {
        dest[0] = 0;
    }
    return kError;
}

template <typename Char>
int Print(Char* dest, size_t size, const Char* format, va_list arguments) {
    if (CheckDestination<Char>(dest, size) != BC_OK || format == nullptr) {
        return Fail(dest, size);
    }
    return Printer<Char>(dest, size, arguments).Print(format);
}

template <typename Char>
int PrintWhole(Char* dest, size_t size, const Char* format, va_list arguments) {
    const int length = Print(dest, size, format, arguments);
    return length >= 0 ? length : Fail(dest, size);
}

}  // namespace

int SecVsnprintfImpl(char* dest, size_t size, const char* format, va_list arguments) {
    return Print(dest, size, format, arguments);
}

int SecVswprintfImpl(wchar_t* dest, size_t size, const wchar_t* format, va_list arguments) {
    return Print(dest, size, format, arguments);
}

int vsprintf_s(char* dest, size_t size, const char* format, va_list arguments) {
    return PrintWhole(dest, size, format, arguments);
}

int vswprintf_s(wchar_t* dest, size_t size, const wchar_t* format, va_list arguments) {
    return PrintWhole(dest, size, format, arguments);
}

int vsnprintf_s(char* dest, size_t size, size_t count, const char* format, va_list arguments) {
    if (!IsValidSize<char>(size) || count >= BC_MAX_LEN) {
        return Fail(dest, size);
    }
    return count >= size ? PrintWhole(dest, size, format, arguments)
                         : std::max(Print(dest, count + 1, format, arguments), kError);
}

int vsnprintf_truncated_s(char* dest, size_t size, const char* format, va_list arguments) {
    const int length = Print(dest, size, format, arguments);
    return length == kTruncated ? static_cast<int>(size - 1) : length;
}

int sprintf_s(char* dest, size_t size, const char* format, ...) {
    RETURN_WITH_ARGUMENT_LIST(vsprintf_s, dest, size, format);
}

int snprintf_s(char* dest, size_t size, size_t count, const char* format, ...) {
    RETURN_WITH_ARGUMENT_LIST(vsnprintf_s, dest, size, count, format);
}

int snprintf_truncated_s(char* dest, size_t size, const char* format, ...) {
    RETURN_WITH_ARGUMENT_LIST(vsnprintf_truncated_s, dest, size, format);
}

int swprintf_s(wchar_t* dest, size_t size, const wchar_t* format, ...) {
    RETURN_WITH_ARGUMENT_LIST(vswprintf_s, dest, size, format);
}
