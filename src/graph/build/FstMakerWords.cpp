// The word intake: host words to graph words, word ids and position-tagged pronunciations.
#include <algorithm>

#include "graph/build/FstMaker.h"
#include "graph/dict/ChnPronouncer.h"
#include "graph/dict/Combinations.h"
#include "graph/dict/EngPronouncer.h"
#include "support/AutoLock.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/UtfConverter.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::AutoLock;
using Utils::StringUtil;
using Utils::SubWords;
using Utils::UtfConverter;
using Utils::WordType;

// Takes host words and the default words of the grammar into the tables that the graph build
// reads: word ids, slot sets and tagged pronunciations. AddWord shortens a word and splits it into
// runs, GetWordSp finds the candidates of each run, and AddMixWord combines them and files the
// results under a graph word. AddWords has to come before AddBnfDefaultWords, because the slots it
// marks as used decide which defaults are left out. Two members act across calls:
// mCurInsertSilence is set ahead of AddWord and read in GetWordSp, and mAllPrnsNum adds up phones
// to bound the build.
constexpr char kLogTag[] = "FstMaker";

// Compared with a sum of phones over all candidates, not with a number of pronunciations.
constexpr int64_t kMaxAllPrnsNum = 2000000;
constexpr size_t kMaxSubWords = 100;
constexpr uint64_t kMaxPronunciations = 100;
// Measured in UTF-8 bytes: 60 bytes hold 20 Chinese characters of three bytes each.
constexpr size_t kMaxWordBytes = 60;
constexpr size_t kMaxAppWordBytes = 30;
constexpr char kAppSlot[] = "<App>";
// Stands for no slot: AssignWordId gives such a word an id but files it under no slot.
constexpr char kNoSlot[] = "NONE";
constexpr char kUnkWord[] = "<UNK>";
constexpr char kUnkPhone[] = "SPN";
constexpr char16_t kWordSeparator = u'^';

// Fixed numbers that tell the failure lines of the word intake apart in a log.
constexpr int kPieceFailedLine = 388;
constexpr int kWordFailedLine = 403;
constexpr int kTargetWordFailedLine = 442;
constexpr int kAuxWordFailedLine = 450;

// Tags each phone with its place in the word: N IY3 HH AW3 becomes N_B IY3_I HH_I AW3_E.
std::string AddBies(const std::string& phones) {
    const std::vector<std::string> pieces = StringUtil::Split(phones, " ");
    // A lone phone is first and last at once and gets a tag of its own: SPN becomes SPN_S.
    if (pieces.size() == 1) {
        return pieces[0] + "_S";
    }
    std::string tagged;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const char* tag = i == 0 ? "_B" : (i + 1 == pieces.size() ? "_E" : "_I");
        tagged += (i == 0 ? "" : " ") + pieces[i] + tag;
    }
    return tagged;
}

// A letter run is set off by "^" from what stands beside it; Chinese runs are joined directly.
std::u16string LinkWords(const SubWords& subWords) {
    std::u16string name;
    for (size_t i = 0; i < subWords.size(); ++i) {
        // Looks at both neighbours, so letters between two Chinese runs get a separator on each
        // side, while digits next to Chinese get none.
        if (i > 0 && (subWords[i].mType == WordType::LETTER || subWords[i - 1].mType == WordType::LETTER)) {
            name += kWordSeparator;
        }
        name += subWords[i].mText;
    }
    if (subWords.empty()) {
        LOGE("input subWord is empty");
    }
    return name;
}

size_t CountPhones(const std::string& phones) {
    return StringUtil::Split(phones, " ").size();
}

}  // namespace

// Returns false for empty input, on cancellation and at the phone limit; what was added up to then
// stays in the tables. A word that fails or a slot that the grammar does not define is logged and
// passed over, and the result can still be true.
bool FstMaker::AddWords(const WordGroups& groups) {
    AutoLock lock(&mMutex);
    if (groups.empty()) {
        LOGW("empty words");
        return false;
    }
    // Smaller slots first, so that a build cut short by the phone limit keeps whole small slots.
    std::vector<const WordGroup*> ordered;
    // Sorts pointers into the caller's groups, so no word list is copied; they are used only
    // within this call.
    for (const WordGroup& group : groups) {
        ordered.push_back(&group);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const WordGroup* a, const WordGroup* b) {
        return a->second.size() < b->second.size();
    });
    mCurInsertSilence = mFstParams.mTgtWordsInsertSilence;
    for (const WordGroup* group : ordered) {
        const SlotInfo& slot = group->first;
        const auto& slots = mBnfResult.mSlots;
        // Instruction mode takes any slot name, since its grammar is built from word lists and not
        // from slots.
        if (!mInstructionMode && std::find(slots.begin(), slots.end(), slot.mSlotName) == slots.end()) {
            LOGW("add fail, undefined(%{public}s) slot type in bnf", slot.mSlotName.c_str());
            continue;
        }
        // Marked before any word is added, so the slot's default words are left out later even if
        // all of its host words fail.
        mUsedSlots.insert(slot.mSlotName);
        for (const std::string& word : group->second) {
            if (IsCancelled()) {
                LOGI("cancel add words");
                return false;
            }
            // AddSubWords leaves the sum above the limit when it refuses a word, so this test then
            // stops the intake at the next word.
            if (mAllPrnsNum > kMaxAllPrnsNum) {
                LOGI("mAllPrnsNum more than MAX_ALL_PRNS_NUM");
                return false;
            }
            if (AddWord(word, slot.mSupportFuzzyMatching, slot.mConv2Pinyin, slot.mSlotName)) {
                ++mHostWordNum;
            } else {
                LOGW("AddWord fail");
            }
        }
    }
    return true;
}

// Adds the whole word and, with fuzzy matching, its pieces as graph words of their own. All of
// them point back to the unshortened host word. A false result does not undo pieces that were
// added before the failure.
bool FstMaker::AddWord(const std::string& word, bool fuzzy, bool conv2Pinyin, const std::string& slot,
                       std::set<std::u16string>* keys) {
    std::string cleaned;
    CheckWord(word, cleaned, slot);
    std::u16string key;
    if (cleaned.empty() || !UtfConverter::Utf8ToUtf16(cleaned, key)) {
        LOGE("empty sub words");
        return false;
    }
    // The unknown word has one fixed pronunciation and no slot, so MakeFstG does not pick it up as
    // a target or auxiliary word.
    if (cleaned == kUnkWord) {
        AssignWordId(key, kNoSlot);
        mWordPrns[key].insert(AddBies(kUnkPhone));
        return true;
    }
    if (fuzzy && mFuzzyProcess != nullptr) {
        SubWords pieces;
        mFuzzyProcess->SplitByWhiteListCase(cleaned, pieces);
        Utils::FuzzyProcess::RemoveNonUseWordsCase(pieces);
        // A piece of a plain type is one run already, while a white-listed or joined piece is
        // split again. Other types leave subWords empty and are skipped.
        for (const Utils::SubWord& piece : pieces) {
            SubWords subWords;
            if (piece.mType == WordType::DIGIT || piece.mType == WordType::LETTER ||
                piece.mType == WordType::CHINESE) {
                subWords.push_back(piece);
            } else if (piece.mType == WordType::WHITE || piece.mType == WordType::JOINED) {
                Utils::FuzzyProcess::SplitIntoSubWords(piece.mText, subWords);
                Utils::FuzzyProcess::RemoveNonUseWordsCase(subWords);
            }
            if (!subWords.empty() && !AddSubWords(subWords, word, conv2Pinyin, slot, keys)) {
                LOGE("add word fail, line %{public}d", kPieceFailedLine);
                return false;
            }
        }
    }
    // The whole word is added last and is required: if nothing useful is left of it, the call
    // fails even when pieces went in.
    SubWords subWords;
    Utils::FuzzyProcess::SplitIntoSubWords(key, subWords);
    Utils::FuzzyProcess::RemoveNonUseWordsCase(subWords);
    if (subWords.empty()) {
        LOGE("empty sub words");
        return false;
    }
    if (!AddSubWords(subWords, word, conv2Pinyin, slot, keys)) {
        LOGE("add word fail, line %{public}d", kWordFailedLine);
        return false;
    }
    return true;
}

// Shortens an over-long word at a blank where it can, keeping English dictionary words whole, and
// else at a character. Leaves `cleaned` empty when the word cannot be cut cleanly.
void FstMaker::CheckWord(const std::string& word, std::string& cleaned, const std::string& slot) const {
    const size_t limit = slot == kAppSlot ? kMaxAppWordBytes : kMaxWordBytes;
    cleaned = word;
    if (word.size() <= limit) {
        return;
    }
    LOGI("word length is too long: %{public}lu", static_cast<unsigned long>(word.size()));
    bool cut = false;
    size_t lastCut = 0;
    // Drops one blank-separated token after another from the end until the rest fits. Text without
    // a blank leaves the loop at once and is cut by characters below.
    while (cleaned.size() > limit) {
        const size_t blank = cleaned.rfind(' ');
        if (blank == std::string::npos) {
            break;
        }
        cleaned.erase(blank);
        lastCut = blank;
        cut = true;
    }
    // There is room left, so the token dropped last is considered again. If the rest fills the
    // limit exactly, nothing of the token could fit.
    if (cut && cleaned.size() < limit) {
        const size_t end = word.find(' ', lastCut + 1);
        const std::string token =
            word.substr(lastCut + 1, end == std::string::npos ? end : end - lastCut - 1);
        std::string lower = token;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        // A dictionary word stays out entirely, and any other token is put back to be cut inside.
        // With a limit of 30, a rest of 24 bytes and a token of 10, the text grows to 35 bytes
        // again and is then trimmed to the rest, the blank and 5 bytes of the token.
        if (mTrieUtils == nullptr || !mTrieUtils->TrieEngWordExist(lower)) {
            cleaned += " " + token;
        }
    }
    if (cleaned.size() > limit) {
        std::u16string units;
        if (!UtfConverter::Utf8ToUtf16(cleaned, units)) {
            cleaned.clear();
            return;
        }
        // Works on UTF-16 units so that no UTF-8 sequence is cut in the middle. For example, 21
        // Chinese characters take 63 bytes, and dropping one gives 60, which fits.
        while (!units.empty()) {
            units.pop_back();
            std::string shorter;
            if (!UtfConverter::Utf16ToUtf8(units, shorter)) {
                continue;  // a surrogate pair cut in half: drop its other half as well
            }
            if (shorter.size() <= limit) {
                cleaned = shorter;
                return;
            }
        }
        cleaned.clear();
    }
}

// Brings the runs of one graph word from candidates to stored pronunciations, and charges their
// phones to the limit of the whole build.
bool FstMaker::AddSubWords(const SubWords& subWords, const std::string& word, bool conv2Pinyin,
                           const std::string& slot, std::set<std::u16string>* keys) {
    WordInfo info;
    if (!GetWordSp(subWords, info)) {
        return false;
    }
    // AddMixWord refuses more than kMaxPronunciations combinations, so the candidates are thinned
    // first. The pinyins go along because they are later read with the same index as the phones.
    Combinations::Thin(info.mPrns, kMaxPronunciations, &info.mPinyins);
    for (const auto& candidates : info.mPrns) {
        for (const std::string& phones : candidates) {
            // Each candidate is charged once, however many combinations it takes part in.
            mAllPrnsNum += static_cast<int64_t>(CountPhones(phones));
        }
    }
    if (mAllPrnsNum > kMaxAllPrnsNum) {
        LOGE("mAllPrnsNum size is error(%{public}lld)", static_cast<long long>(mAllPrnsNum));
        return false;
    }
    info.mName = LinkWords(subWords);
    // Keeps the host's own text, not the shortened one, so that results and GetWordKeys can be
    // matched with what the host passed in.
    info.mWord = word;
    info.mConv2Pinyin = conv2Pinyin;
    info.mSlot = slot;
    return AddMixWord(info, keys);
}

// Finds the candidates of each run; adjacent Chinese runs are read as one.
bool FstMaker::GetWordSp(const SubWords& subWords, WordInfo& info) const {
    if (mTrieUtils == nullptr) {
        return false;
    }
    // mCurInsertSilence is taken over here, so it has to be set for the kind of word before
    // AddWord is called.
    const ChnPronouncer chinese(*mTrieUtils, mPinyinDict, mCurInsertSilence);
    const EngPronouncer letters(*mTrieUtils, mPinyinDict, mCurInsertSilence, mLanguageType);
    for (size_t p = 0; p < subWords.size(); ++p) {
        std::u16string text = subWords[p].mText;
        std::vector<std::string> phones;
        std::vector<std::string> pinyins;
        int isChinese = 0;
        switch (subWords[p].mType) {
            case WordType::CHINESE:
                // Moves p past the runs it joins, so info can hold fewer pieces than subWords.
                while (p + 1 < subWords.size() && subWords[p + 1].mType == WordType::CHINESE) {
                    text += subWords[++p].mText;
                }
                chinese.GetChnWordPronunciation(text, phones, pinyins);
                isChinese = 1;
                break;
            case WordType::LETTER:
                if (!letters.GetAlphabetWordPronunciation(text, phones)) {
                    return false;
                }
                break;
            // Digits can be spoken in either language, so both pronouncers work on the same
            // candidate list. The piece is not marked as Chinese and keeps its digits in a pinyin
            // name.
            case WordType::DIGIT:
                chinese.GetChnWordPronunciation(text, phones, pinyins);
                letters.GetEngDigitPronunciation(text, phones);
                break;
            default:
                break;
        }
        // The four vectors grow together, one entry for each piece, because AddMixWord reads them
        // with one index.
        info.mSubWords.push_back(text);
        info.mIsChinese.push_back(isChinese);
        info.mPrns.push_back(std::move(phones));
        info.mPinyins.push_back(std::move(pinyins));
    }
    return true;
}

// Stores one pronunciation for each way of choosing a candidate per piece. Two pieces with 2 and 3
// candidates give 6 combinations.
bool FstMaker::AddMixWord(const WordInfo& info, std::set<std::u16string>* keys) {
    const size_t pieces = info.mSubWords.size();
    if (pieces == 0 || pieces > kMaxSubWords) {
        LOGE("prn size is error(%{public}lu)", static_cast<unsigned long>(pieces));
        return false;
    }
    const uint64_t total = Combinations::Count(info.mPrns);
    if (total > kMaxPronunciations) {
        LOGE("totalPronun size is error(%{public}u)", static_cast<unsigned>(total));
        return false;
    }
    if (total == 0) {
        LOGE("cannot gen pronunciation for this word");
        return false;
    }
    for (uint64_t k = 0; k < total; ++k) {
        const Combinations::Choice choice =
            Combinations::Choose(info.mPrns, k, Combinations::Fastest::LAST_PIECE);
        std::string phones;
        std::u16string name;
        for (size_t i = 0; i < pieces; ++i) {
            phones += (i == 0 ? "" : " ") + info.mPrns[i][choice[i]];
            if (info.mConv2Pinyin) {
                const auto& pinyins = info.mPinyins[i];
                // The pinyin has to come from the same choice as the phones, so that name and
                // sound agree. A piece without a matching pinyin keeps its text.
                if (info.mIsChinese[i] != 0 && choice[i] < pinyins.size()) {
                    name += UtfConverter::ToUtf16(pinyins[choice[i]]);
                } else {
                    name += info.mSubWords[i];
                }
                // In a pinyin name the separator stands between all pieces, unlike in LinkWords,
                // where it depends on letter runs.
                if (i + 1 < pieces) {
                    name += kWordSeparator;
                }
            }
        }
        // With pinyin conversion each reading can become a graph word of its own. Without it, all
        // readings gather under the one name.
        const std::u16string& key = info.mConv2Pinyin ? name : info.mName;
        const std::string prn = AddBies(phones);
        if (prn.empty()) {
            continue;
        }
        mWordPrns[key].insert(prn);
        mPrnWords[prn].insert(key);
        AssignWordId(key, info.mSlot);
        // The way back from a graph word to the host words behind it; several host words can share
        // one key.
        mWordOriWords[key].insert(info.mWord);
        if (keys != nullptr) {
            keys->insert(key);
        }
    }
    WriteSlotDict(info.mWord, info.mSlot);
    return true;
}

// Reuses the id of a known symbol, so a word that occurs in two slots has one id in both slot
// sets.
void FstMaker::AssignWordId(const std::u16string& key, const std::string& slot) {
    const std::string symbol = UtfConverter::ToUtf8(key);
    int64_t id = mWordTable.Find(symbol);
    if (id == fst::kNoSymbol) {
        id = mWordTable.AddSymbol(symbol);
    }
    // Returns after the id exists but before the slot maps, which keeps the word out of the
    // grammar's slot sets.
    if (slot == kNoSlot) {
        return;
    }
    mSlotWordIds[slot].insert(static_cast<int>(id));
    mWordIdSlots[static_cast<int>(id)].insert(slot);
}

// Keeps the slots of a host word as one string with blanks between them, in the order in which
// they came.
void FstMaker::WriteSlotDict(const std::string& word, const std::string& slot) {
    std::string& slots = mWordSlots[word];
    if (slots.empty()) {
        slots = slot;
    } else if (!slot.empty() && slots.find(slot) == std::string::npos) {
        slots += " " + slot;
    }
}

// Each record is a slot, a word and a third field that must be present but is not read. A
// malformed record or a word that fails is logged and passed over; false is returned only when one
// of the inputs is empty.
bool FstMaker::AddBnfDefaultWords(const std::vector<std::string>& records,
                                  const std::set<std::string>& rules) {
    if (records.empty() || rules.empty()) {
        return false;
    }
    std::vector<std::pair<std::string, std::string>> targets;
    std::vector<std::pair<std::string, std::string>> auxiliaries;
    for (const std::string& record : records) {
        const std::vector<std::string> pieces = StringUtil::Split(record, " ");
        if (pieces.size() != 3) {
            LOGW("default words format not correct");
            continue;
        }
        const std::string& slot = pieces[0];
        // A slot is a target when the host gave words for it or when it is among the rules.
        // MakeFstG reads mTgtSlots to tell target words from auxiliary ones.
        if (mUsedSlots.count(slot) != 0 || rules.count(slot) != 0) {
            mTgtSlots.insert(slot);
            targets.emplace_back(pieces[1], slot);
        } else {
            auxiliaries.emplace_back(pieces[1], slot);
        }
    }
    for (const auto& [word, slot] : targets) {
        // Host words replace the defaults: a slot filled through AddWords gets none of its default
        // words.
        if (mUsedSlots.count(slot) != 0) {
            continue;
        }
        mCurInsertSilence = mFstParams.mTgtWordsInsertSilence;
        if (!AddWord(word, false, false, slot)) {
            LOGW("add targetword fail, line %{public}d", kTargetWordFailedLine);
        }
    }
    for (const auto& [word, slot] : auxiliaries) {
        // Auxiliary words have their own silence setting, so it replaces the one left by the
        // targets before AddWord reads it.
        mCurInsertSilence = mFstParams.mAuxWordsInsertSilence;
        if (!AddWord(word, false, false, slot)) {
            LOGW("add auxword fail, line %{public}d", kAuxWordFailedLine);
        }
    }
    return true;
}

// Gives the phone count of the longest reading, or 0 when the word is empty, cannot be converted
// or the dictionary is not loaded. The text is read by the Chinese pronouncer whatever its script.
int FstMaker::GetWordPhoneNum(const std::string& word) const {
    std::u16string text;
    if (word.empty() || mTrieUtils == nullptr || !UtfConverter::Utf8ToUtf16(word, text)) {
        return 0;
    }
    const ChnPronouncer chinese(*mTrieUtils, mPinyinDict, false);
    std::vector<std::vector<std::string>> readings;
    std::vector<std::string> pinyins;
    chinese.GenChnOovPhonemes(text, readings, pinyins);
    int longest = 0;
    for (const auto& syllables : readings) {
        // Sums over the syllables of one reading: syllables of 2 and 3 phones count 5, and a
        // second reading of 4 leaves the result at 5.
        size_t count = 0;
        for (const std::string& syllable : syllables) {
            count += CountPhones(syllable);
        }
        longest = std::max(longest, static_cast<int>(count));
    }
    LOGI("phonemes max length: %{public}d", longest);
    return longest;
}

// Finds the graph words that a host word was stored under. There can be several, from fuzzy pieces
// or pinyin readings, and none for a word that was not added.
std::vector<std::string> FstMaker::GetWordKeys(const std::string& word) {
    AutoLock lock(&mMutex);
    std::vector<std::string> keys;
    // The map runs from graph word to host words, so the search goes through all of it and its
    // cost grows with the vocabulary.
    for (const auto& [key, words] : mWordOriWords) {
        if (words.count(word) != 0) {
            keys.push_back(UtfConverter::ToUtf8(key));
        }
    }
    return keys;
}

}  // namespace AudioEngine::Speech::Asr
