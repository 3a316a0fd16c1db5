// The word table, the word-to-phone index, the configuration, the address map and the command
// dictionary.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "graph/build/FstMaker.h"
#include "graph/dict/Phonetics.h"
#include "support/AsrConstant.h"
#include "support/AutoLock.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/UtfConverter.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::AutoLock;
using Utils::FileUtil;
using Utils::StringUtil;
using Utils::UtfConverter;

constexpr char kLogTag[] = "FstMaker";

constexpr char kCfgFile[] = "/words.cfg";
constexpr char kNoSlot[] = "NONE";
constexpr char kUnkWord[] = "<UNK>";
// The same text as kUnkWord in UTF-16, the form in which the word maps hold their keys. The two
// must change together.
constexpr char16_t kUnkKey[] = u"<UNK>";
// Lines beyond this limit are dropped with only a log entry, and a pronunciation that uses a
// dropped phone later fails the index.
constexpr size_t kMaxPhoneLines = 512;
constexpr size_t kMaxInstructionLines = 25000;

// Both marks share the 16-bit heap with the phone ids, so the phone table must keep its ids
// between 0 and 32767.
constexpr int16_t kEndOfPronunciation = -1;
constexpr int16_t kEndOfWord = -2;

// Compares prefixes, so a variant such as "SIL_S" counts too, while a name shorter than a prefix
// does not match it.
bool IsSilencePhone(const std::string& name) {
    for (const char* prefix : {"SIL", "SPN", "NSN", "LAU"}) {
        if (name.compare(0, std::strlen(prefix), prefix) == 0) {
            return true;
        }
    }
    return false;
}

bool IsConsonantPhone(const std::string& name) {
    if (name == "<eps>" || IsSilencePhone(name) || Utils::Phonetics::IsVowel(name)) {
        return false;
    }
    // Only the part before the first '_' is tested: "b_B" is judged as "b". Without an underscore,
    // find gives npos and substr keeps the whole name.
    return !Utils::Phonetics::EndsInDigit(name.substr(0, name.find('_')));
}

// A host's text must not forge fields or lines of the address map.
std::string AsField(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

template <typename Ids>
std::string IdList(const Ids& ids, const char* separator = ",") {
    return StringUtil::Join(ids, separator);
}

}  // namespace

// Fixes the word ids for the rest of the build. The dictionary or grammar words come first, then
// the unknown word and the grammar symbols, and the table is written last so that the file lists
// them all.
bool FstMaker::MakeWordId(const std::string& wordsPath) {
    if (mInstructionMode) {
        AddInstructionDictWords();
    } else if (!AddBnfDefaultWords(mBnfResult.mDefaultWords, mBnfResult.mSentenceRules)) {
        LOGE("addBnfDefaultWords failure");
        return false;
    }
    // A failure here is only logged, and the build goes on without a pronunciation for the unknown
    // word.
    if (!AddWord(kUnkWord, false, false, kNoSlot)) {
        LOGW("add UNK_WORD word failed");
    }
    // These symbols get their ids directly instead of through AddWord. The id of "#0" must exist
    // before it is recorded as the word-side disambiguation symbol below.
    for (const char* symbol : {"#0", "<s>", "</s>"}) {
        AssignWordId(UtfConverter::ToUtf16(symbol), kNoSlot);
    }
    mWordDisambigIds = {WordId("#0")};

    std::ostringstream text;
    for (const auto& item : mWordTable) {
        text << item.Symbol() << '\t' << item.Label() << '\n';
    }
    if (!FileUtil::WriteNewFile(wordsPath, text.str())) {
        LOGE("write words failed");
        return false;
    }
    return true;
}

// Expects "name id" on each line. Lines that are empty, start with '#', lack a blank or have no
// valid number are skipped without failing the load. Results are appended to the id lists, so a
// second call would double them.
bool FstMaker::ReadPhone2idMap(const std::string& phonesPath) {
    const auto file = FileUtil::ReadLines(phonesPath, kMaxPhoneLines);
    if (!file) {
        LOGE("ReadPhone2idMap cannot open");
        return false;
    }
    if (file->hasMore) {
        LOGI("phone2id lines exceed max");
    }
    for (const std::string& line : file->lines) {
        const size_t blank = line.find(' ');
        if (line.empty() || line[0] == '#' || blank == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, blank);
        int id = 0;
        std::string rest = line.substr(blank + 1);
        if (!StringUtil::StringToInt(StringUtil::Trim(rest), id)) {
            continue;
        }
        mPhone2Id[name] = id;
        if (IsConsonantPhone(name)) {
            mConsonantIds.push_back(static_cast<uint32_t>(id));
        }
        if (IsSilencePhone(name)) {
            mSilPhoneIds.push_back(static_cast<uint32_t>(id));
        }
    }
    // MakeWordIdPhoneIndex looks phones up with binary_search, which needs this order. The
    // consonant ids are not searched and keep the order of the file.
    std::sort(mSilPhoneIds.begin(), mSilPhoneIds.end());
    return true;
}

// For each word id, the offset of its phone ids: each pronunciation's non-silence phones and -1, the
// word's last -1 turned into -2.
bool FstMaker::MakeWordIdPhoneIndex(const std::string& phonesPath) {
    // This pass sizes the offset table and makes sure that every key has an id, so the second pass
    // can index with WordId directly.
    int32_t largestId = -1;
    for (const auto& [key, prns] : mWordPrns) {
        const int32_t id = WordId(key);
        if (id == fst::kNoSymbol) {
            LOGF("missing word id");
            return false;
        }
        largestId = std::max(largestId, id);
    }
    if (!ReadPhone2idMap(phonesPath)) {
        return false;
    }
    if (largestId < 0) {
        LOGE("max_id %{public}d, heapSize %{public}u, invalid", static_cast<int>(largestId + 1), 0U);
        return false;
    }
    const size_t count = static_cast<size_t>(largestId) + 1;
    // An id without a pronunciation keeps -1, as epsilon's id 0 does when no key uses it.
    std::vector<int32_t> offsets(count, -1);
    std::vector<int16_t> heap;
    for (const auto& [key, prns] : mWordPrns) {
        // Offsets count 16-bit entries, not bytes. Let word 1 come first with "SIL b a1" and "p
        // a1", and word 3 second, with SIL=1, b=5, a1=9 and p=6. The heap then starts 5 9 -1 6 9
        // -2, and the offsets are -1, 0, -1, 6.
        offsets[WordId(key)] = static_cast<int32_t>(heap.size());
        for (const std::string& prn : prns) {
            for (const std::string& phone : StringUtil::Split(prn, " ")) {
                const auto found = mPhone2Id.find(phone);
                if (found == mPhone2Id.end()) {
                    LOGF("missing phone id");
                    return false;
                }
                // Holds the id of whatever phone is being looked up, cast to the element type of
                // mSilPhoneIds for the search.
                const auto silence = static_cast<uint32_t>(found->second);
                if (!std::binary_search(mSilPhoneIds.begin(), mSilPhoneIds.end(), silence)) {
                    heap.push_back(static_cast<int16_t>(found->second));
                }
            }
            heap.push_back(kEndOfPronunciation);
        }
        if (!heap.empty()) {
            // The word's last mark becomes -2, so a reader can walk from one pronunciation to the
            // next and knows where the word ends.
            heap.back() = kEndOfWord;
        }
    }
    std::string bytes;
    // The file holds a 32-bit count, that many 32-bit offsets, then the heap, all in the machine's
    // own byte order. With a count of 4 the heap begins at byte 4 + 4 * 4 = 20, so an offset of 6
    // points to byte 32.
    const auto words = static_cast<uint32_t>(count);
    bytes.append(reinterpret_cast<const char*>(&words), sizeof(words));
    bytes.append(reinterpret_cast<const char*>(offsets.data()), offsets.size() * sizeof(int32_t));
    bytes.append(reinterpret_cast<const char*>(heap.data()), heap.size() * sizeof(int16_t));
    if (!FileUtil::WriteNewFile(mTempDir + kW2pFile, bytes)) {
        LOGE("MakeWordIdPhoneIndex cannot open prnIdxFile");
        return false;
    }
    return true;
}

// Shared by both configuration writers. Consonants are joined with commas and silences with
// colons, for example "consonant_id=5,6" and "sil_id=1:2"; readers must split the two lines
// differently.
std::string FstMaker::ConsonantAndSilenceLines() const {
    return "consonant_id=" + IdList(mConsonantIds) + "\nsil_id=" + IdList(mSilPhoneIds, ":") + "\n";
}

// The configuration for grammar mode. All checks come before the file is written, so a grammar
// with nothing to list leaves no partial configuration.
bool FstMaker::WriteCfg() const {
    if (mBnfResult.mSentenceRules.empty()) {
        LOGE("WriteSentenceRules fail");
        return false;
    }
    if (mBnfResult.mDefaultWords.empty()) {
        LOGE("WriteBnfDefaultWords fail");
        return false;
    }
    if (mTgtWordIds.empty() && mAuxWordIds.empty() && mWordIdSlots.empty()) {
        LOGE("WriteWordIdsSlotsInfo fail");
        return false;
    }
    std::string text = "sentence_rules=" + StringUtil::Join(mBnfResult.mSentenceRules, ",") + "\n";
    text += "default_words=" + StringUtil::Join(mBnfResult.mDefaultWords, ",") + "\n";
    text += "tgt_words_start_id=" + std::to_string(mStartId) + "\n";
    text += "num_tgt_words=" + std::to_string(mNumWords) + "\n";
    // Writes two parallel lists: the nth slot entry belongs to the nth id. Slots of one id are
    // joined with spaces because commas separate the entries, and an id without slots adds an
    // empty entry to keep the positions aligned. An empty id set writes neither line.
    const auto writeIds = [&](const std::set<int>& ids, const char* idKey, const char* slotKey) {
        if (ids.empty()) {
            return;
        }
        std::vector<std::string> slots;
        for (const int id : ids) {
            const auto found = mWordIdSlots.find(id);
            slots.push_back(found == mWordIdSlots.end() ? "" : StringUtil::Join(found->second, " "));
        }
        text += std::string(idKey) + IdList(ids) + "\n" + slotKey + StringUtil::Join(slots, ",") + "\n";
    };
    writeIds(mTgtWordIds, "tgt_words_id=", "tgt_words_slot=");
    writeIds(mAuxWordIds, "aux_words_id=", "aux_words_slot=");
    text += ConsonantAndSilenceLines();
    if (!FileUtil::WriteNewFile(mTempDir + kCfgFile, text)) {
        LOGE("WriteCfg cannot open");
        return false;
    }
    return true;
}

// The configuration for instruction mode. It relies on AddInstructionDictWords having set
// mNumWords and mInstructionWordIds earlier, in MakeWordId.
bool FstMaker::WriteCfgForKws() const {
    std::string text = "start_id=" + std::to_string(mStartId) + "\n";
    text += "num_word=" + std::to_string(mNumWords) + "\n";
    text += "tgt_words_id=" + IdList(mInstructionWordIds) + "\n";
    text += ConsonantAndSilenceLines();
    if (!FileUtil::WriteNewFile(mTempDir + kCfgFile, text)) {
        LOGE("WriteCfgForKws cannot open");
        return false;
    }
    return true;
}

// Every graph word leads to the host's texts of every word that is pronounced the same.
bool FstMaker::WriteAddrMap() {
    for (const auto& [prn, keys] : mPrnWords) {
        // Gathered from all keys of the pronunciation before any line is written, since each key
        // must list the texts of the others. If K1 came from A and K2 from B and they sound alike,
        // the lines pair K1 with A and B, and K2 with A and B.
        std::set<std::string> sources;
        for (const std::u16string& key : keys) {
            if (key == kUnkKey) {
                continue;
            }
            const auto found = mWordOriWords.find(key);
            // Every key with a pronunciation, other than the unknown word, must have an entry in
            // mWordOriWords; one without it fails the whole map.
            if (found == mWordOriWords.end()) {
                LOGE("can not find the ori_word");
                LOGE("save addr map failed");
                return false;
            }
            sources.insert(found->second.begin(), found->second.end());
        }
        for (const std::u16string& key : keys) {
            if (key == kUnkKey) {
                continue;
            }
            const std::string graphWord = AsField(UtfConverter::ToUtf8(key));
            for (const std::string& source : sources) {
                const auto slots = mWordSlots.find(source);
                const std::string slotText = slots == mWordSlots.end() ? "" : slots->second;
                std::string line = graphWord + "\t" + AsField(source);
                // An enrolled word's line has two fields. Other lines have three, and the third is
                // empty when the text has no slot.
                if (slotText != kEnrollSlot) {
                    line += "\t" + AsField(slotText);
                }
                // A key with several pronunciations is visited once for each of them; the set
                // keeps one copy of a repeated line and gives the file a sorted order.
                mAddrMapLines.insert(line + "\n");
            }
        }
    }
    std::string text;
    for (const std::string& line : mAddrMapLines) {
        text += line;
    }
    if (!FileUtil::WriteNewFile(mTempDir + kAddrMapFile, text)) {
        LOGE("addr map file cannot open");
        LOGE("save addr map failed");
        return false;
    }
    return true;
}

// A path that cannot be resolved leaves the mode unchanged. Otherwise the words are only collected
// here; they enter the word table in MakeWordId, after the enrolled words.
void FstMaker::SetInstructionDict(const std::string& path, const std::vector<std::string>& words,
                                  bool containFilter) {
    const std::string resolved = FileUtil::GetRealPath(path);
    if (resolved.empty()) {
        LOGE("ins dict path error");
        return;
    }
    AutoLock lock(&mMutex);
    mInstructionDictPath = resolved;
    LoadInstructionDict(words, containFilter);
    mInstructionMode = true;
}

// "word<TAB>tag" lines; the tags are PRE, SFX, CMD and CMD.TGT.
void FstMaker::LoadInstructionDict(const std::vector<std::string>& words, bool containFilter) {
    const auto file = FileUtil::ReadLines(mInstructionDictPath, kMaxInstructionLines);
    if (!file) {
        LOGE("fail to open ins dict");
        LOGE("load ins dict fail");
        return;
    }
    if (file->hasMore) {
        LOGI("ins dict lines exceed max");
    }
    const std::string* enrolled = words.empty() ? nullptr : &words.back();
    // Only commands are filtered; prefixes and suffixes stay. With the filter on and "light" as
    // the last enrolled word, the command "light on" is dropped. An empty enrolled word drops
    // every command, as it is contained in any text.
    const auto isContained = [&](const std::string& word) {
        return containFilter && enrolled != nullptr && !word.empty() &&
               (enrolled->empty() || word.find(*enrolled) != std::string::npos);
    };
    int number = 0;
    for (std::string line : file->lines) {
        // Counted before blank lines are skipped, so the number in the warning is the position
        // among all lines read.
        ++number;
        if (StringUtil::Trim(line).empty()) {
            continue;
        }
        std::vector<std::string> pieces = StringUtil::Split(line, "\t");
        if (pieces.size() != 2) {
            LOGW("unexpected instruction line:%{public}d", number);
            continue;
        }
        const std::string word = StringUtil::Trim(pieces[0]);
        const std::string tag = StringUtil::Trim(pieces[1]);
        if (tag == kTagPrefix) {
            mPreWords.insert(word);
        } else if (tag == kTagSuffix) {
            // Matches by prefix, so the target tag lands here as well and mCmdTgtWords stays a
            // subset of mCmdWords, as AddInstructionDictWords expects. A tag of another kind is
            // ignored without a message.
            mSfxWords.insert(word);
        } else if (tag.compare(0, std::strlen(kTagCommand), kTagCommand) == 0 && !isContained(word)) {
            mCmdWords.insert(word);
            if (tag == kTagTarget) {
                mCmdTgtWords.insert(word);
            }
        }
    }
}

// The enrolled words are in the table already; the command dictionary's words follow them.
void FstMaker::AddInstructionDictWords() {
    mCurInsertSilence = false;
    mInstructionWordIds.clear();
    // Takes every id handed out so far, which presumes that ids run without gaps. With mStartId 1
    // and three enrolled words, the table has 4 symbols with epsilon, and ids 1, 2 and 3 are
    // listed.
    for (int32_t id = static_cast<int32_t>(mStartId); id < static_cast<int32_t>(mWordTable.NumSymbols());
         ++id) {
        mInstructionWordIds.push_back(id);
    }
    std::set<std::u16string> targetKeys;
    for (const std::string& word : mCmdWords) {
        std::set<std::u16string> keys;
        // A command that cannot be added is skipped, and the build continues with the others.
        if (!AddWord(word, false, false, kEnrollSlot, &keys)) {
            LOGW("add solo cmds word:%{public}s failed", word.c_str());
            continue;
        }
        if (mCmdTgtWords.count(word) != 0) {
            targetKeys.insert(keys.begin(), keys.end());
        }
    }
    // Taken after the commands but before the prefixes and suffixes, which therefore stay outside
    // the count. Three enrolled words and five new commands make 9 symbols with epsilon, so the
    // count is 8.
    mNumWords = static_cast<uint32_t>(mWordTable.NumSymbols() - 1);
    for (const std::u16string& key : targetKeys) {
        mInstructionWordIds.push_back(WordId(key));
    }
    // A target command may share its key with an enrolled word, whose id is listed already, so
    // duplicates are removed; unique needs the sorted order.
    std::sort(mInstructionWordIds.begin(), mInstructionWordIds.end());
    mInstructionWordIds.erase(std::unique(mInstructionWordIds.begin(), mInstructionWordIds.end()),
                              mInstructionWordIds.end());
    // Prefixes and suffixes collect their graph words in mPreKeys and mSfxKeys and do not join
    // mInstructionWordIds, so the configuration does not list them as targets on their own
    // account.
    for (const std::string& word : mPreWords) {
        if (!AddWord(word, false, false, kEnrollSlot, &mPreKeys)) {
            LOGW("add pre cmds word failed");
        }
    }
    for (const std::string& word : mSfxWords) {
        if (!AddWord(word, false, false, kEnrollSlot, &mSfxKeys)) {
            LOGW("add sfx cmds word failed");
        }
    }
}

}  // namespace AudioEngine::Speech::Asr
