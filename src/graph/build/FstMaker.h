#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "graph/build/FstParams.h"
#include "graph/build/SlotInfo.h"
#include "graph/dict/FuzzyProcess.h"
#include "graph/dict/PinyinDict.h"
#include "graph/dict/TrieUtils.h"
#include "graph/grammar/BnfParser.h"

namespace kaldi {
class TransitionModel;
}

namespace AudioEngine::Speech::Asr {

class NGramCompiler;

// Compiles words into a decoding graph (HCLG) and its four companion files. A builder serves one
// build: load the dictionaries, give it a grammar (ParseBnf) or a command dictionary
// (SetInstructionDict), add the host's words, and call MakeFst.
//
// Words are keyed by their sub-words joined with "^" (or by their pinyin, for a slot that asks for
// it); every key is a word of the graph, and the address map leads back to the host's texts.
//
// One thread at a time, except for CancelMake. The loaders, AddWords and MakeFst take the builder's
// own lock. A failure is logged and returned as false; nothing throws.
class FstMaker {
public:
    FstMaker();
    virtual ~FstMaker();
    FstMaker(const FstMaker&) = delete;
    FstMaker& operator=(const FstMaker&) = delete;

    // The dictionaries stay open until closed, or for as long as the builder lives.
    bool OpenChnG2pDict(const std::string& triePath, const std::string& heapPath);
    bool CloseChnG2pDict();
    bool OpenEngG2pDict(const std::string& triePath, const std::string& heapPath);
    bool CloseEngG2pDict();
    bool ReadPy2phDict(const std::string& path);
    bool ReadPinyinDict(const std::string& path);
    bool ReadWhiteListDict(const std::string& path);
    // There is no model for words outside the English dictionary; this only checks the path.
    bool LoadEngG2pModelWfst(const std::string& path);

    bool ParseBnf(const std::string& path);

    // Switches to instruction mode, unless there is no such file. With `containFilter`, commands
    // that contain the last of `words` are not spoken on their own.
    void SetInstructionDict(const std::string& path, const std::vector<std::string>& words,
                            bool containFilter);

    void SetParameter(const FstParams& params);
    void SetLanguageType(int languageType);  // 0 Chinese, 1 English
    bool SetTreeModel(const std::string& treePath, const std::string& acousticModelPath, bool isTreePlain);

    // Where MakeFst writes. The folder must exist.
    void SetTempDir(const std::string& folder);

    // Skips words without a pronunciation. False when there is no group, and when a cancel or the
    // limit on phones ended it early.
    bool AddWords(const WordGroups& groups);

    // Whether some host word got a pronunciation.
    bool HasWords() const { return mHostWordNum > 0; }

    // The phone count of the longest Chinese reading; 0 when a character is unknown.
    int GetWordPhoneNum(const std::string& word) const;

    // The graph words that AddWords gave the host's word, as the address map keys them; none for a word
    // that was not added or got no pronunciation.
    std::vector<std::string> GetWordKeys(const std::string& word);

    // Writes the graph set into the temporary folder. After a failure the folder may hold a part of it.
    bool MakeFst(const std::string& phonesPath);

    // Appends the acoustic model's version trailer to the four files.
    bool AddVersion(const std::string& fstPath, const std::string& wordsPath, const std::string& cfgPath,
                    const std::string& w2pPath) const;

    const std::string& GetAcousticModelPath() const { return mAcousticModelPath; }

    // From any thread: AddWords and MakeFst fail at their next step, and from then on.
    void CancelMake();

private:
    friend class FstMakerTestPeer;

    struct WordInfo {
        std::u16string mName;  // the sub-words joined
        std::string mWord;     // the host's text
        bool mConv2Pinyin = false;
        std::string mSlot;
        std::vector<std::u16string> mSubWords;
        std::vector<int> mIsChinese;
        std::vector<std::vector<std::string>> mPrns;
        std::vector<std::vector<std::string>> mPinyins;
    };

    // Word intake. `keys` receives the graph words that the word was given.
    bool AddWord(const std::string& word, bool fuzzy, bool conv2Pinyin, const std::string& slot,
                 std::set<std::u16string>* keys = nullptr);
    void CheckWord(const std::string& word, std::string& cleaned, const std::string& slot) const;
    bool AddSubWords(const Utils::SubWords& subWords, const std::string& word, bool conv2Pinyin,
                     const std::string& slot, std::set<std::u16string>* keys);
    bool GetWordSp(const Utils::SubWords& subWords, WordInfo& info) const;
    bool AddMixWord(const WordInfo& info, std::set<std::u16string>* keys);
    void AssignWordId(const std::u16string& key, const std::string& slot);
    void WriteSlotDict(const std::string& word, const std::string& slot);
    bool AddBnfDefaultWords(const std::vector<std::string>& records, const std::set<std::string>& rules);
    void LoadInstructionDict(const std::vector<std::string>& words, bool containFilter);
    void AddInstructionDictWords();

    // The build's steps.
    bool MakeWordId(const std::string& wordsPath);
    bool MakeWordIdPhoneIndex(const std::string& phonesPath);
    bool ReadPhone2idMap(const std::string& phonesPath);
    bool MakeFourFst(const std::string& phonesPath, std::istream& tree, kaldi::TransitionModel& model,
                     std::vector<int32_t>& disambigIds, std::unique_ptr<fst::StdVectorFst>& hFst);
    bool MakeFstL(const std::string& phonesPath);
    bool MakeFstG();
    bool MakeFstLG();
    bool MakeFstHclg(const fst::StdVectorFst& hFst, const std::vector<int32_t>& disambigIds,
                     const kaldi::TransitionModel& model);
    bool GetIStreamOfTree(std::unique_ptr<std::istream>& tree) const;
    bool WriteCfg() const;
    bool WriteCfgForKws() const;
    std::string ConsonantAndSilenceLines() const;
    bool WriteAddrMap();

    // The grammar's n-grams.
    void SetNGramValue(NGramCompiler& compiler);
    void UpdateNGram(NGramCompiler& compiler);
    void HandleBigram(NGramCompiler& compiler);
    void UpdateNGramForKws(NGramCompiler& compiler);
    void UpdateBiGram(NGramCompiler& compiler);
    int32_t WordId(const std::string& symbol) const;
    int32_t WordId(const std::u16string& key) const;

    bool IsCancelled() const;

    // Counters and flags.
    int64_t mAllPrnsNum = 0;
    int64_t mAllLatticeNum = 0;
    int64_t mHostWordNum = 0;
    bool mIsTreePlain = false;
    std::atomic<bool> mCancel{false};
    bool mCurInsertSilence = false;
    bool mInstructionMode = false;
    int mLanguageType = 0;
    FstParams mFstParams;
    float mSilenceProb = 0.5F;

    pthread_mutex_t mMutex = PTHREAD_MUTEX_INITIALIZER;

    std::string mTempDir;
    std::string mInstructionDictPath;
    std::string mTreePath;
    std::string mAcousticModelPath;

    fst::SymbolTable mWordTable;
    fst::SymbolTable mPhoneTable;
    fst::StdVectorFst mFstL;
    fst::StdVectorFst mFstG;
    fst::StdVectorFst mFstLG;
    fst::StdVectorFst mFstCLG;

    std::shared_ptr<Utils::TrieUtils> mTrieUtils;
    std::shared_ptr<Utils::FuzzyProcess> mFuzzyProcess;
    PinyinDict mPinyinDict;  // the toned syllables and the phones of initials and finals

    // What the word intake collected.
    std::map<std::u16string, std::set<std::string>> mWordPrns;      // key to tagged pronunciations
    std::map<std::string, std::set<std::u16string>> mPrnWords;      // and back
    std::map<std::u16string, std::set<std::string>> mWordOriWords;  // key to the host's texts
    std::map<std::string, std::string> mWordSlots;                  // host text to its slots
    std::map<std::string, std::set<int>> mSlotWordIds;
    std::map<int, std::set<std::string>> mWordIdSlots;
    std::set<std::string> mUsedSlots;
    std::set<std::string> mTgtSlots;

    BnfResult mBnfResult;
    // The command dictionary's words, and then the graph words that they became.
    std::set<std::string> mPreWords;
    std::set<std::string> mSfxWords;
    std::set<std::string> mCmdWords;
    std::set<std::string> mCmdTgtWords;
    std::set<std::u16string> mPreKeys;
    std::set<std::u16string> mSfxKeys;

    // The ids of instruction mode's grammar.
    struct InstructionIds {
        std::vector<int32_t> prefix;
        std::vector<int32_t> suffix;
        std::vector<int32_t> command;
        std::vector<int32_t> user;  // the enrolled words
    } mInstructionIds;

    std::set<int> mTgtWordIds;
    std::set<int> mAuxWordIds;
    std::vector<uint32_t> mConsonantIds;
    std::vector<uint32_t> mSilPhoneIds;
    std::vector<int32_t> mInstructionWordIds;
    std::vector<int32_t> mWordDisambigIds;
    std::vector<int32_t> mDisambigPhoneIds;
    std::map<std::string, int> mPhone2Id;
    uint32_t mStartId = 1;
    uint32_t mNumWords = 1;
    std::set<std::string> mAddrMapLines;
};

}  // namespace AudioEngine::Speech::Asr
