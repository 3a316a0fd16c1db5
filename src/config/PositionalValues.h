#pragma once

#include "support/JsonUtils.h"

namespace AudioEngine::Speech::Asr {

// Reads the elements of an array into `members`, in order. A member keeps its value if its element is
// missing or of another type.
template <typename... Members>
void LoadPositionalValues(const Json::Value& array, Members&... members) {
    unsigned index = 0;
    (Utils::JsonUtils::LoadVectorIndex(array, index++, members), ...);
}

}  // namespace AudioEngine::Speech::Asr
