/*
 * Both Create methods run the same steps: locate the resource word list, read it, write it with
 * the requested words to a list file in the output folder, and let the language's dictionary maker
 * build from that file. Each step needs the one before, and the first failure ends the run with
 * false. LocateWordList decides for both languages whether the resource list is read in place or
 * through a decrypted copy.
 */
#include "wakeup_model/WakeupDictMaker.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "graph/dict/ChnDictMaker.h"
#include "graph/dict/EngDictMaker.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/WakeupCommon.h"
#include "wakeup_model/DecryptedCopy.h"

namespace AudioEngine::Asr {
namespace {

using Speech::Utils::FileUtil;
using Speech::Utils::StringUtil;
using Wakeup::WakeupConf;
using Strings = std::vector<std::string>;

constexpr char kLogTag[] = "AcousticPruner";
constexpr char kChnWordList[] = "/g2p.complete";
constexpr char kEngWordList[] = "/g2p.eng";
constexpr size_t kMaxLines = 100000;

// Appends the "ni3" of "你(ni3)".
bool TakeSyllable(const std::string& part, Strings& syllables) {
    // Without a ')' find gives npos and the whole part is kept. "你(ni3)" becomes "你(ni3", which
    // splits at '(' into "你" and "ni3".
    std::string head = part.substr(0, part.find(')'));
    const Strings pieces = StringUtil::StringSplit(head, "(");
    // Without a second piece there is no syllable to take, and syllables stays untouched.
    if (pieces.size() < 2) {
        return false;
    }
    syllables.push_back(pieces[1]);
    return true;
}

// A faulty part loses its syllable; a faulty last part loses the word.
Strings GetWordsForChnDict(const WakeupDictMaker::Words& words) {
    Strings lines;
    for (auto [word, annotation] : words) {
        const Strings parts = StringUtil::StringSplit(annotation, "^");
        Strings syllables;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            if (!TakeSyllable(parts[i], syllables)) {
                LOGE("tmp1 line size is error: %{public}lu", 1UL);
            }
        }
        if (TakeSyllable(parts.back(), syllables)) {
            // The word 你好 with "你(ni3)^好(hao3)" gives 你好, a tab, then "ni3 hao3".
            lines.push_back(word + '\t' + StringUtil::Join(syllables, " "));
        } else {
            const size_t pieces = 1 + std::count(parts.back().begin(), parts.back().end(), ')');
            LOGE("tmp line size is error: %{public}lu", pieces);
        }
    }
    return lines;
}

}  // namespace

WakeupDictMaker::WakeupDictMaker(Settings settings) : mSettings(std::move(settings)) {}

bool WakeupDictMaker::CreateChnDict(const Words& words, const Strings& soloWords) const {
    std::string resourcePath;
    if (!CheckG2pFile(resourcePath)) {
        LOGE("Check G2p File failed");
        return false;
    }
    LOGI("%{public}s enter", __func__);
    const auto resource = FileUtil::ReadLines(resourcePath, kMaxLines);
    // A list longer than kMaxLines is refused, not cut short. A failed read passes this test and
    // is caught below, where it shares the message of a failed write.
    if (resource && resource->hasMore) {
        LOGW("Create Chn Dict, line num invalid");
        return false;
    }

    const std::string listPath = mSettings.mOutPath + kChnWordList;
    std::ostringstream list;
    if (resource) {
        ChnDictMaker::WriteChnG2pDict(list, GetWordsForChnDict(words), soloWords, resource->lines);
    }
    if (!resource || !FileUtil::WriteFile(listPath, list.str())) {
        LOGE("open chn g2p dict or g2p file failed");
        return false;
    }

    const std::string py2phPath = mSettings.mResPath + WakeupConf::GetPinYinDict();
    // The list is handed over by path, so it must be written before this call.
    if (!ChnDictMaker().BuildG2pDict(listPath, py2phPath, mSettings.mOutPath)) {
        LOGE("open chn g2p dict file failed");
        return false;
    }
    LOGI("%{public}s exit", __func__);
    return true;
}

bool WakeupDictMaker::CreateEngDict(const Words& words) const {
    std::string resourcePath;
    if (!CheckAndGetG2pPath(resourcePath)) {
        return false;
    }
    const auto resource = FileUtil::ReadLines(resourcePath, kMaxLines);
    if (!resource) {
        LOGE("open eng_g2p_dict file failed or open g2p file failed");
        return false;
    }
    if (resource->hasMore) {
        LOGW("Create Eng Dict, line num invalid");
        return false;
    }

    Strings wordLines;
    for (const auto& [word, phones] : words) {
        // emplace_back returns the new string, so the line grows in place: "hello", a tab, "HH AH
        // L OW".
        wordLines.emplace_back(word).append(1, '\t').append(phones);
    }
    const std::string listPath = mSettings.mOutPath + kEngWordList;
    std::ostringstream list;
    EngDictMaker::WriteEngG2pDict(list, wordLines, resource->lines);
    // The || stops at a failed write, so the maker runs only on a list that this call has written.
    if (!FileUtil::WriteFile(listPath, list.str()) ||
        !EngDictMaker().BuildEngG2pDict(listPath, mSettings.mOutPath)) {
        LOGE("build eng_g2p_dict file failed");
        return false;
    }
    return true;
}

bool WakeupDictMaker::CheckG2pFile(std::string& path) const {
    const std::string name = mSettings.mWakeupType ? WakeupConf::GetG2PTxtProper() : WakeupConf::GetG2PTxt();
    // Decryption needs mSetConf set and mPlainResources clear; the English lookup does not consult
    // mSetConf.
    return LocateWordList(name, mSettings.mSetConf && !mSettings.mPlainResources, path);
}

bool WakeupDictMaker::CheckAndGetG2pPath(std::string& path) const {
    if (!LocateWordList(WakeupConf::GetG2PTxtProper(), !mSettings.mPlainResources, path)) {
        return false;
    }
    LOGI("load %{public}s g2p proper", mSettings.mPlainResources ? "unencrypted" : "encrypted");
    return true;
}

// True means that a path was chosen, not that it can be read: a plain list is not looked for here,
// so a missing one shows up only when the caller's ReadLines fails.
bool WakeupDictMaker::LocateWordList(const std::string& name, bool encrypted, std::string& path) const {
    path = mSettings.mResPath + name;
    if (!encrypted) {
        return true;
    }
    // This tests the encrypted file itself, before path is replaced by that of its copy.
    if (!FileUtil::FileExist(path)) {
        LOGE("g2p_path not exist");
        return false;
    }
    path = GetDecryptedCopy(mSettings.mResPath, mSettings.mOutPath, name);
    return true;
}

}  // namespace AudioEngine::Asr
