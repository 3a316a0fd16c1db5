#pragma once

#include "support/bounds/Arguments.h"

namespace AudioEngine::Speech::Utils::Bounds {

// One "%[flags][width][.precision][length]letter" of a printing format.
struct PrintField {
    static constexpr int kNoPrecision = -1;
    enum class CharWidth { kDefault, kNarrow, kWide };

    // Reads what follows a '%', with the arguments of any '*'. Returns false if it is malformed.
    template <typename Char>
    bool Parse(const Char*& format, Arguments& arguments);

    bool leftAligned = false;
    bool zeroPadded = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternateForm = false;
    int width = 0;
    int precision = kNoPrecision;
    int integerBits = 32;
    bool longDouble = false;
    CharWidth charWidth = CharWidth::kDefault;
    char letter = 0;  // a conversion, or '%' or 'I' that stand for themselves
};

}  // namespace AudioEngine::Speech::Utils::Bounds
