// The lexicon transducer L and the grammar transducer G.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "graph/build/FstMaker.h"
#include "graph/build/NGramCompiler.h"
#include "kaldi_ext/fstext/GraphRecipe.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"
#include "support/UtfConverter.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;
using Utils::StringUtil;
using Utils::UtfConverter;

// Builds two weighted transducers: mFstL turns phone sequences into word ids, and mFstG scores
// sequences of those ids with one-word and two-word n-grams. MakeFstL reads the pronunciations in
// mWordPrns and a phone table from disk; MakeFstG feeds an NGramCompiler from the slot word sets
// or, in instruction mode, from prefix, suffix, command and user words. Both resolve words through
// mWordTable, so the word intake has to be finished first. L ends sorted by output and G by input,
// the order in which a composition of L with G can match their shared word labels.
constexpr char kLogTag[] = "FstMaker";

constexpr size_t kMaxPhoneLines = 512;
constexpr int kMaxPhoneId = 32767;  // phone ids are 16-bit in the word-to-phone index
constexpr char kSilPhone[] = "SIL";
constexpr char16_t kUnkKey[] = u"<UNK>";
constexpr int64_t kMaxAllLatticeNum = 2000000;

// Natural-log probabilities, each the nearest float to a log10 value times ln 10.
constexpr float kLn10 = 2.302585093F;
// For example, -0.5 * 2.302585 is about -1.1513, a probability of about 0.316.
constexpr float kEosProb = -0.5F * kLn10;
constexpr float kUnlikelyProb = -99.0F * kLn10;
constexpr float kBosBackoff = -5.0F * kLn10;
constexpr float kUnigramProb = -2.5F * kLn10;
constexpr float kUnigramBackoff = -1.0F * kLn10;
constexpr float kBigramProb = -0.1F * kLn10;

// The fixed frame of L. Word paths leave from loop and come back to it, either directly or by way
// of silence and silenceDisambig, so words can follow one another without end.
struct FstState {
    int start;
    int loop;     // the only final state
    int silence;  // after a word, before the optional silence
    int silenceDisambig;
};

// The phone table of the acoustic model: "name id" lines, without disambiguation symbols. Returns
// the largest id, or -1 for a table that the graph cannot use.
int ReadPhoneDict(const std::string& path, fst::SymbolTable& table) {
    const auto file = FileUtil::ReadLines(path, kMaxPhoneLines);
    if (!file) {
        LOGE("fail to open phone_dict");
        return -1;
    }
    // A longer file is refused as a whole: a table cut at the limit would lack phones that the
    // pronunciations need.
    if (file->hasMore) {
        LOGE("PhoneDict lines exceed max");
        return -1;
    }
    int largest = -1;
    for (const std::string& line : file->lines) {
        // Skipping lines that start with # also keeps disambiguation symbols in the file out of
        // the table; MakeFstL numbers its own above the largest phone id.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> pieces = StringUtil::Split(line, " ");
        int id = 0;
        // One bad line gives up the whole table. Id 0 is let through because it is the epsilon
        // label.
        if (pieces.size() < 2 || !StringUtil::StringToInt(pieces[1], id) || id < 0 || id > kMaxPhoneId) {
            LOGE("bad phone line");
            return -1;
        }
        table.AddSymbol(pieces[0], id);
        largest = std::max(largest, id);
    }
    // Id 0 is epsilon, so a largest id of 0 means that no real phone was read. SIL has to be there
    // for the optional silence arcs of MakeFstL.
    if (largest <= 0 || table.Find(kSilPhone) == fst::kNoSymbol) {
        LOGE("phone table without phones or without SIL");
        return -1;
    }
    return largest;
}

}  // namespace

// Walks mWordPrns twice: first to count how many words share a pronunciation, then to add the
// arcs. The count has to come first, because the number of symbols it yields must be known before
// they get ids and before the silence arcs are made. A phone that cannot be found ends the build
// with mFstL half filled.
bool FstMaker::MakeFstL(const std::string& phonesPath) {
    // Pronunciations that several words share get the disambiguation symbols #1, #2 and so on.
    std::unordered_map<std::string, int> homophones;
    homophones.max_load_factor(1.0F);
    for (const auto& [word, prns] : mWordPrns) {
        // The unknown word takes no part in the count; its arcs are added after the others and
        // carry no disambiguation symbol.
        if (word == kUnkKey) {
            continue;
        }
        for (const std::string& prn : prns) {
            ++homophones[prn];
        }
    }
    int largestCount = 0;
    // The count now turns into the next symbol number to hand out: 1 for a shared pronunciation,
    // -1 for one that needs none. With three words on one pronunciation largestCount becomes 3,
    // and the words later take #1, #2 and #3.
    for (auto& [prn, count] : homophones) {
        if (count >= 2) {
            largestCount = std::max(largestCount, count);
            count = 1;
        } else {
            count = -1;
        }
    }
    // One above the highest number a word can get, which leaves that symbol to silence alone: #4
    // when largestCount is 3, #1 when no pronunciation is shared.
    const int disambigCount = largestCount + 1;

    const int lastPhone = ReadPhoneDict(phonesPath, mPhoneTable);
    if (lastPhone < 0) {
        LOGE("read phone dict error");
        return false;
    }
    // Ids go on directly after the phones, so none is used twice. With lastPhone 200 and
    // disambigCount 4, #0 to #4 get the ids 201 to 205.
    for (int i = 0; i <= disambigCount; ++i) {
        mPhoneTable.AddSymbol("#" + std::to_string(i), lastPhone + 1 + i);
        mDisambigPhoneIds.push_back(lastPhone + 1 + i);
    }

    // Kaldi's lexicon with silence probability: after each word, silence (cost -ln p) or none
    // (cost -ln(1 - p)).
    const float silCost = -std::log(mSilenceProb);
    // mSilenceProb has to lie strictly between 0 and 1, since at either end one of the two costs
    // is infinite. At 0.5 both are about 0.693.
    const float noSilCost = -std::log(1.0F - mSilenceProb);
    const int eps = 0;
    const int sil = static_cast<int>(mPhoneTable.Find(kSilPhone));
    const int silDisambig = static_cast<int>(mPhoneTable.Find("#" + std::to_string(disambigCount)));
    FstState states{};
    states.start = mFstL.AddState();
    states.loop = mFstL.AddState();
    states.silence = mFstL.AddState();
    states.silenceDisambig = mFstL.AddState();
    mFstL.SetStart(states.start);
    // The choice between silence and none is open before the first word too. The silence arc goes
    // straight to silenceDisambig, as it has consumed SIL already.
    mFstL.AddArc(states.start, fst::StdArc(eps, eps, noSilCost, states.loop));
    mFstL.AddArc(states.start, fst::StdArc(sil, eps, silCost, states.silenceDisambig));
    // Free of cost, because the arc that led into the silence state has paid silCost.
    mFstL.AddArc(states.silence, fst::StdArc(sil, eps, 0.0F, states.silenceDisambig));
    // The extra symbol tells the path with silence from the one without it, which L needs in order
    // to stay determinizable.
    mFstL.AddArc(states.silenceDisambig, fst::StdArc(silDisambig, eps, 0.0F, states.loop));

    for (const auto& [key, prns] : mWordPrns) {
        if (key.empty() || key == kUnkKey) {
            continue;
        }
        const int wordId = WordId(key);
        for (const std::string& prn : prns) {
            std::vector<std::string> phones = StringUtil::Split(prn, " ");
            auto homophone = homophones.find(prn);
            // The increment leaves the next number for the next word with this pronunciation.
            // Without the symbol, the same phones would lead to different words and the graph
            // could not be determinized.
            if (homophone != homophones.end() && homophone->second > 0) {
                phones.push_back("#" + std::to_string(homophone->second++));
            }
            std::vector<int> ids;
            for (const std::string& phone : phones) {
                const int64_t id = mPhoneTable.Find(phone);
                // Names are looked up with their position tag, so N_B and N_E have to be separate
                // entries of the phone table. One missing name fails the whole lexicon.
                if (id == fst::kNoSymbol) {
                    LOGE("missing phone %{public}s", phone.c_str());
                    return false;
                }
                ids.push_back(static_cast<int>(id));
            }
            if (ids.empty()) {
                continue;
            }
            int from = states.loop;
            // The word id goes out with the first phone and the later ones emit epsilon. For the
            // ids 5 6 7, the arc for 5 carries the word to a new state, 6 leads to a second one,
            // and 7 is left for the closing arcs.
            for (size_t i = 0; i + 1 < ids.size(); ++i) {
                const int next = mFstL.AddState();
                mFstL.AddArc(from, fst::StdArc(ids[i], i == 0 ? wordId : eps, 0.0F, next));
                from = next;
            }
            const int last = ids.back();
            // A one-phone word never enters the loop above, so its id has to go on the closing
            // arcs. They come as a pair: back to loop without silence, or on to the silence state.
            const int output = ids.size() == 1 ? wordId : eps;
            mFstL.AddArc(from, fst::StdArc(last, output, noSilCost, states.loop));
            mFstL.AddArc(from, fst::StdArc(last, output, silCost, states.silence));
        }
    }
    const auto unk = mWordPrns.find(kUnkKey);
    if (unk != mWordPrns.end() && !unk->second.empty()) {
        // The whole stored string is looked up as one phone, which fits the single tagged phone
        // that AddWord stores for the unknown word.
        const int64_t phone = mPhoneTable.Find(*unk->second.begin());
        if (phone == fst::kNoSymbol) {
            LOGE("missing phone %{public}s", unk->second.begin()->c_str());
            return false;
        }
        const int unkId = WordId(std::u16string(kUnkKey));
        mFstL.AddArc(states.loop, fst::StdArc(static_cast<int>(phone), unkId, noSilCost, states.loop));
        mFstL.AddArc(states.loop, fst::StdArc(static_cast<int>(phone), unkId, silCost, states.silence));
    }
    mFstL.SetFinal(states.loop, fst::TropicalWeight::One());
    // lastPhone + 1 is the phone id of #0. The self-loops pair it with the word-side ids in
    // mWordDisambigIds, so that those symbols can pass through L when it is composed with the
    // grammar.
    fst::AddSelfLoops(&mFstL, {static_cast<int32_t>(lastPhone + 1)}, mWordDisambigIds);
    fst::SortArcsByOutput(&mFstL);
    return true;
}

// A symbol that is not in the table gives fst::kNoSymbol, which is -1, so a caller that may ask
// for an absent word has to test for it.
int32_t FstMaker::WordId(const std::string& symbol) const {
    return static_cast<int32_t>(mWordTable.Find(symbol));
}

int32_t FstMaker::WordId(const std::u16string& key) const {
    return WordId(UtfConverter::ToUtf8(key));
}

// In both modes the one-word n-grams reach the compiler before the two-word ones, as in an ARPA
// model. UpdateBiGram also depends on the id lists that UpdateNGramForKws leaves behind.
bool FstMaker::MakeFstG() {
    const auto compiler = MakeSharedNoThrow<NGramCompiler>();
    if (compiler == nullptr) {
        LOGW("malloc ngramCompiler fail");
        return false;
    }
    if (!compiler->InitNGram(&mFstG, &mWordTable)) {
        LOGW("init ngramCompiler fail");
        return false;
    }
    SetNGramValue(*compiler);
    if (mInstructionMode) {
        UpdateNGramForKws(*compiler);
        UpdateBiGram(*compiler);
    } else {
        // mTgtSlots comes from AddBnfDefaultWords; a slot that is not in it counts as auxiliary.
        // The sets merge repeats, so a word in two target slots adds one to mNumWords.
        for (const auto& [slot, ids] : mSlotWordIds) {
            (mTgtSlots.count(slot) != 0 ? mTgtWordIds : mAuxWordIds).insert(ids.begin(), ids.end());
        }
        mNumWords = static_cast<uint32_t>(mTgtWordIds.size());
        UpdateNGram(*compiler);
        HandleBigram(*compiler);
    }
    // Sorting comes last because the removal of epsilons changes the arcs.
    fst::RemoveEpsilons(&mFstG);
    fst::SortArcsByInput(&mFstG);
    return true;
}

void FstMaker::SetNGramValue(NGramCompiler& compiler) {
    NGram ngram;
    ngram.words = {WordId("</s>")};
    ngram.prob = kEosProb;
    // In each call here the first flag is true for a two-word n-gram and false for a one-word one.
    compiler.ConsumeNgram(ngram, false, true, false);
    ngram.words = {WordId("<UNK>")};
    ngram.prob = kUnlikelyProb;
    // The word table may lack this symbol, and then the id is -1, which must not reach the
    // compiler.
    if (ngram.words[0] != fst::kNoSymbol) {
        compiler.ConsumeNgram(ngram, false, true, false);
    }
    // The probability is still kUnlikelyProb from the step before, whether or not that step
    // consumed anything. This suits a start symbol, which is not predicted inside a sentence.
    ngram.words = {WordId("<s>")};
    ngram.backoff = kBosBackoff;
    compiler.ConsumeNgram(ngram, false, true, false);
}

void FstMaker::UpdateNGram(NGramCompiler& compiler) {
    NGram ngram;
    ngram.words.resize(1);
    ngram.prob = kUnigramProb;
    ngram.backoff = kUnigramBackoff;
    for (const int id : mTgtWordIds) {
        ngram.words[0] = id;
        compiler.ConsumeNgram(ngram, false, mFstParams.mTgtWordsAddBackoff, mFstParams.mTgtWordsIsUsr);
    }
    for (const int id : mAuxWordIds) {
        ngram.words[0] = id;
        compiler.ConsumeNgram(ngram, false, mFstParams.mAuxWordsAddBackoff, mFstParams.mAuxWordsIsUsr);
    }
    const int32_t bos = WordId("<s>");
    const int32_t eos = WordId("</s>");
    // Two words is the highest order, so no longer n-gram backs off to these pairs and they carry
    // no backoff weight.
    ngram.backoff = 0.0F;
    for (const std::set<int>* ids : {&mTgtWordIds, &mAuxWordIds}) {
        for (const int id : *ids) {
            ngram.words = {bos, id};
            ngram.prob = kUnigramProb;
            compiler.ConsumeNgram(ngram, true, true, false);
            ngram.words = {id, eos};
            ngram.prob = kBigramProb;
            compiler.ConsumeNgram(ngram, true, true, false);
        }
    }
}

// Slot pairs, the fewest combinations first, so that the bound on bigrams drops the largest products.
void FstMaker::HandleBigram(NGramCompiler& compiler) {
    std::vector<std::pair<uint64_t, std::pair<std::string, std::string>>> pairs;
    for (const std::string& bigram : mBnfResult.mBigrams) {
        const std::vector<std::string> slots = StringUtil::Split(bigram, " ");
        if (slots.size() != 2) {
            LOGW("invalid bigram, parsed by bnf_parser");
            continue;
        }
        const auto a = mSlotWordIds.find(slots[0]);
        const auto b = mSlotWordIds.find(slots[1]);
        // A slot without words gives weight 0, and the pair is passed over below. Slots of 3 and
        // 200 words weigh 600 and go before a pair of 50 and 50, which weighs 2500. The cast keeps
        // the product from being limited to the width of size_t.
        const uint64_t weight = (a == mSlotWordIds.end() || b == mSlotWordIds.end())
                                    ? 0
                                    : static_cast<uint64_t>(a->second.size()) * b->second.size();
        pairs.push_back({weight, {slots[0], slots[1]}});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    NGram ngram;
    ngram.prob = kBigramProb;
    ngram.backoff = 0.0F;
    // The bound runs over the whole build: once reached, every later pair logs it once and adds nothing.
    const char* const function = __func__;
    // Logs under the name captured above, because __func__ inside the lambda would name its call
    // operator.
    const auto addPair = [&](const std::set<int>& firsts, const std::set<int>& seconds) {
        for (const int first : firsts) {
            for (const int second : seconds) {
                // Tested before each bigram with >, so counting from 0 the last one added is
                // number 2000001. The return can leave a slot pair half done.
                if (mAllLatticeNum > kMaxAllLatticeNum) {
                    LOGI_FROM(function, "mAllLatticeNum:%{public}lld, more than MAX_ALL_LATTICE_NUM",
                              static_cast<long long>(mAllLatticeNum));
                    return;
                }
                ngram.words = {first, second};
                compiler.ConsumeNgram(ngram, true, true, false);
                ++mAllLatticeNum;
            }
        }
    };
    for (const auto& [weight, slots] : pairs) {
        if (weight != 0) {
            addPair(mSlotWordIds.find(slots.first)->second, mSlotWordIds.find(slots.second)->second);
        }
    }
}

// Sorts the ids of mWordTable into prefix, suffix, command and user lists, then gives each list
// its unigrams with its own flags. The lists stay in mInstructionIds for UpdateBiGram.
void FstMaker::UpdateNGramForKws(NGramCompiler& compiler) {
    std::set<int32_t> special;
    const auto collect = [&](const std::set<std::u16string>& keys, std::vector<int32_t>& ids) {
        for (const std::u16string& key : keys) {
            const int32_t id = WordId(key);
            if (id != fst::kNoSymbol) {
                ids.push_back(id);
                special.insert(id);
            }
        }
    };
    // The lists are appended to below, so ids left from an earlier call would otherwise be
    // consumed again.
    mInstructionIds = {};
    collect(mPreKeys, mInstructionIds.prefix);
    collect(mSfxKeys, mInstructionIds.suffix);
    // Commands are found by their text: one whose graph word is spelled otherwise (an English
    // phrase) is heard like an enrolled word, as the wake-up models expect.
    for (const std::string& word : mCmdWords) {
        const int32_t id = WordId(word);
        if (id != fst::kNoSymbol) {
            mInstructionIds.command.push_back(id);
            special.insert(id);
        }
    }
    // A symbol that is absent enters the set as -1, which matches nothing, as the loop below
    // starts at 0.
    for (const char* symbol : {"<UNK>", "#0", "<eps>", "<s>", "</s>"}) {
        special.insert(WordId(symbol));
    }
    // What is not special counts as a user word. Walking from 0 to NumSymbols() - 1 relies on the
    // ids of the table having no gaps.
    for (int32_t id = 0; id < static_cast<int32_t>(mWordTable.NumSymbols()); ++id) {
        if (special.count(id) == 0) {
            mInstructionIds.user.push_back(id);
        }
    }

    NGram ngram;
    ngram.words.resize(1);
    ngram.prob = kUnigramProb;
    ngram.backoff = kUnigramBackoff;
    const auto consume = [&](const std::vector<int32_t>& ids, bool addBackoff, bool noArc) {
        for (const int32_t id : ids) {
            ngram.words[0] = id;
            compiler.ConsumeNgram(ngram, false, addBackoff, noArc);
        }
    };
    // User words are the one list consumed with noArc set. Prefixes and suffixes have fixed flags,
    // while the other two lists take their backoff flag from mFstParams.
    consume(mInstructionIds.user, mFstParams.mUsrBigramAddBackoff, true);
    consume(mInstructionIds.prefix, true, false);
    consume(mInstructionIds.suffix, false, false);
    consume(mInstructionIds.command, mFstParams.mTgtBigramAddBackoff, false);
}

// Lays out the sentences of instruction mode: a command alone, or a user word with an optional
// prefix and an optional suffix. Prefix, user word and suffix take four pairs at -0.1 ln 10 each,
// about -0.92 in all, while a bare user word costs -2.6 ln 10, about -5.99, so the framed form is
// strongly preferred.
void FstMaker::UpdateBiGram(NGramCompiler& compiler) {
    const int32_t bos = WordId("<s>");
    const int32_t eos = WordId("</s>");
    NGram ngram;
    ngram.backoff = 0.0F;
    const auto consume = [&](int32_t first, int32_t second, float prob, bool addBackoff) {
        ngram.words = {first, second};
        ngram.prob = prob;
        compiler.ConsumeNgram(ngram, true, addBackoff, false);
    };
    const bool usrBackoff = mFstParams.mUsrBigramAddBackoff;
    for (const int32_t prefix : mInstructionIds.prefix) {
        consume(bos, prefix, kBigramProb, true);
        // The lists multiply: 2 prefixes and 100 user words make 200 bigrams.
        for (const int32_t user : mInstructionIds.user) {
            consume(prefix, user, kBigramProb, usrBackoff);
        }
    }
    for (const int32_t suffix : mInstructionIds.suffix) {
        consume(suffix, eos, kBigramProb, true);
        for (const int32_t user : mInstructionIds.user) {
            consume(user, suffix, kBigramProb, usrBackoff);
        }
    }
    for (const int32_t command : mInstructionIds.command) {
        consume(bos, command, kUnigramProb, mFstParams.mTgtBigramAddBackoff);
        consume(command, eos, kBigramProb, mFstParams.mTgtBigramAddBackoff);
    }
    for (const int32_t user : mInstructionIds.user) {
        consume(bos, user, kUnigramProb, usrBackoff);
        consume(user, eos, kBigramProb, usrBackoff);
    }
}

}  // namespace AudioEngine::Speech::Asr
