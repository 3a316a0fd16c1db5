#pragma once

#include <string>
#include <utility>
#include <vector>

namespace AudioEngine::Speech::Asr {

// The one slot of instruction mode.
inline constexpr char kEnrollSlot[] = "<Enroll>";

// Where a group of the host's words belongs, and how they are to be read.
struct SlotInfo {
    std::string mSlotName;               // with its angle brackets
    bool mSupportFuzzyMatching = false;  // parts of a word stand for the word
    bool mConv2Pinyin = false;           // each reading is a graph word, named after its pinyin
};

using WordGroup = std::pair<SlotInfo, std::vector<std::string>>;
using WordGroups = std::vector<WordGroup>;

}  // namespace AudioEngine::Speech::Asr
