/*
 * Loads a text file whole, then walks through it line by line and cuts it off at the version
 * trailer. On the way it checks that a line has two fields or none, until a line or the line count
 * passes a limit. The trailer is looked for on every line up to the cut, checked or not.
 */
#include "support/ReadFstUtil.h"

#include <algorithm>
#include <sstream>

#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/VersionControl.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "ReadFstUtil";
constexpr char kFieldSeparators[] = " \t";

// From a line beyond these limits on, fields are no longer counted; only the trailer is looked for.
constexpr unsigned kMaxCheckedLines = 50000;
constexpr size_t kMaxCheckedLineBytes = 2047;

// Removes and returns the next field, which is empty at the end of the line.
std::string_view TakeField(std::string_view& line) {
    // On a line of blanks alone the search returns npos, which min() turns into the line's length;
    // remove_prefix() must not be given more than that.
    line.remove_prefix(std::min(line.find_first_not_of(kFieldSeparators), line.size()));
    const std::string_view field = line.substr(0, line.find_first_of(kFieldSeparators));
    line.remove_prefix(field.size());
    return field;
}

}  // namespace

std::string ReadFstUtil::ReadFstString(const std::string& path) {
    if (path.empty()) {
        LOGE("path is null");
        return "";
    }
    std::ifstream file = FileUtil::OpenForReading(path);
    if (!file) {
        LOGE("Can't open file");
        return "";
    }
    std::string text = RegenerateStream(file, 0);

    bool checking = true;
    unsigned lineNumber = 0;
    for (size_t start = 0, end = 0; start < text.size(); start = end + 1) {
        end = std::min(text.find('\n', start), text.size());
        std::string_view line(&text[start], end - start);
        if (++lineNumber == kMaxCheckedLines + 1) {
            LOGI("file lines is too big");
        }
        checking = checking && lineNumber <= kMaxCheckedLines && line.size() <= kMaxCheckedLineBytes;

        const std::string_view first = TakeField(line);
        // The order matters, as each call consumes a field: the second must exist and the third
        // must not. "a b" passes, "a" and "a b c" do not.
        const bool hasTwoFields = !TakeField(line).empty() && TakeField(line).empty();
        if (hasTwoFields && first == kVersionTag) {
            // `start` is the offset of the trailer itself, so the line break before it is kept.
            text.resize(start);
            break;
        }
        if (checking && !first.empty() && !hasTwoFields) {
            LOGE("file error line is %{public}u", lineNumber);
            return "";
        }
    }
    return text;
}

std::string ReadFstUtil::RegenerateStream(std::ifstream& stream, int dropBytes) {
    stream.clear();
    stream.seekg(0);
    std::ostringstream content;
    content << stream.rdbuf();
    std::string text = content.str();
    // A negative `dropBytes` drops nothing, and 12 on a text of 10 bytes leaves it empty.
    text.resize(text.size() - std::min<size_t>(std::max(dropBytes, 0), text.size()));
    return text;
}

}  // namespace AudioEngine::Speech::Utils
