/*
 * Folds full-width forms onto their ASCII twins before testing for digits and letters, so one
 * range check serves both widths. The conversions take a copy of the text and change it unit by
 * unit, which keeps its length.
 */
#include "graph/dict/CharactorHandler.h"

namespace AudioEngine::Speech::Asr {
namespace {

// U+FF21 minus 0xFEE0 is U+0041, the letter A; the same distance holds from U+FF01 to U+FF5E.
constexpr char16_t kFullWidthShift = 0xFEE0;
constexpr char16_t kCaseShift = u'a' - u'A';

constexpr bool InRange(char16_t unit, char16_t first, char16_t last) {
    return unit >= first && unit <= last;
}

constexpr char16_t HalfWidth(char16_t unit) {
    return InRange(unit, 0xFF01, 0xFF5E) ? unit - kFullWidthShift : unit;
}

}  // namespace

const CharactorHandler* CharactorHandler::GetInstance() {
    static const CharactorHandler instance;
    return &instance;
}

bool CharactorHandler::IsDigit(char16_t unit) const {
    return InRange(HalfWidth(unit), u'0', u'9');
}

bool CharactorHandler::IsUpper(char16_t unit) const {
    return InRange(HalfWidth(unit), u'A', u'Z');
}

bool CharactorHandler::IsLower(char16_t unit) const {
    return InRange(HalfWidth(unit), u'a', u'z');
}

bool CharactorHandler::IsChinese(char16_t unit) const {
    // Single units are tested, so half of a surrogate pair does not count as Chinese.
    return InRange(unit, 0x4E00, 0x9FCC) || InRange(unit, 0x3400, 0x4BD5) || InRange(unit, 0xF900, 0xFAD9);
}

bool CharactorHandler::IsCommonChinese(char16_t unit) const {
    return InRange(unit, 0x4E00, 0x9FA5);
}

std::u16string CharactorHandler::ToUpper(std::u16string text) const {
    for (char16_t& unit : text) {
        if (IsLower(unit)) {
            // The cases lie 32 apart in both widths, so U+FF41 becomes U+FF21 and stays
            // full-width.
            unit -= kCaseShift;
        }
    }
    return text;
}

std::u16string CharactorHandler::ToLower(std::u16string text) const {
    for (char16_t& unit : text) {
        if (IsUpper(unit)) {
            unit += kCaseShift;
        }
    }
    return text;
}

std::u16string CharactorHandler::ToHalfWidth(std::u16string text) const {
    for (char16_t& unit : text) {
        unit = HalfWidth(unit);
    }
    return text;
}

}  // namespace AudioEngine::Speech::Asr
