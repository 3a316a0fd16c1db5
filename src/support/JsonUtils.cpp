/*
 * Copies JSON arrays into typed vectors, checking each element's type first, since JsonCpp's
 * conversions would otherwise turn a number into text or throw. The loader for a single array does
 * the work: those by key, for rows and for the map hand their arrays to it. The templates are
 * defined here, so another element type needs its own INSTANTIATE line at the end.
 */
#include "support/JsonUtils.h"

#include <json/value.h>

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "JsonUtils";

// Any number serves as a float, so 3 loads as 3.0; for int, JsonCpp accepts a whole 3.0 but not
// 2.5.
template <typename T>
bool Holds(const Json::Value& value) {
    if constexpr (std::is_same_v<T, float>) {
        return value.isNumeric();
    } else {
        return value.is<T>();
    }
}

// JsonCpp's const operator[] takes only an object or null, so other values are caught here; the
// null returned instead fails the callers' isArray test.
const Json::Value& Member(const Json::Value& object, const std::string& key) {
    return object.isObject() ? object[key] : Json::Value::nullSingleton();
}

void LogBadRow(unsigned index) {
    LOGE_FROM("Load2DVectorData", "load index %{public}u failed", index);
}

}  // namespace

template <typename T>
bool JsonUtils::Load1DVectorData(const Json::Value& array, std::vector<T>& out) {
    if (!array.isArray()) {
        return false;
    }
    // Filled apart, so that an element refused midway changes nothing; an empty array does empty
    // `out`.
    std::vector<T> values;
    for (const Json::Value& element : array) {
        if (!Holds<T>(element)) {
            return false;
        }
        values.push_back(element.as<T>());
    }
    out = std::move(values);
    return true;
}

template <typename T>
void JsonUtils::Load1DVectorData(const Json::Value& object, const std::string& key, std::vector<T>& out) {
    Load1DVectorData(Member(object, key), out);
}

template <typename T>
void JsonUtils::Load2DVectorData(const Json::Value& object, const std::string& key,
                                 std::vector<std::vector<T>>& out) {
    const Json::Value& array = Member(object, key);
    if (!array.isArray()) {
        return;
    }
    // One bad row discards them all: for int, [[1, 2], ["x"]] fails at index 1 and `out` does not
    // get the first row either.
    std::vector<std::vector<T>> rows(array.size());
    for (unsigned i = 0; i < array.size(); ++i) {
        if (!Load1DVectorData(array[i], rows[i])) {
            LogBadRow(i);
            return;
        }
    }
    out = std::move(rows);
}

template <typename T>
void JsonUtils::LoadVectorIndex(const Json::Value& array, unsigned index, T& out) {
    if (array.isArray() && index < array.size() && Holds<T>(array[index])) {
        out = array[index].as<T>();
    }
}

void JsonUtils::LoadStringKeyArrayValueMap(const Json::Value& object,
                                           std::map<std::string, std::vector<std::string>>& out) {
    if (!object.isObject()) {
        return;
    }
    for (const std::string& name : object.getMemberNames()) {
        std::vector<std::string> texts;
        // A bad list is skipped and the other members still load, unlike the rows above.
        if (!Load1DVectorData(object[name], texts)) {
            LOGE("load string vector failed, %{public}s", name.c_str());
        } else if (!texts.empty()) {
            out.emplace(name, std::move(texts));
        }
    }
}

// NOLINTBEGIN(bugprone-macro-parentheses)
#define INSTANTIATE(T)                                                                                  \
    template bool JsonUtils::Load1DVectorData(const Json::Value&, std::vector<T>&);                     \
    template void JsonUtils::Load1DVectorData(const Json::Value&, const std::string&, std::vector<T>&); \
    template void JsonUtils::Load2DVectorData(const Json::Value&, const std::string&,                   \
                                              std::vector<std::vector<T>>&);                            \
    template void JsonUtils::LoadVectorIndex(const Json::Value&, unsigned, T&)
// NOLINTEND(bugprone-macro-parentheses)

INSTANTIATE(int);
INSTANTIATE(unsigned);
INSTANTIATE(float);
INSTANTIATE(bool);
INSTANTIATE(std::string);

}  // namespace AudioEngine::Speech::Utils
