#pragma once

#include <string_view>

// The fixed inventory of pinyin units and English vowels. All of it is upper case.
namespace AudioEngine::Speech::Utils::Phonetics {

// The longest initial, or piece of a final, with which the text begins. Empty when there is none.
std::string_view MatchInitial(std::string_view pinyin);
std::string_view MatchFinal(std::string_view pinyin);

// Whether the phone, with or without a digit, is one of the English vowels that can carry a tone.
bool IsVowel(std::string_view phone);

// Whether a phone or a syllable carries a tone or stress mark.
bool EndsInDigit(std::string_view text);

}  // namespace AudioEngine::Speech::Utils::Phonetics
