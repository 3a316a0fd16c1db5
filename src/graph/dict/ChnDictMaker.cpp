/*
 * Turns a word list and a table from pinyin units to phones into two files: a heap of readings,
 * and a trie that leads from a word to its offset in the heap. BuildG2pDict has MakeG2pMap parse
 * the lines, collect the distinct syllables, load the unit table, give the syllables their phones
 * and assemble the records. The later steps read the maps that the earlier ones filled, so the
 * order is fixed. The maps are added to and not cleared, so one object serves one build.
 */
#include "graph/dict/ChnDictMaker.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "graph/dict/CharactorHandler.h"
#include "graph/dict/Phonetics.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/UtfConverter.h"
#include "support/WakeupCommon.h"

namespace AudioEngine::Asr {
namespace {

namespace Phonetics = Speech::Utils::Phonetics;
using Speech::Utils::FileUtil;
using Speech::Utils::StringUtil;
using Wakeup::WakeupConf;
using Strings = std::vector<std::string>;

constexpr char kLogTag[] = "VQT ChnDictMaker";
constexpr size_t kMaxLines = 24999;
constexpr size_t kMaxWordLength = 300;
constexpr char kNeutralTone = '5';  // also written as 0, and the highest tone
constexpr char kFallbackPinyin[] = "ni3 gen1 jin4 kou3 long2";

struct VowelTone {
    std::string vowel;
    char tone;
};

struct Syllable {
    std::string initial;  // may be empty
    VowelTone ending;
};

// Needs 1 to 300 UTF-16 units. A single unit that is neither a common ideograph nor a digit
// rejects the word.
bool CheckWordValid(const std::string& word) {
    const std::u16string units = Speech::Utils::UtfConverter::ToUtf16(word);
    if (units.empty() || units.size() > kMaxWordLength) {
        return false;
    }
    const auto* handler = Speech::Asr::CharactorHandler::GetInstance();
    for (const char16_t unit : units) {
        if (!handler->IsCommonChinese(unit) && !handler->IsDigit(unit)) {
            LOGW("not chinese word or digit");
            return false;
        }
    }
    return true;
}

std::optional<VowelTone> SegmentVowelTone(const std::string& piece) {
    // "AO3" splits at 2 into AO and tone 3, and "AO0" gives tone 5. For digits alone
    // find_last_not_of returns npos, which the + 1 wraps to 0; without a digit toneStart equals
    // the size. Both cases give nothing. In a run of digits the first one is the tone.
    const size_t toneStart = piece.find_last_not_of("0123456789") + 1;
    if (toneStart == 0 || toneStart == piece.size() || piece[toneStart] > kNeutralTone) {
        return std::nullopt;
    }
    return VowelTone{piece.substr(0, toneStart), piece[toneStart] == '0' ? kNeutralTone : piece[toneStart]};
}

// In upper case. Nothing for a syllable without a tone, or with no vowel after its initial.
std::optional<Syllable> SplitSyl2ConstVowel(std::string text) {
    // Finals and initials are looked up in mPy2ph in this form, so the unit table must be in upper
    // case too.
    for (char& letter : text) {
        if (letter >= 'a' && letter <= 'z') {
            letter += 'A' - 'a';
        }
    }
    const std::string initial(Phonetics::MatchInitial(text));
    const std::string rest = text.substr(initial.size());
    const std::optional<VowelTone> ending = SegmentVowelTone(rest);
    // With no initial the rest is accepted as it stands; MakeSyl2PhonesMap drops it later if the
    // table has no such final.
    if (!ending || (!initial.empty() && Phonetics::MatchFinal(rest).empty())) {
        return std::nullopt;
    }
    return Syllable{initial, *ending};
}

// One spelling for the finals that a phone set may not tell apart.
std::string MergeVowel(const std::string& vowel) {
    // mPh2py holds one unit for each phone list. If IE and VE have the same phones, reading back
    // can yield either, and folding them lets the syllable still match.
    if (vowel == "VE" || vowel == "UE") {
        return "IE";
    }
    return vowel == "VN" ? "IN" : vowel;
}

bool ComparePy(const std::string& left, const std::string& right) {
    const std::optional<Syllable> a = SplitSyl2ConstVowel(left);
    const std::optional<Syllable> b = SplitSyl2ConstVowel(right);
    // Text that does not split is equal to nothing, not even to itself.
    return a && b && a->initial == b->initial && a->ending.tone == b->ending.tone &&
           MergeVowel(a->ending.vowel) == MergeVowel(b->ending.vowel);
}

}  // namespace

void ChnDictMaker::WriteChnG2pDict(std::ostream& out, const Lines& wordLines, const Lines& soloWords,
                                   const Lines& resourceLines) {
    for (const std::string& line : wordLines) {
        out << line << '\n';
    }
    // The built-in reading is added only when the fallback is the sole solo word. It goes before
    // the resource lines, so a long resource cannot push it past the line limit.
    if (soloWords == Lines{kFallbackWord}) {
        out << kFallbackWord << '\t' << kFallbackPinyin << '\n';
    }
    out << StringUtil::Join(resourceLines, "\n");
}

bool ChnDictMaker::BuildG2pDict(const std::string& wordListPath, const std::string& py2phPath,
                                const std::string& outputFolder) {
    if (!FileUtil::FileExist(wordListPath)) {
        LOGE("open g2pdict file fail");
        return false;
    }
    if (!FileUtil::FileExist(py2phPath)) {
        LOGE("open py2phdict file fail");
        return false;
    }
    if (outputFolder.empty()) {
        LOGE("file path invalid");
        return false;
    }
    if (!MakeG2pMap(wordListPath, py2phPath)) {
        LOGE("MakeG2pMap fail");
        return false;
    }
    // Reached when lines were read but no word passed the checks in MakeChn2phMap.
    if (mRecords.empty()) {
        LOGE("vector is empty");
        return false;
    }

    Strings words;
    std::vector<int> offsets;
    // The heap goes first because writing it yields the offsets that the trie stores. The file
    // names are appended straight to outputFolder, with no separator put between.
    if (!Speech::Utils::G2pDict::WriteHeap(mRecords, outputFolder + WakeupConf::GetChnHeap(), words,
                                           offsets)) {
        LOGE("BuidPyPhHeapFile fail");
        return false;
    }
    Speech::Utils::DArrayTrie trie;
    if (trie.Build(words, offsets) != 0 || trie.Save(outputFolder + WakeupConf::GetChnTrie()) != 0) {
        LOGE("build ChnOffset Trie Fail");
        LOGE("BuildChnOffsetTrie fail");
        return false;
    }
    LOGI("build g2p chn SUCCEED");
    return true;
}

bool ChnDictMaker::MakeG2pMap(const std::string& wordListPath, const std::string& py2phPath) {
    LOGI("MakeG2pMap enter");
    const auto file = FileUtil::ReadLines(wordListPath, kMaxLines);
    if (!file) {
        LOGE("MakeSyllableSet open g2p dict fail");
        return false;
    }
    if (file->hasMore) {
        LOGW("g2p dict lines exceed max");
    }
    const std::vector<Entry> entries = ParseWordList(file->lines);
    std::set<std::string> syllables;
    if (!MakeSyllableSet(entries, syllables) || !MakePy2phMap(py2phPath)) {
        return false;
    }
    MakeSyl2PhonesMap(syllables);
    MakeChn2phMap(entries);
    LOGI("MakeG2pMap exit");
    return true;
}

std::vector<ChnDictMaker::Entry> ChnDictMaker::ParseWordList(const Lines& lines) {
    std::vector<Entry> entries;
    for (const std::string& line : lines) {
        Strings fields = StringUtil::Split(line, "\t");
        if (fields.size() != 2 || StringUtil::Trim(fields[0]).empty() ||
            StringUtil::Trim(fields[1]).empty()) {
            continue;
        }
        Entry& entry = entries.emplace_back(Entry{fields[0], StringUtil::Split(fields[1], " ")});
        // for_each drops the return value, so this step relies on Trim changing the string in
        // place.
        std::for_each(entry.syllables.begin(), entry.syllables.end(), StringUtil::Trim);
    }
    return entries;
}

bool ChnDictMaker::MakeSyllableSet(const std::vector<Entry>& entries, std::set<std::string>& syllables) {
    for (const Entry& entry : entries) {
        // This check limits only which syllables are collected; MakeChn2phMap admits a word by
        // whether its syllables have phones.
        if (CheckWordValid(entry.word)) {
            syllables.insert(entry.syllables.begin(), entry.syllables.end());
        }
    }
    LOGI("MakeSyllableSet ok");
    return !syllables.empty();
}

bool ChnDictMaker::MakePy2phMap(const std::string& path) {
    const auto file = FileUtil::ReadLines(path, kMaxLines);
    if (!file) {
        LOGE("MakePy2phMap open py2phdict fail");
        return false;
    }
    for (const std::string& line : file->lines) {
        Strings pieces = StringUtil::Split(line, " ");
        if (pieces.empty() || StringUtil::Trim(pieces[0]).empty()) {
            continue;
        }
        const Strings phones(pieces.begin() + 1, pieces.end());
        // The first line for a unit wins, but in the reverse map the last unit with a given phone
        // list wins. Units without phones stay out of it, so an empty list leads to no unit.
        if (mPy2ph.emplace(pieces[0], phones).second && !phones.empty()) {
            mPh2py[phones] = pieces[0];
        }
    }
    return true;
}

// The initial's phones carry no tone, and each phone of the final carries it.
void ChnDictMaker::MakeSyl2PhonesMap(const std::set<std::string>& syllables) {
    for (const std::string& text : syllables) {
        const std::optional<Syllable> syllable = SplitSyl2ConstVowel(text);
        // An unknown final yields an empty list. The syllable then gets no entry, which makes
        // MakeChn2phMap pass over the readings that use it.
        if (!syllable || mPy2ph[syllable->ending.vowel].empty()) {
            continue;
        }
        // Keyed by the spelling in the word list and not the upper-case one, since MakeChn2phMap
        // looks it up that way.
        Strings& phones = mSyllablePhones[text];
        // An initial that the table lacks adds no phones; VerifyPh2py then reads back none and
        // compares that with the initial in the spelling.
        phones = mPy2ph[syllable->initial];
        for (const std::string& phone : mPy2ph[syllable->ending.vowel]) {
            phones.push_back(phone + syllable->ending.tone);
        }
    }
}

void ChnDictMaker::MakeChn2phMap(const std::vector<Entry>& entries) {
    const auto isKnown = [this](const std::string& syllable) { return mSyllablePhones.count(syllable) != 0; };
    const auto isVerified = [this](const std::string& syllable) { return VerifyPh2py(syllable); };
    for (const auto& [word, syllables] : entries) {
        // Must come before the isVerified test, whose at() throws for a syllable without an entry.
        // One unusable syllable drops the whole reading.
        if (!std::all_of(syllables.begin(), syllables.end(), isKnown)) {
            continue;
        }
        if (!std::all_of(syllables.begin(), syllables.end(), isVerified)) {
            LOGE("verify Ph2py fail");
            continue;
        }
        // Fields alternate between pinyin and phones: ni3, "N IY3", hao3, "HH AW3". A further
        // reading of the same word is appended behind these.
        Strings& fields = mRecords[word];
        for (const std::string& syllable : syllables) {
            fields.push_back(syllable);
            fields.push_back(StringUtil::Join(mSyllablePhones.at(syllable), " "));
        }
    }
    LOGI("MakeChn2phMap ok");
}

bool ChnDictMaker::VerifyPh2py(const std::string& syllable) const {
    const Strings& phones = mSyllablePhones.at(syllable);
    // The first toned phone marks where the final begins. For hao3 with HH and AW3, FindUnit gets
    // {HH} and {AW}; if it answers H and AO, HAO3 is compared with hao3. This relies on the phones
    // of initials not ending in a digit.
    const auto finalStart = std::find_if(phones.begin(), phones.end(), Phonetics::EndsInDigit);
    Strings vowels;
    char tone = kNeutralTone;
    for (auto phone = finalStart; phone != phones.end(); ++phone) {
        const std::optional<VowelTone> toned = SegmentVowelTone(*phone);
        if (!toned) {
            return false;
        }
        vowels.push_back(toned->vowel);
        tone = toned->tone;
    }
    return ComparePy(syllable, FindUnit(Strings(phones.begin(), finalStart)) + FindUnit(vowels) + tone);
}

std::string ChnDictMaker::FindUnit(const Strings& phones) const {
    // An unknown list gives the empty string, which is also the right answer for a syllable
    // without an initial.
    const auto entry = mPh2py.find(phones);
    return entry == mPh2py.end() ? "" : entry->second;
}

}  // namespace AudioEngine::Asr
