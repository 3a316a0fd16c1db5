// Configuration files may write a number or a flag as a string, so their values are read as text.
// A missing value reads as 0 or false; an array or an object throws Json::LogicError.
#pragma once

#include <cstddef>
#include <cstdint>

#include <json/value.h>

namespace AudioEngine::Speech::Asr {

// Numbers end at the first character that cannot belong to them. Only "true" is true.
void ReadAsText(const Json::Value& value, int32_t& out);
void ReadAsText(const Json::Value& value, int16_t& out);
void ReadAsText(const Json::Value& value, float& out);
void ReadAsText(const Json::Value& value, bool& out);

// A row of a table that maps the members of an object (Key: const char*) or the positions of an array
// (Key: Json::ArrayIndex) to the members of a record.
template <typename Record, typename T, typename Key = const char*>
struct TextField {
    Key key;
    T Record::*member;
};

template <typename Record, typename T, typename Key, size_t N>
void ReadAsText(const Json::Value& section, const TextField<Record, T, Key> (&fields)[N], Record& record) {
    for (const auto& field : fields) {
        ReadAsText(section[field.key], record.*field.member);
    }
}

}  // namespace AudioEngine::Speech::Asr
