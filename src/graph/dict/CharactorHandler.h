#pragma once

#include <string>

namespace AudioEngine::Speech::Asr {

// Classifies and converts the UTF-16 units of words. Full-width digits and letters count as digits and
// letters. The one instance has no state and is never freed, so any thread may use it at any time.
class CharactorHandler {
public:
    // Never null.
    static const CharactorHandler* GetInstance();

    bool IsDigit(char16_t unit) const;
    bool IsUpper(char16_t unit) const;
    bool IsLower(char16_t unit) const;

    // Any ideograph that a dictionary may hold, the rare and the compatibility ones included.
    bool IsChinese(char16_t unit) const;

    // The narrower range U+4E00 to U+9FA5, to which wake phrases and their word lists are confined.
    bool IsCommonChinese(char16_t unit) const;

    std::u16string ToUpper(std::u16string text) const;
    std::u16string ToLower(std::u16string text) const;

    // Replaces every full-width form by its ASCII counterpart.
    std::u16string ToHalfWidth(std::u16string text) const;

private:
    CharactorHandler() = default;
};

}  // namespace AudioEngine::Speech::Asr
