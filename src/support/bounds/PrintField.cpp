#include "support/bounds/PrintField.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace AudioEngine::Speech::Utils::Bounds {
namespace {

constexpr int kMaxNumberBeforeDigit = 21474836;
constexpr int kMaxStarNumber = 214748360;

enum State { kStart, kFlag, kWidth, kDot, kPrecision, kLength, kDone, kBad };

struct CharClass {
    std::string_view members;
    State next[kDone];  // by the state before
};

// clang-format off
constexpr CharClass kClasses[] = {
    //                       kStart   kFlag    kWidth   kDot        kPrecision  kLength
    {"%",                   {kDone,   kBad,    kBad,    kBad,       kBad,       kBad}},
    {".",                   {kDot,    kDot,    kDot,    kBad,       kBad,       kBad}},
    {"*",                   {kWidth,  kWidth,  kBad,    kPrecision, kBad,       kBad}},
    {"0",                   {kFlag,   kFlag,   kWidth,  kPrecision, kPrecision, kBad}},
    {"123456789",           {kWidth,  kWidth,  kWidth,  kPrecision, kPrecision, kBad}},
    {" #+-",                {kFlag,   kFlag,   kFlag,   kBad,       kBad,       kBad}},
    {"ILNZhjlqtwz",         {kLength, kLength, kLength, kLength,    kLength,    kLength}},
    {"CEFGSXcdefgiopsux",   {kDone,   kDone,   kDone,   kDone,      kDone,      kDone}},
};
// clang-format on

template <typename Char>
bool IsOneOf(Char c, std::string_view members) {
    return std::find(members.begin(), members.end(), static_cast<long>(c)) != members.end();
}

template <typename Char>
State NextState(State state, Char c) {
    for (const CharClass& charClass : kClasses) {
        if (IsOneOf(c, charClass.members)) {
            return charClass.next[state];
        }
    }
    return kBad;
}

void SetFlag(PrintField& field, char flag) {
    field.leftAligned |= flag == '-';
    field.zeroPadded |= flag == '0';
    field.plusSign |= flag == '+';
    field.spaceSign |= flag == ' ';
    field.alternateForm |= flag == '#';
}

// Takes a '*' or one more digit. A negative number stays as it is.
bool ReadNumber(char c, Arguments& arguments, int& number) {
    if (c == '*') {
        number = arguments.Next<int>();
        return number <= kMaxStarNumber;
    }
    if (number > kMaxNumberBeforeDigit) {
        return false;
    }
    number = number < 0 ? number : number * 10 + (c - '0');
    return true;
}

bool ReadWidth(PrintField& field, char c, Arguments& arguments) {
    if (!ReadNumber(c, arguments, field.width) || field.width < -kMaxStarNumber) {
        return false;
    }
    field.leftAligned |= field.width < 0;
    field.width = std::abs(field.width);
    return true;
}

// Returns false for an 'I' that is no length after all.
template <typename Char>
bool ReadLength(PrintField& field, char c, const Char*& rest) {
    if ((c == 'h' || c == 'l') && *rest == static_cast<Char>(c)) {
        ++rest;
        field.integerBits = c == 'h' ? 8 : 64;
    } else if (c == 'h') {
        field.integerBits = 16;
        field.charWidth = PrintField::CharWidth::kNarrow;
    } else if (c == 'I' && ((rest[0] == '3' && rest[1] == '2') || (rest[0] == '6' && rest[1] == '4'))) {
        field.integerBits = rest[0] == '3' ? 32 : 64;
        rest += 2;
    } else if (c == 'I' && !IsOneOf(*rest, "diouxX")) {
        return false;
    } else {
        field.integerBits = IsOneOf(c, "Nw") ? field.integerBits : 64;
        field.longDouble |= IsOneOf(c, "Lq");
        field.charWidth = IsOneOf(c, "lw") ? PrintField::CharWidth::kWide : field.charWidth;
    }
    return true;
}

}  // namespace

template <typename Char>
bool PrintField::Parse(const Char*& format, Arguments& arguments) {
    for (State state = kStart; state != kDone;) {
        const State previous = state;
        state = NextState(state, *format);
        if (state == kBad) {
            return false;
        }
        letter = static_cast<char>(*format++);
        bool valid = true;
        if (state == kFlag) {
            SetFlag(*this, letter);
        } else if (state == kWidth) {
            width = previous == kWidth ? width : 0;
            valid = ReadWidth(*this, letter, arguments);
        } else if (state == kDot) {
            precision = 0;
        } else if (state == kPrecision) {
            valid = ReadNumber(letter, arguments, precision);
            precision = std::max(precision, kNoPrecision);
        } else if (state == kLength && !ReadLength(*this, letter, format)) {
            state = kDone;
        }
        if (!valid) {
            return false;
        }
    }
    return true;
}

template bool PrintField::Parse(const char*&, Arguments&);
template bool PrintField::Parse(const wchar_t*&, Arguments&);

}  // namespace AudioEngine::Speech::Utils::Bounds
