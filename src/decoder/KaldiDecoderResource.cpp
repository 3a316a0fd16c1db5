/*
 * Reads a decoding graph with its word table, word-to-phone index, optional address map and id
 * lists, and exchanges them as one set. StageFst() reads a new set while the one in use waits
 * aside, and CommitStagedFst() puts it into use; LoadFst() does both in turn. A failed read leaves
 * the set in use as it was. The readers write straight into the members, so no decoding may go on
 * during StageFst(), nor during a commit or an unload. The scenario in mResourceConfigs must be
 * set before, since it decides which names the config keys have.
 */
#include "decoder/KaldiDecoderResource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <new>
#include <sstream>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "graph/build/FstMakerWrapper.h"
#include "kaldi_ext/fstext/FstIo.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/ReadFstUtil.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;
using Utils::StringUtil;

constexpr char kLogTag[] = "KaldiDecoderResource";
// Lines beyond this number are not used; the readers log that there were more and carry on.
constexpr size_t kMaxLines = 50000;

// The keys of "words.cfg". The keyword scenarios name the first two differently. A key matches a name
// that it begins with, so "start_idx" sets the start id.
enum class CfgItem { START_ID, VOCAB_SIZE, TARGET_IDS, CONSONANT_IDS, SILENCE_IDS };

struct CfgKey {
    const char* kwsName;
    const char* otherName;
    CfgItem item;
};

// In a keyword scenario only the first column counts: "tgt_words_start_id=5" sets nothing there,
// while in the others it sets the start id.
constexpr CfgKey kCfgKeys[] = {
    {"start_id", "tgt_words_start_id", CfgItem::START_ID},
    {"num_word", "num_tgt_words", CfgItem::VOCAB_SIZE},
    {"tgt_words_id", "tgt_words_id", CfgItem::TARGET_IDS},
    {"consonant_id", "consonant_id", CfgItem::CONSONANT_IDS},
    {"sil_id", "sil_id", CfgItem::SILENCE_IDS},
};

bool IsKeywordGraphScenario(int scenario) {
    return scenario == 7 || (scenario >= 401 && scenario <= 419);
}

bool StartsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 compares the beginning only, so a long text is not
    // scanned.
    return text.rfind(prefix, 0) == 0;
}

// The pieces of `line` around the first "=", up to the second; false without one.
bool SplitCfgLine(const std::string& line, std::string& key, std::string& value) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    key = line.substr(0, equals);
    const size_t next = line.find('=', equals + 1);
    value = line.substr(equals + 1, next == std::string::npos ? std::string::npos : next - equals - 1);
    return !key.empty();
}

// A decimal number after optional blanks; what follows it (a carriage return, say) is ignored.
bool ParseId(const std::string& text, int32_t& id) {
    // strtol() leaves errno alone on success, so an old error would otherwise pass for an
    // overflow. The range check below is needed where long is wider than 32 bits.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    id = static_cast<int32_t>(value);
    return true;
}

}  // namespace

// What changes hands as one when a graph is replaced. A field added here must be added to
// SwapGraphSet() too, or a commit would mix the old set with the new one.
struct KaldiDecoderResource::GraphSet {
    std::unique_ptr<fst::StdVectorFst> fst;
    std::unique_ptr<fst::SymbolTable> wordSymbols;
    std::unique_ptr<WordPhoneIndexer> word2Phone;
    int32_t vocabStartId = 0;
    int32_t vocabSize = 0;
    std::map<std::string, std::string> addrMap;
    std::vector<int32_t> tgtWordIds;
    std::vector<int32_t> consonantIds;
    std::vector<int32_t> silIds;
    std::string silIdText;
};

// Exchanges pointers and containers without copying the graph, so a pointer obtained from
// StagedFst() still points to the same graph after the commit.
void KaldiDecoderResource::SwapGraphSet(GraphSet& other) {
    std::swap(mFst, other.fst);
    std::swap(mWordSymbols, other.wordSymbols);
    std::swap(mWord2Phone, other.word2Phone);
    std::swap(mVocabStartId, other.vocabStartId);
    std::swap(mVocabSize, other.vocabSize);
    std::swap(mAddrMap, other.addrMap);
    std::swap(mTgtWordIds, other.tgtWordIds);
    std::swap(mConsonantIds, other.consonantIds);
    std::swap(mSilIds, other.silIds);
    std::swap(mSilIdText, other.silIdText);
}

// Defaulted below the definition of GraphSet, because code that may destroy mStaged needs the
// complete type.
KaldiDecoderResource::KaldiDecoderResource() = default;

KaldiDecoderResource::~KaldiDecoderResource() {
    InternalUnload();
    UnloadRescoreRes();
}

void KaldiDecoderResource::UnloadResource() {
    // Without this, a later CommitStagedFst() would bring a graph back into an unloaded resource.
    DropStagedFst();
    InternalUnload();
    UnloadRescoreRes();
}

bool KaldiDecoderResource::LoadFst(const FstPaths& paths) {
    if (!StageFst(paths)) {
        return false;
    }
    CommitStagedFst();
    return true;
}

bool KaldiDecoderResource::StageFst(const FstPaths& paths) {
    // An earlier staged set goes first, so that a commit after a failed call changes nothing
    // instead of installing the older one.
    DropStagedFst();
    // Lives until the function returns, and so spans the checks as well as the reading.
    const FstReadScope reading;
    if (!FstCompleteForStart(paths.fstPath)) {
        return false;
    }
    if (!FileUtil::FileExist(paths.fstPath)) {
        LOGE("fst file not exist");
        return false;
    }
    if (!FileUtil::FileExist(paths.wordsPath)) {
        LOGE("vocab file not exist");
        return false;
    }
    if (!FileUtil::FileExist(paths.cfgPath)) {
        LOGE("vocab config file not exist");
        return false;
    }

    // The readers fill the members, so the set in use waits aside meanwhile; the new set, whole or
    // not, then changes places with it again.
    auto staged = MakeUniqueNoThrow<GraphSet>();
    if (staged == nullptr) {
        LOGE("graph set new failed");
        return false;
    }
    SwapGraphSet(*staged);
    const bool read = ReadGraphSet(paths);
    SwapGraphSet(*staged);
    // After a failure the half-read set is freed with `staged` on return.
    if (read) {
        mStaged = std::move(staged);
    }
    return read;
}

// Lets a caller look at the new graph before it commits; null when nothing is staged.
const fst::StdVectorFst* KaldiDecoderResource::StagedFst() const {
    return mStaged != nullptr ? mStaged->fst.get() : nullptr;
}

void KaldiDecoderResource::CommitStagedFst() {
    if (mStaged != nullptr) {
        // The old set lands in mStaged and is freed only once the new one is in place.
        SwapGraphSet(*mStaged);
        mStaged.reset();  // the set that was in use
    }
}

void KaldiDecoderResource::DropStagedFst() {
    mStaged.reset();
}

// Needs empty members, which the swap with a fresh GraphSet provides: the address map and the id
// lists are added to, not replaced. It stops at the first failure and leaves what it has read for
// the caller to discard.
bool KaldiDecoderResource::ReadGraphSet(const FstPaths& paths) {
    // The graph reader reports a bad file by throwing; here that becomes a plain false like the
    // other failures.
    try {
        mFst = fst::ReadFstKaldi(paths.fstPath);
    } catch (const std::exception& error) {
        LOGE("ReadFstKaldi ERROR %{public}d: %{public}s", __LINE__, error.what());
        return false;
    }

    // An empty text is a table that could not be read, or that ReadFstString refused.
    std::istringstream words(Utils::ReadFstUtil::ReadFstString(paths.wordsPath));
    if (!words.str().empty()) {
        mWordSymbols.reset(fst::SymbolTable::ReadText(words, paths.wordsPath));
    }
    // The member was null on entry, so this catches an empty text as well as a table that could
    // not be parsed.
    if (mWordSymbols == nullptr) {
        LOGE("read symbol table from file failed");
        return false;
    }

    mWord2Phone.reset(new (std::nothrow) WordPhoneIndexer());
    if (mWord2Phone == nullptr) {
        LOGE("mWord2Phone new failed");
        return false;
    }
    if (!mWord2Phone->Init(paths.w2pPath)) {
        LOGE("mWord2Phone init failed");
        return false;
    }

    // The map may be absent, but one that exists and cannot be read fails the whole set.
    if (FileUtil::FileExist(paths.addrMapPath) && !ReadAddrMap(paths.addrMapPath)) {
        return false;
    }
    return ReadConfig(paths.cfgPath);
}

bool KaldiDecoderResource::ReadAddrMap(const std::string& path) {
    const auto file = FileUtil::ReadLines(path, kMaxLines);
    if (!file) {
        LOGW("addr map file not exist");
        return false;
    }
    if (file->hasMore) {
        LOGI("addr map lines exceed max");
    }
    for (const std::string& line : file->lines) {
        const std::vector<std::string> pieces = StringUtil::Split(line, "\t");
        if (pieces.size() >= 2) {
            // emplace() keeps the first entry of a repeated key. Pieces after the second are
            // ignored, as are lines with fewer than two.
            mAddrMap.emplace(pieces[0], pieces[1]);
        }
    }
    return true;
}

bool KaldiDecoderResource::ReadConfig(const std::string& path) {
    const auto file = FileUtil::ReadLines(path, kMaxLines);
    if (file && file->hasMore) {
        LOGW("config file lines exceed max");
    }
    bool valid = true;
    for (const std::string& line : file ? file->lines : std::vector<std::string>()) {
        std::string key;
        std::string value;
        if (SplitCfgLine(line, key, value)) {
            // SaveConfig() stands on the left so that it runs even after a bad line; the remaining
            // lines are still read and their errors logged.
            valid = SaveConfig(value, key) && valid;
        }
    }
    LOGI("vocab start id is %{public}d, vocab_size is %{public}d", mVocabStartId, mVocabSize);

    // The verification looks ids up by bisection.
    for (std::vector<int32_t>* ids : {&mTgtWordIds, &mConsonantIds, &mSilIds}) {
        std::sort(ids->begin(), ids->end());
    }
    return valid;
}

bool KaldiDecoderResource::SaveConfig(const std::string& value, const std::string& key) {
    const bool kws = IsKeywordGraphScenario(mResourceConfigs.mScenario);
    const auto row = std::find_if(std::begin(kCfgKeys), std::end(kCfgKeys), [&](const CfgKey& candidate) {
        return StartsWith(key, kws ? candidate.kwsName : candidate.otherName);
    });
    if (row == std::end(kCfgKeys)) {
        LOGI("config item is undefined");
        // An unknown key is no error, so a config file may carry items that this code does not
        // use.
        return true;
    }
    switch (row->item) {
        case CfgItem::START_ID:
            mVocabStartId = std::atoi(value.c_str());
            return true;
        case CfgItem::VOCAB_SIZE:
            mVocabSize = std::atoi(value.c_str());
            return true;
        case CfgItem::TARGET_IDS:
            return SaveCfgValue(value, ",", mTgtWordIds);
        case CfgItem::CONSONANT_IDS:
            return SaveCfgValue(value, ",", mConsonantIds);
        case CfgItem::SILENCE_IDS:
            // The text is kept as written, beside the parsed ids.
            mSilIdText = value;
            return SaveCfgValue(value, ":", mSilIds);
    }
    return true;
}

// Appends, so a key on two lines joins both lists. "3,7," gives 3 and 7, while "12,x" is refused
// after 12 has been added; the caller then drops the whole set.
bool KaldiDecoderResource::SaveCfgValue(const std::string& value, const std::string& separator,
                                        std::vector<int32_t>& out) {
    if (value.empty()) {
        return true;
    }
    std::string text = value;
    std::vector<std::string> pieces = StringUtil::StringSplit(text, separator);
    if (!pieces.empty() && pieces.back().empty()) {
        pieces.pop_back();  // what follows the last separator, when nothing does
    }
    for (const std::string& piece : pieces) {
        int32_t id = 0;
        if (!ParseId(piece, id)) {
            LOGE("vocab config id list is invalid: %{public}s", value.c_str());
            return false;
        }
        out.push_back(id);
    }
    return true;
}

// Only logs and passes on the result; what a mismatch leads to is up to the caller.
int KaldiDecoderResource::CheckModelVersion(const Utils::ModelPath& paths) const {
    const int result = Utils::VersionControl::CheckModelVersion(paths, false);
    if (result == Utils::VERSION_MATCH) {
        LOGI("Check model version ok");
    } else {
        LOGI("Check model version return error: %{public}d", result);
    }
    return result;
}

// Gives an empty text when `flag` is set or no table is loaded. An id that the table lacks gives
// one too, but without the warning.
std::string KaldiDecoderResource::FindWord(int wordId, bool flag) const {
    if (!flag && mWordSymbols != nullptr) {
        return mWordSymbols->Find(wordId);
    }
    LOGW("find word fail");
    return "";
}

// May run repeatedly, as the destructor does after UnloadResource(): resetting and clearing what
// is empty does nothing, and the index is shut down only while it exists.
void KaldiDecoderResource::InternalUnload() {
    mFst.reset();
    mWordSymbols.reset();
    if (mWord2Phone != nullptr) {
        mWord2Phone->UnInit();
        mWord2Phone.reset();
    }
    mAddrMap.clear();
    mTgtWordIds.clear();
    mConsonantIds.clear();
    mSilIds.clear();
}

void KaldiDecoderResource::UnloadRescoreRes() {
    LOGI("unload ext Res enter");
}

}  // namespace AudioEngine::Speech::Asr
