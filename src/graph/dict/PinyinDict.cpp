/*
 * Fills a set of toned syllables and a map from pinyin units to phones from two text files, then
 * answers lookups from memory. The two readers do not depend on each other and may run in either
 * order. Until its reader has run, HasSyllable gives false and GetPhones an empty list.
 */
#include "graph/dict/PinyinDict.h"

#include <utility>

#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;
using Utils::StringUtil;

constexpr size_t kMaxLines = 512;

}  // namespace

bool PinyinDict::ReadPinyinDict(const std::string& path) {
    constexpr char kLogTag[] = "FstMaker";
    auto file = FileUtil::ReadLines(path, kMaxLines);
    if (!file) {
        LOGE("fail to open pyDict");
        return false;
    }
    if (file->hasMore) {
        LOGI("pyDict lines exceed max");
    }
    for (std::string& line : file->lines) {
        if (!StringUtil::Trim(line).empty()) {
            // The set absorbs repeated lines, so reading the same file twice changes nothing.
            mPinyinDict.insert(std::move(line));
        }
    }
    return true;
}

bool PinyinDict::ReadPy2phDict(const std::string& path) {
    constexpr char kLogTag[] = "FstUtils";
    const std::string realPath = FileUtil::GetRealPath(path);
    if (realPath.empty()) {
        LOGE("py2ph dict path error");
        return false;
    }
    auto file = FileUtil::ReadLines(realPath, kMaxLines);
    if (!file) {
        LOGE("ReadPy2phDict cannot open");
        return false;
    }
    for (const std::string& line : file->lines) {
        AddPy2phLine(line);
    }
    if (file->hasMore) {
        LOGI("Py2phDict lines exceed max");
    }
    return true;
}

void PinyinDict::AddPy2phLine(const std::string& line) {
    constexpr char kLogTag[] = "FstUtils";
    if (line.empty()) {
        return;
    }
    std::vector<std::string> pieces = StringUtil::Split(line, " ");
    if (pieces.empty()) {
        LOGW("pyph is empty,continue");
    } else if (mPy2phDict.count(pieces[0]) != 0) {
        LOGE("replicate mapping %{public}s", line.c_str());
    } else {
        // "ANG AA NG" is stored as ANG with the phones AA and NG. A line with a unit alone stores
        // an empty list, which callers of GetPhones cannot tell from an unknown unit.
        mPy2phDict[StringUtil::Trim(pieces[0])].assign(pieces.begin() + 1, pieces.end());
    }
}

bool PinyinDict::HasSyllable(const std::string& tonedSyllable) const {
    return mPinyinDict.count(tonedSyllable) != 0;
}

std::vector<std::string> PinyinDict::GetPhones(const std::string& unit) const {
    const auto entry = mPy2phDict.find(unit);
    // Uses find because operator[] would add the missing unit to the map. The caller gets its own
    // copy of the phones.
    return unit.empty() || entry == mPy2phDict.end() ? std::vector<std::string>() : entry->second;
}

}  // namespace AudioEngine::Speech::Asr
