#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "config/DecoderResourceConfigs.h"
#include "decoder/DecoderResource.h"
#include "graph/dict/WordPhoneIndexer.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "support/VersionControl.h"

namespace AudioEngine::Speech::Asr {

// The five files of one graph set.
struct FstPaths {
    std::string fstPath;      // the decoding graph, "HCLG.fst"
    std::string wordsPath;    // the word table, "words.txt"
    std::string cfgPath;      // the word configuration, "words.cfg"
    std::string w2pPath;      // the word-to-phone index, "w2p.idx"
    std::string addrMapPath;  // the optional address map, "addr_map.txt"
};

// The root of the Kaldi-based resources: what a Kaldi decoder and its post-processor need of a graph
// folder, and the transition model that the concrete resources read.
//
// Loaded and unloaded on the engine's or a composite's thread while no decode thread runs on it;
// during decoding it is only read, by any number of threads.
class KaldiDecoderResource : public DecoderResource {
public:
    KaldiDecoderResource();
    ~KaldiDecoderResource() override;
    KaldiDecoderResource(const KaldiDecoderResource&) = delete;
    KaldiDecoderResource& operator=(const KaldiDecoderResource&) = delete;

    void UnloadResource() override;

    // Placeholders for large-vocabulary rescoring, which this library does not have: both load nothing.
    virtual bool LoadRescoreRes() { return true; }
    virtual bool LoadUpdateRes(const std::string& /*folder*/,
                               std::vector<std::pair<void*, void*>>& /*graphs*/) {
        return true;
    }

    // Loads a graph set in place of the one held; false, with the reason logged and the set held
    // unchanged, when a file is missing or unusable. A missing address map is not an error. The three
    // id lists of "words.cfg" come sorted.
    bool LoadFst(const FstPaths& paths);

    // The same load in two steps, for a decoder that must build its search on a new graph before it
    // gives up the old one: StageFst() reads a set beside the one held, which stays in use until
    // CommitStagedFst() puts the staged set in its place. False, with nothing staged, as for LoadFst().
    // A later StageFst(), DropStagedFst() or UnloadResource() drops a set that was never committed.
    bool StageFst(const FstPaths& paths);
    const fst::StdVectorFst* StagedFst() const;
    void CommitStagedFst();
    void DropStagedFst();

    // The scenario and keyword update record for which later loads and reloads read.
    void SetScenario(int scenario, int updateIndex) {
        mResourceConfigs.mScenario = scenario;
        mResourceConfigs.mKwsUpdateIndex = updateIndex;
    }

    // 0 when the acoustic model and the graph carry the same version.
    int CheckModelVersion(const Utils::ModelPath& paths) const;

    // The word of an id, or "" for an id the table does not hold. Every caller passes false.
    std::string FindWord(int wordId, bool flag) const;

    // Read access for the decoders and post-processors, valid between a load and the next unload.
    const fst::StdVectorFst* Fst() const { return mFst.get(); }
    const fst::SymbolTable* WordSymbols() const { return mWordSymbols.get(); }
    const WordPhoneIndexer* Word2Phone() const { return mWord2Phone.get(); }
    const kaldi::TransitionModel& TransModel() const { return mTransModel; }
    int32_t VocabStartId() const { return mVocabStartId; }
    int32_t VocabSize() const { return mVocabSize; }
    const std::map<std::string, std::string>& AddrMap() const { return mAddrMap; }
    const std::vector<int32_t>& TgtWordIds() const { return mTgtWordIds; }
    const std::vector<int32_t>& ConsonantIds() const { return mConsonantIds; }
    const std::vector<int32_t>& SilIds() const { return mSilIds; }
    const std::string& SilIdText() const { return mSilIdText; }
    const DecoderResourceConfigs& ResourceConfigs() const { return mResourceConfigs; }

protected:
    // The readers of LoadFst(). Those of "words.cfg" skip unknown keys, and fail for an id that is
    // not a decimal number.
    bool ReadAddrMap(const std::string& path);
    bool ReadConfig(const std::string& path);
    bool SaveConfig(const std::string& value, const std::string& key);
    static bool SaveCfgValue(const std::string& value, const std::string& separator,
                             std::vector<int32_t>& out);

    // Frees the graph set. The vocabulary range and the silence text stay until the next ReadConfig().
    void InternalUnload();
    void UnloadRescoreRes();

    DecoderResourceConfigs mResourceConfigs;
    kaldi::TransitionModel mTransModel;
    std::unique_ptr<fst::StdVectorFst> mFst;
    std::unique_ptr<fst::SymbolTable> mWordSymbols;
    std::unique_ptr<WordPhoneIndexer> mWord2Phone;
    int32_t mVocabStartId = 0;
    int32_t mVocabSize = 0;
    std::map<std::string, std::string> mAddrMap;
    std::vector<int32_t> mTgtWordIds;
    std::vector<int32_t> mConsonantIds;
    std::vector<int32_t> mSilIds;
    std::string mSilIdText;

private:
    struct GraphSet;  // the members that LoadFst() replaces

    bool ReadGraphSet(const FstPaths& paths);
    void SwapGraphSet(GraphSet& other);

    std::unique_ptr<GraphSet> mStaged;
};

}  // namespace AudioEngine::Speech::Asr
