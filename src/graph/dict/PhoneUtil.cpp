/*
 * Filters a text down to its Chinese characters, and loads a list of phone names into a table.
 * Both methods build their result aside and hand it to the caller's object as the last step.
 */
#include "graph/dict/PhoneUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "graph/dict/CharactorHandler.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/UtfConverter.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;
using Utils::UtfConverter;

constexpr char kLogTag[] = "PhoneUtil";
constexpr size_t kMaxLines = 50000;
constexpr long kMaxPhoneId = INT16_MAX;  // the word-to-phone index stores 16 bits

}  // namespace

void PhoneUtil::TrimNonChn(std::string& text) {
    std::u16string units = UtfConverter::ToUtf16(text);
    const auto isOther = [](char16_t unit) {
        // The test sees one UTF-16 unit at a time, so a character stored as a surrogate pair is
        // judged by its halves.
        return !CharactorHandler::GetInstance()->IsCommonChinese(unit);
    };
    units.erase(std::remove_if(units.begin(), units.end(), isOther), units.end());
    text = UtfConverter::ToUtf8(units);
}

void PhoneUtil::ReadId2Phone(const std::string& path, std::vector<std::string>& id2Phone) {
    const auto file = FileUtil::ReadLines(path, kMaxLines);
    if (!file) {
        LOGW("ReadId2Phone file not exist");
        return;
    }
    if (file->hasMore) {
        LOGI("Id2Phone lines exceed max");
        return;
    }

    std::vector<std::string> names;
    for (const std::string& line : file->lines) {
        const size_t blank = line.find(' ');
        if (blank == std::string::npos || line[0] == '#') {
            continue;
        }
        const long id = std::strtol(line.c_str() + blank, nullptr, 10);
        // Has to precede the resize, where the id sets the size of the table.
        if (id < 0 || id > kMaxPhoneId) {
            LOGE("phone id %{public}ld is out of range", id);
            return;
        }
        // The maximum keeps the table from shrinking when ids come out of order: after id 5, id 2
        // leaves 6 entries. For a repeated id the later name wins.
        names.resize(std::max<size_t>(names.size(), id + 1));
        names[id] = line.substr(0, blank);
    }
    id2Phone = std::move(names);
}

}  // namespace AudioEngine::Speech::Asr
