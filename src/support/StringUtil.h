#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <json/forwards.h>

namespace AudioEngine::Speech::Utils {

// Text and JSON parsing. Stateless.
class StringUtil {
public:
    // Removes white space from both ends.
    static std::string& Trim(std::string& text);

    // Removes all white space and ASCII punctuation that a phrase cannot pronounce.
    static void TrimSpecialChars(std::string& text);

    // Replaces `pieces` by the non-empty pieces between the separators.
    static void Split(const std::string& text, const std::string& separator,
                      std::vector<std::string>& pieces);
    static std::vector<std::string> Split(const std::string& text, const std::string& separator) {
        std::vector<std::string> pieces;
        Split(text, separator, pieces);
        return pieces;
    }

    // The texts or integers, with the separator between them.
    template <typename Items>
    static std::string Join(const Items& items, std::string_view separator) {
        std::string text;
        std::string_view gap;
        for (const auto& item : items) {
            text += std::exchange(gap, separator);
            if constexpr (std::is_integral_v<typename Items::value_type>) {
                text += std::to_string(item);
            } else {
                text += item;
            }
        }
        return text;
    }

    // Every piece, the empty ones too. Appends the separator to `text`.
    static std::vector<std::string> StringSplit(std::string& text, const std::string& separator);

    // Both return false for anything that does not parse, however deeply it nests.
    static bool ParseJsonStr(const std::string& text, Json::Value& root);
    static bool ParseJsonFile(const std::string& path, Json::Value& root);

    // Returns false unless the whole text is a decimal number that fits an int.
    static bool StringToInt(const std::string& text, int& value);

    // As "%.*f" prints it; empty on failure.
    static std::string Float2String(float value, int precision);

    // Appends blank-separated numbers, up to the first piece that is not one.
    template <typename T>
    static void ParseStringToVec(const std::string& text, std::vector<T>& values) {
        std::istringstream stream(text);
        for (T value; stream >> value;) {
            values.push_back(value);
        }
    }
};

}  // namespace AudioEngine::Speech::Utils
