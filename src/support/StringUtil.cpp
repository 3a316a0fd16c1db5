/*
 * Collects helpers that trim, split, parse and format text. Both split methods share one routine
 * for finding the pieces and differ in what they do with empty ones. Both JSON methods share one
 * parser, and turn its exceptions into a return value of false.
 */
#include "support/StringUtil.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include <json/json.h>

#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "StringUtil";
constexpr char kBlanks[] = " \t\n\v\f\r";
constexpr std::string_view kSpecialChars = " \t\n\v\f\r,.:;!~@#$%^&*()`?/-+";

// Calls `take` with each piece between the separators. An empty separator separates nothing.
template <typename Take>
void ForEachPiece(std::string_view text, std::string_view separator, Take take) {
    for (size_t end; !separator.empty() && (end = text.find(separator)) != std::string_view::npos;) {
        take(text.substr(0, end));
        text.remove_prefix(end + separator.size());
    }
    // What follows the last separator is passed on even if it is empty: "a,b," gives "a", "b" and
    // an empty piece.
    take(text);
}

bool ParseJson(std::istream& stream, Json::Value& root) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    return Json::parseFromStream(builder, stream, &root, nullptr);
}

}  // namespace

std::string& StringUtil::Trim(std::string& text) {
    // In a text of blanks alone nothing is found, and npos erases it all. In the next line npos +
    // 1 wraps to 0, which is valid for the empty string.
    text.erase(0, text.find_first_not_of(kBlanks));
    return text.erase(text.find_last_not_of(kBlanks) + 1);
}

void StringUtil::TrimSpecialChars(std::string& text) {
    const auto isSpecial = [](char c) { return kSpecialChars.find(c) != std::string_view::npos; };
    // Removes these characters everywhere, not just at the ends: "a-b, c" becomes "abc".
    text.erase(std::remove_if(text.begin(), text.end(), isSpecial), text.end());
}

void StringUtil::Split(const std::string& text, const std::string& separator,
                       std::vector<std::string>& pieces) {
    std::vector<std::string> found;  // `text` may be one of `pieces`
    ForEachPiece(text, separator, [&found](std::string_view piece) {
        // "a,,b" gives two pieces here, while StringSplit() keeps the empty one between them.
        if (!piece.empty()) {
            found.emplace_back(piece);
        }
    });
    pieces = std::move(found);
}

std::vector<std::string> StringUtil::StringSplit(std::string& text, const std::string& separator) {
    if (separator.empty()) {
        return {text};
    }
    // The separator stays appended to the caller's string: "a,b" becomes "a,b,". The empty piece
    // that this adds at the end is taken off again below.
    text += separator;
    std::vector<std::string> pieces;
    ForEachPiece(text, separator, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    pieces.pop_back();  // No separator ends what is left.
    return pieces;
}

bool StringUtil::ParseJsonStr(const std::string& text, Json::Value& root) {
    if (text.empty()) {
        LOGE("empty string");
        return false;
    }
    try {
        // Inside the try block because clear() itself throws if `root` holds a plain value such as
        // a number.
        root.clear();
        std::istringstream stream(text);
        return ParseJson(stream, root);
    } catch (const Json::Exception&) {
        LOGE("json logic error");
        return false;
    }
}

bool StringUtil::ParseJsonFile(const std::string& path, Json::Value& root) {
    std::ifstream file = FileUtil::OpenForReading(path);
    if (!file) {
        LOGE("Open json config file failed");
        return false;
    }
    bool parsed = false;
    try {
        parsed = ParseJson(file, root);
    } catch (const Json::Exception&) {
        LOGE("json logic error");
    }
    if (!parsed) {
        LOGE("Parse json config file failed");
    }
    return parsed;
}

bool StringUtil::StringToInt(const std::string& text, int& value) {
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // Refuses text without digits, text with anything after the number, such as "12x", and numbers
    // outside int. A number too large even for long long is capped by strtoll() at its limit, and
    // so fails the same test. `value` is then left alone.
    if (end == text.c_str() || *end != '\0' || number < INT_MIN || number > INT_MAX) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

std::string StringUtil::Float2String(float value, int precision) {
    char text[128];
    const int length = std::snprintf(text, sizeof(text), "%.*f", precision, value);
    // snprintf() returns the length the full text would have, so 128 or more means that it was
    // cut. The largest float has 39 digits before the point and so fits with up to 87 after it.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(text)) {
        LOGE("sprintf failed");
        return "";
    }
    return text;
}

}  // namespace AudioEngine::Speech::Utils
