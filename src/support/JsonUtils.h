#pragma once

#include <map>
#include <string>
#include <vector>

#include <json/forwards.h>

namespace AudioEngine::Speech::Utils {

// Typed loading of JSON arrays, for T = int, unsigned, float, bool and std::string.
// What is missing or of another type leaves `out` as it was. Stateless.
class JsonUtils {
public:
    // Returns false unless `array` is an array of T only.
    template <typename T>
    static bool Load1DVectorData(const Json::Value& array, std::vector<T>& out);

    template <typename T>
    static void Load1DVectorData(const Json::Value& object, const std::string& key, std::vector<T>& out);

    template <typename T>
    static void Load2DVectorData(const Json::Value& object, const std::string& key,
                                 std::vector<std::vector<T>>& out);

    template <typename T>
    static void LoadVectorIndex(const Json::Value& array, unsigned index, T& out);

    // Adds each member that is a non-empty list of texts. A name already in `out` keeps its list.
    static void LoadStringKeyArrayValueMap(const Json::Value& object,
                                           std::map<std::string, std::vector<std::string>>& out);
};

}  // namespace AudioEngine::Speech::Utils
