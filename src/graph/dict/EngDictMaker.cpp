#include "graph/dict/EngDictMaker.h"

#include <string_view>
#include <utility>

#include "graph/dict/Phonetics.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/WakeupCommon.h"

namespace AudioEngine::Asr {
namespace {

namespace Phonetics = Speech::Utils::Phonetics;
using Speech::Utils::FileUtil;
using Speech::Utils::G2pDict;
using Speech::Utils::StringUtil;
using Wakeup::WakeupConf;
using Strings = std::vector<std::string>;

constexpr char kLogTag[] = "VQT EngDictMaker";

constexpr std::pair<std::string_view, std::string_view> kPhoneRewrites[] = {
    {"V", "W"}, {"IH", "IY"}, {"DH", "S IY"}, {"OY", "UW AO"}, {"TH", "S"}, {"ZH", "X"},
};

// True for a pronunciation that is one stressed vowel. Those are kept out of the dictionary.
bool ValidEngPron(const Strings& phones) {
    return phones.size() == 1 && Phonetics::IsVowel(phones[0]) && Phonetics::EndsInDigit(phones[0]);
}

std::string FixEngPron(Strings phones) {
    for (std::string& phone : phones) {
        for (const auto& [from, to] : kPhoneRewrites) {
            if (phone == from) {
                phone = to;
                break;
            }
        }
    }
    return StringUtil::Join(phones, " ");
}

}  // namespace

void EngDictMaker::WriteEngG2pDict(std::ostream& out, const Lines& wordLines, const Lines& resourceLines) {
    for (const Lines* lines : {&wordLines, &resourceLines}) {
        for (const std::string& line : *lines) {
            out << line << '\n';
        }
    }
}

bool EngDictMaker::BuildEngG2pDict(const std::string& wordListPath, const std::string& outputFolder) {
    ReadEngG2pDict(wordListPath);
    if (mRecords.empty()) {
        LOGI("buildEngG2pDict,fileSize err,%{public}d", 0);
        return false;
    }

    const std::string heapPath = outputFolder + WakeupConf::GetEngHeap();
    const std::string triePath = outputFolder + WakeupConf::GetEngTrie();
    Strings words;
    std::vector<int> offsets;
    if (!G2pDict::WriteHeap(mRecords, heapPath, words, offsets)) {
        LOGW("fill key value fail");
        return false;
    }
    Speech::Utils::DArrayTrie trie;
    if (trie.Build(words, offsets) != 0 || trie.Save(triePath) != 0) {
        LOGE("build eng trie failed");
        return false;
    }
    return CheckFiles(triePath, heapPath);
}

void EngDictMaker::ReadEngG2pDict(const std::string& path) {
    auto file = FileUtil::ReadLines(path, mLineLimit);
    if (!file) {
        LOGW("read eng g2p dict, open fail");
        return;
    }
    if (file->hasMore) {
        LOGW("Read Eng G2p Dict, line num invalid");
    }
    for (std::string& line : file->lines) {
        const Strings fields = StringUtil::Split(StringUtil::Trim(line), "\t");
        if (fields.size() != 2) {
            continue;
        }
        Strings phones = StringUtil::Split(fields[1], " ");
        if (!ValidEngPron(phones)) {
            mRecords[fields[0]].push_back(FixEngPron(std::move(phones)));
        }
    }
}

bool EngDictMaker::CheckFiles(const std::string& triePath, const std::string& heapPath) const {
    G2pDict dict;
    if (!dict.OpenTrie(triePath) || !dict.OpenHeap(heapPath)) {
        LOGE("open failed");
        return false;
    }
    Strings found;
    for (const auto& [word, pronunciations] : mRecords) {
        if (!dict.Find(word, found)) {
            LOGE("offset error");
            return false;
        }
        if (found != pronunciations) {
            LOGI("buildEngG2pDict,check failed");
            return false;
        }
    }
    return true;
}

}  // namespace AudioEngine::Asr
