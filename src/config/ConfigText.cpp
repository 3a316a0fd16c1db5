#include "config/ConfigText.h"

#include <cstdlib>

namespace AudioEngine::Speech::Asr {

void ReadAsText(const Json::Value& value, int32_t& out) {
    out = static_cast<int32_t>(std::strtol(value.asString().c_str(), nullptr, 10));
}

void ReadAsText(const Json::Value& value, int16_t& out) {
    int32_t wide = 0;
    ReadAsText(value, wide);
    out = static_cast<int16_t>(wide);
}

void ReadAsText(const Json::Value& value, float& out) {
    // A JSON number skips the text, whose reading would depend on the host's locale.
    out = static_cast<float>(value.isDouble() ? value.asDouble() : std::atof(value.asString().c_str()));
}

void ReadAsText(const Json::Value& value, bool& out) {
    out = value.asString() == "true";
}

}  // namespace AudioEngine::Speech::Asr
