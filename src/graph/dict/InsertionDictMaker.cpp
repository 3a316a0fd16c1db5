/*
 * Cuts the wake word into pieces of three bytes, looks up the units of each piece, and turns their
 * combinations into contexts. MakeDict goes on to write these to a file behind the preset ones,
 * while ReadWakeupWord stops at the expansion and reports what it could not look up. Both go
 * through GenWordContext and Search, which append to mContexts. WriteContext and
 * GetWakeupWordContext take the readings from there, so the expansion has to run first.
 */
#include "graph/dict/InsertionDictMaker.h"

#include <cctype>
#include <utility>

#include "graph/dict/Combinations.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Wakeup {
namespace {

namespace Combinations = Speech::Asr::Combinations;
using Speech::Utils::FileUtil;
using Speech::Utils::StringUtil;

constexpr char kLogTag[] = "InsertionDictMaker";
constexpr char kG2pMapFile[] = "kws2_domainDict_25.dat";
constexpr char kPresetFile[] = "kws2_domainDict_26.dat";
constexpr char kContextFile[] = "context.txt";
constexpr size_t kMaxLines = 24999;
constexpr size_t kCharacterBytes = 3;
constexpr uint64_t kMaxUnits = 1000000;  // over all readings

enum Code { OK = 0, FILE_MISSING = 1, WRITE_FAILED = 4, CANNOT_OPEN = 5 };

// Leaves `lines` as it was on failure. The callers pass an empty vector, so they can loop over it
// before they return the code.
Code ReadResource(const std::string& path, std::vector<std::string>& lines) {
    if (!FileUtil::FileExist(path)) {
        return FILE_MISSING;
    }
    auto file = FileUtil::ReadLines(path, kMaxLines);
    if (!file) {
        return CANNOT_OPEN;
    }
    lines = std::move(file->lines);
    return OK;
}

bool IsAsciiLetterOrDigit(char c) {
    // The cast is needed because isalnum is undefined for negative values. The limit keeps the
    // locale from counting bytes of UTF-8 characters as letters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && std::isalnum(byte) != 0;
}

bool IsContinuationByte(char c) {
    // Bytes after the first of a UTF-8 character have the form 10xxxxxx: 0xBD gives 0x80 here,
    // while the lead byte 0xE4 gives 0xC0.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// What a reading of `word` in 3-byte pieces stumbles on at `begin`: the run of ASCII letters and digits
// there, as of an English word, or else the UTF-8 character there.
std::string UnreadAt(const std::string& word, size_t begin) {
    while (begin > 0 && IsContinuationByte(word[begin])) {
        --begin;
    }
    size_t end = begin + 1;
    if (IsAsciiLetterOrDigit(word[begin])) {
        // The failing piece may cover only part of a run, so it is widened both ways. If 你好hello
        // fails at byte 6 with the piece "hel", the result is "hello".
        while (begin > 0 && IsAsciiLetterOrDigit(word[begin - 1])) {
            --begin;
        }
        while (end < word.size() && IsAsciiLetterOrDigit(word[end])) {
            ++end;
        }
    } else {
        while (end < word.size() && IsContinuationByte(word[end])) {
            ++end;
        }
    }
    return word.substr(begin, end - begin);
}

}  // namespace

InsertionDictMaker::InsertionDictMaker(std::string wakeupWord, std::string resourceFolder,
                                       std::string outputFolder)
    : mWakeupWord(std::move(wakeupWord)),
      mResourceFolder(std::move(resourceFolder)),
      mOutputFolder(std::move(outputFolder)) {}

// The word is expanded before anything is written, so a word that cannot be read leaves the
// context file untouched.
bool InsertionDictMaker::MakeDict() {
    if (!mWakeupWord.empty()) {
        G2pMap g2pMap;
        if (const int code = BuildG2pMap(g2pMap); code != OK) {
            LOGE("build g2p map failed, ret:%{public}d", code);
            return false;
        }
        if (!GenWordContext(g2pMap)) {
            LOGE("gen word context failed");
            return false;
        }
    }
    if (const int code = WriteContext(); code != OK) {
        LOGE("write context failed, ret:%{public}d", code);
        return false;
    }
    return true;
}

bool InsertionDictMaker::ReadWakeupWord(std::string& unread) {
    unread.clear();
    mContexts.clear();
    G2pMap g2pMap;
    if (BuildG2pMap(g2pMap) != OK) {
        return false;
    }
    if (!GenWordContext(g2pMap, &unread)) {
        return false;
    }
    // For 你好ok, which has 8 bytes, this is 6, and "ok" is reported. GenWordContext has by then
    // stored readings of the first two characters, so mContexts has to be emptied again.
    const size_t whole = mWakeupWord.size() - mWakeupWord.size() % kCharacterBytes;
    if (whole < mWakeupWord.size()) {
        unread = UnreadAt(mWakeupWord, whole);
        LOGE("chnWord:%{public}s not in file", unread.c_str());
        mContexts.clear();
        return false;
    }
    return true;
}

void InsertionDictMaker::GetWakeupWordContext(Contexts& contexts) const {
    contexts = mContexts;
}

int InsertionDictMaker::BuildG2pMap(G2pMap& g2pMap) const {
    std::vector<std::string> lines;
    const Code code = ReadResource(mResourceFolder + kG2pMapFile, lines);
    for (const std::string& line : lines) {
        std::vector<std::string> fields = StringUtil::Split(line, "\t");
        if (fields.size() == 2) {
            // A character that stands on several lines collects one unit from each, in file order.
            // Repeated lines are not merged.
            g2pMap[StringUtil::Trim(fields[0])].push_back(StringUtil::Trim(fields[1]));
        }
    }
    return code;
}

bool InsertionDictMaker::GenWordContext(const G2pMap& g2pMap, std::string* unread) {
    Combinations::Candidates candidates;
    // Adding on the left avoids the wrap-around that size() - 3 would give for a word of one or
    // two bytes.
    for (size_t begin = 0; begin + kCharacterBytes <= mWakeupWord.size(); begin += kCharacterBytes) {
        const std::string character = mWakeupWord.substr(begin, kCharacterBytes);
        const auto units = g2pMap.find(character);
        if (units == g2pMap.end()) {
            const std::string what = UnreadAt(mWakeupWord, begin);
            LOGE("chnWord:%{public}s not in file", what.c_str());
            if (unread != nullptr) {
                *unread = what;
            }
            return false;
        }
        candidates.push_back(units->second);
    }
    return Search(candidates);
}

bool InsertionDictMaker::Search(const Combinations::Candidates& candidates) {
    if (candidates.empty()) {
        LOGW("words empty");
        return true;
    }
    const uint64_t count = Combinations::Count(candidates);
    // Dividing avoids an overflow of count times length. A word of 4 characters may have 250,000
    // readings; one more is refused. The return for empty candidates keeps the divisor above 0.
    if (count > kMaxUnits / candidates.size()) {
        LOGE("wakeup word has too many readings");
        return false;
    }
    for (const auto& choice : Combinations::Sample(candidates, Combinations::Fastest::LAST_PIECE, count)) {
        mContexts.push_back(Combinations::Pick(candidates, choice));
    }
    return true;
}

int InsertionDictMaker::WriteContext() const {
    std::string text;
    if (const int code = WritePresetContext(text); code != OK) {
        // Not fatal: the file is then written with the wake word's contexts alone.
        LOGW("write preset contexts failed, ret:%{public}d", code);
    }
    WriteWordContext(text);
    if (!FileUtil::WriteNewFile(mOutputFolder + kContextFile, text)) {
        LOGE("generate context failed");
        // The code in the log tells a missing output folder from a write that failed inside an
        // existing one.
        return FileUtil::FileExist(mOutputFolder) ? WRITE_FAILED : CANNOT_OPEN;
    }
    LOGI("generate context success");
    return OK;
}

int InsertionDictMaker::WritePresetContext(std::string& text) const {
    std::vector<std::string> lines;
    const Code code = ReadResource(mResourceFolder + kPresetFile, lines);
    for (std::string& line : lines) {
        if (!line.empty()) {
            text += StringUtil::Trim(line) + '\n';
        }
    }
    return code;
}

void InsertionDictMaker::WriteWordContext(std::string& text) const {
    for (const std::vector<std::string>& units : mContexts) {
        text += StringUtil::Join(units, " ") + '\n';
    }
}

}  // namespace AudioEngine::Wakeup
