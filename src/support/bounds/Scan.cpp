#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <memory>
#include <new>

#include "support/bounds/Arguments.h"
#include "support/bounds/ScanField.h"
#include "support/bounds/ScanInput.h"

using namespace AudioEngine::Speech::Utils::Bounds;

namespace {

constexpr int kInputEnded = -1;
constexpr int kError = -2;
constexpr size_t kBadSequence = static_cast<size_t>(-1);
constexpr size_t kIncompleteSequence = static_cast<size_t>(-2);

// How one piece of the format ended.
enum class Step { kGoOn, kStop, kFail };

bool IsAsciiSpace(int64_t code) {
    return code == ' ' || (code >= '\t' && code <= '\r');
}

template <typename Char>
bool IsSpace(int64_t code) {
    return kIsWide<Char> ? std::iswspace(static_cast<wint_t>(code)) != 0 : IsAsciiSpace(code);
}

// 16 or more for anything but a hexadecimal digit.
unsigned DigitValue(int64_t code) {
    if (code >= '0' && code <= '9') {
        return code - '0';
    }
    const int64_t lowerCase = code | 0x20;
    return lowerCase >= 'a' && lowerCase <= 'f' ? lowerCase - 'a' + 10 : 16;
}

struct ScannedInteger {
    // Clamps to 64 bits; a narrower destination takes the low bits of that.
    uint64_t Bits(bool isSigned, int bytes) const {
        if (isSigned) {
            const uint64_t limit = uint64_t{INT64_MAX} + (negative ? 1 : 0);
            if (overflow || magnitude > limit) {
                return limit;
            }
        } else if (overflow || (negative && bytes == sizeof(int) && magnitude > uint64_t{UINT32_MAX} + 1)) {
            return UINT64_MAX;
        }
        return negative ? 0 - magnitude : magnitude;
    }

    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
};

void StoreInteger(void* dest, int bytes, uint64_t bits) {
    if (bytes == sizeof(uint8_t)) {
        *static_cast<uint8_t*>(dest) = static_cast<uint8_t>(bits);
    } else if (bytes == sizeof(uint16_t)) {
        *static_cast<uint16_t*>(dest) = static_cast<uint16_t>(bits);
    } else if (bytes == sizeof(uint32_t)) {
        *static_cast<uint32_t*>(dest) = static_cast<uint32_t>(bits);
    } else {
        *static_cast<uint64_t*>(dest) = bits;
    }
}

// The text of a floating-point field, which is wiped before its memory is released.
class FloatText {
public:
    ~FloatText() { memset_s(mText, mCapacity, 0, mLength); }

    void Append(char c) {
        mComplete = mComplete && (mLength + 1 < mCapacity || Grow());
        if (mComplete) {
            mText[mLength++] = c;
        }
    }

    bool ToDouble(double& value) {
        mText[mLength] = '\0';
        char* end = nullptr;
        value = std::strtod(mText, &end);
        return mComplete && end != mText;
    }

private:
    static constexpr size_t kFirstCapacity = 350;
    static constexpr size_t kCapacityLimit = 214748360;

    bool Grow() {
        std::unique_ptr<char[]> larger(mCapacity * 2 < kCapacityLimit ? new (std::nothrow) char[mCapacity * 2]
                                                                      : nullptr);
        if (!larger) {
            return false;
        }
        std::copy_n(mText, mLength, larger.get());
        memset_s(mText, mCapacity, 0, mLength);
        mHeap = std::move(larger);
        mText = mHeap.get();
        mCapacity *= 2;
        return true;
    }

    char mStack[kFirstCapacity];
    std::unique_ptr<char[]> mHeap;
    char* mText = mStack;
    size_t mCapacity = kFirstCapacity;
    size_t mLength = 0;
    bool mComplete = true;
};

// One call of a scanning engine.
template <typename Char>
class Scanner {
public:
    Scanner(const SecInputSource& source, va_list arguments) : mInput(source), mArguments(arguments) {}

    int Scan(const Char* format) {
        Step step = Step::kGoOn;
        while (*format != 0 && step == Step::kGoOn) {
            const Char c = *format++;
            if (IsSpace<Char>(c)) {
                SkipSpace();
            } else if (c != '%') {
                step = TakeLiteral(c) ? Step::kGoOn : Step::kStop;
            } else {
                mField = {};
                step = mField.SecDecodeScanFlag(format) ? ReadField() : Step::kFail;
            }
        }
        if (step == Step::kFail) {
            return kError;
        }
        return mInput.SawEnd() && !mConverted ? kInputEnded : mAssigned;
    }

private:
    static constexpr int64_t kEnd = ScanInput<Char>::kEnd;

    Step ReadField() {
        const char conversion = mField.conversion;
        if (mField.width == 0) {
            return Step::kStop;
        }
        if (conversion == 'n') {
            return StorePosition();
        }
        if (conversion != 'c' && conversion != '[' && SkipSpace() == kEnd) {
            return Step::kStop;
        }
        if (conversion == 0) {
            return mField.letter != 0 && TakeLiteral(mField.letter) ? Step::kGoOn : Step::kFail;
        }
        const Step step = ReadValue();
        if (step == Step::kGoOn) {
            mConverted = true;
            mAssigned += mField.suppressed ? 0 : 1;
        }
        return step;
    }

    Step ReadValue() {
        if (mField.IsText()) {
            return mField.wideText ? ReadText<wchar_t>() : ReadText<char>();
        }
        return mField.conversion >= 'e' && mField.conversion <= 'g' ? ReadFloat() : ReadInteger();
    }

    Step StorePosition() {
        return Assign([this](void* dest) { StoreInteger(dest, mField.numberBytes, mInput.Taken()); });
    }

    Step ReadInteger() {
        const char conversion = mField.conversion;
        ScannedInteger number;
        number.negative = TakeSign();

        unsigned base = conversion == 'o' ? 8 : conversion == 'x' || conversion == 'p' ? 16 : 10;
        bool hasDigit = (conversion == 'x' || conversion == 'i') && TakeIf('0');
        if (hasDigit && (TakeIf('x') || TakeIf('X'))) {
            base = 16;
            hasDigit = false;
        } else if (hasDigit && conversion == 'i') {
            base = 8;
        }
        for (; DigitValue(Peek()) < base; hasDigit = true) {
            number.overflow |= __builtin_mul_overflow(number.magnitude, base, &number.magnitude);
            number.overflow |=
                __builtin_add_overflow(number.magnitude, DigitValue(Take()), &number.magnitude);
        }
        if (!hasDigit) {
            return Step::kStop;
        }
        const int bytes = mField.forces64Bits || conversion == 'p' ? sizeof(uint64_t) : mField.numberBytes;
        const bool isSigned = conversion == 'd' || conversion == 'i';
        return Assign([&](void* dest) { StoreInteger(dest, bytes, number.Bits(isSigned, bytes)); });
    }

    Step ReadFloat() {
        FloatText text;
        const auto copySign = [&] { text.Append(TakeSign() ? '-' : '+'); };
        const auto copyDigits = [&] {
            bool any = false;
            for (; DigitValue(Peek()) < 10; any = true) {
                text.Append(static_cast<char>(Take()));
            }
            return any;
        };
        copySign();
        bool hasDigit = copyDigits();
        if (TakeIf('.')) {
            text.Append('.');
            hasDigit |= copyDigits();
        }
        if (hasDigit && (TakeIf('e') || TakeIf('E'))) {
            text.Append('e');
            copySign();
            copyDigits();
        }
        double value = 0;
        if (!hasDigit || !text.ToDouble(value)) {
            return Step::kStop;
        }
        return Assign([&](void* dest) {
            if (mField.numberBytes == sizeof(double)) {
                *static_cast<double*>(dest) = value;
            } else {
                *static_cast<float*>(dest) = static_cast<float>(value);
            }
        });
    }

    template <typename To>
    Step ReadText() {
        const bool terminated = mField.conversion != 'c';
        To* dest = nullptr;
        size_t room = 0;
        if (!mField.suppressed) {
            dest = mArguments.Next<To*>();
            room = mArguments.Next<unsigned>();
            if (const int code = CheckDestination<To>(dest, room); code != BC_OK) {
                return dest == nullptr ? Step::kFail : Step::kStop;
            }
            room -= terminated ? 1 : 0;
        }
        if (!terminated && mField.width == mField.kNoWidth) {
            mField.width = 1;
        }

        const uint64_t start = mInput.Taken();
        size_t length = 0;
        bool valid = mField.conversion != '[' || mField.setIsClosed;
        while (valid && BelongsToText(Peek())) {
            To units[MB_LEN_MAX];
            const size_t count = TakeAs(units);
            valid = dest == nullptr || count <= room - length;
            if (valid && dest != nullptr) {
                std::copy_n(units, count, dest + length);
                length += count;
            }
        }
        const bool found = valid && mInput.Taken() > start;
        if (dest != nullptr && (!valid || (found && terminated))) {
            dest[valid ? length : 0] = 0;
        }
        return found ? Step::kGoOn : Step::kStop;
    }

    bool BelongsToText(int64_t code) const {
        if (code == kEnd || mField.conversion == 'c') {
            return code != kEnd;
        }
        return mField.conversion == 's' ? !IsAsciiSpace(code) : mField.SetContains(code);
    }

    // Takes one character, converted to the destination's width. Returns its number of units.
    template <typename To>
    size_t TakeAs(To* units) {
        const Char c = Take();
        std::mbstate_t state{};
        if constexpr (std::is_same_v<To, Char>) {
            units[0] = c;
            return 1;
        } else if constexpr (kIsWide<Char>) {
            const size_t count = std::wcrtomb(units, c, &state);
            return count == kBadSequence ? 0 : count;
        } else {
            size_t result = std::mbrtowc(units, &c, 1, &state);
            while (result == kIncompleteSequence && mInput.Peek() != kEnd) {
                const char next = mInput.Take();
                result = std::mbrtowc(units, &next, 1, &state);
            }
            units[0] = result > 1 ? L'?' : units[0];
            return 1;
        }
    }

    template <typename Store>
    Step Assign(Store store) {
        if (!mField.suppressed) {
            void* dest = mArguments.Next<void*>();
            if (dest == nullptr) {
                return Step::kFail;
            }
            store(dest);
        }
        return Step::kGoOn;
    }

    // Returns the character behind the white space.
    int64_t SkipSpace() {
        while (IsSpace<Char>(mInput.Peek())) {
            mInput.Take();
        }
        return mInput.Peek();
    }

    bool TakeLiteral(Char c) {
        const bool matches = mInput.Peek() == static_cast<std::make_unsigned_t<Char>>(c);
        if (matches) {
            mInput.Take();
        }
        return matches;
    }

    // These four see only as much of the input as the field's width allows.
    int64_t Peek() { return mField.width > 0 ? mInput.Peek() : kEnd; }

    Char Take() {
        --mField.width;
        return mInput.Take();
    }

    bool TakeIf(char c) { return Peek() == c && Take() == static_cast<Char>(c); }

    // Returns whether it is a minus.
    bool TakeSign() { return !TakeIf('+') && TakeIf('-'); }

    ScanInput<Char> mInput;
    Arguments mArguments;
    ScanField<Char> mField;
    int mAssigned = 0;
    bool mConverted = false;
};

template <typename Char>
int Scan(const SecInputSource* source, const Char* format, va_list arguments) {
    if (source == nullptr || format == nullptr || (source->stream == nullptr && source->text == nullptr)) {
        return kError;
    }
    return Scanner<Char>(*source, arguments).Scan(format);
}

template <typename Char>
void ClearFirstDestination(const Char* text, const Char* format, va_list list) {
    if (text == nullptr || format == nullptr) {
        return;
    }
    while (*format != 0 && *format++ != '%') {
    }
    ScanField<Char> field;
    if (!field.SecDecodeScanFlag(format) || field.suppressed || !field.IsText() ||
        (field.conversion == '[' && !field.setIsClosed) || (*text != 0 && field.conversion != 's')) {
        return;
    }
    Arguments arguments(list);
    void* dest = arguments.Next<void*>();
    if (arguments.Next<unsigned>() != 0 && dest != nullptr) {
        std::memset(dest, 0, field.wideText ? sizeof(wchar_t) : sizeof(char));
    }
}

template <typename Char>
int ScanStream(FILE* stream, const Char* format, va_list arguments) {
    const SecInputSource source{stream, nullptr, 0};
    return std::max(Scan(&source, format, arguments), EOF);
}

template <typename Char>
int ScanText(const Char* text, const Char* format, va_list arguments) {
    const SecInputSource source{nullptr, text, text != nullptr ? LengthUpTo(text, kMaxLength<Char> + 1) : 0};
    if (!IsValidSize<Char>(source.length)) {
        ClearFirstDestination(text, format, arguments);
        return EOF;
    }
    return std::max(Scan(&source, format, arguments), EOF);
}

}  // namespace

int SecInputS(const SecInputSource* source, const char* format, va_list arguments) {
    return Scan(source, format, arguments);
}

int SecInputSW(const SecInputSource* source, const wchar_t* format, va_list arguments) {
    return Scan(source, format, arguments);
}

void SecClearDestBuf(const char* text, const char* format, va_list arguments) {
    ClearFirstDestination(text, format, arguments);
}

void SecClearDestBufW(const wchar_t* text, const wchar_t* format, va_list arguments) {
    ClearFirstDestination(text, format, arguments);
}

int vscanf_s(const char* format, va_list arguments) {
    return ScanStream(stdin, format, arguments);
}

int vfscanf_s(FILE* stream, const char* format, va_list arguments) {
    return ScanStream(stream, format, arguments);
}

int vsscanf_s(const char* text, const char* format, va_list arguments) {
    return ScanText(text, format, arguments);
}

int vwscanf_s(const wchar_t* format, va_list arguments) {
    return ScanStream(stdin, format, arguments);
}

int vfwscanf_s(FILE* stream, const wchar_t* format, va_list arguments) {
    return ScanStream(stream, format, arguments);
}

int vswscanf_s(const wchar_t* text, const wchar_t* format, va_list arguments) {
    return ScanText(text, format, arguments);
}

int scanf_s(const char* format, ...) {
    RETURN_WITH_ARGUMENT_LIST(vscanf_s, format);
}

int fscanf_s(FILE* stream, const char* format, ...) {
    RETURN_WITH_ARGUMENT_LIST(vfscanf_s, stream, format);
}

int sscanf_s(const char* text, const char* format, ...) {
    RETURN_WITH_ARGUMENT_LIST(vsscanf_s, text, format);
}

int wscanf_s(const wchar_t* format, ...) {
    RETURN_WITH_ARGUMENT_LIST(vwscanf_s, format);
}

int fwscanf_s(FILE* stream, const wchar_t* format, ...) {
    RETURN_WITH_ARGUMENT_LIST(vfwscanf_s, stream, format);
}

int swscanf_s(const wchar_t* text, const wchar_t* format, ...) {
    RETURN_WITH_ARGUMENT_LIST(vswscanf_s, text, format);
}
