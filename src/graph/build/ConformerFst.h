#pragma once

#include <string>
#include <vector>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

namespace AudioEngine::Speech::Asr {

// The conformer decoder's keyword graph T o det(min(L o G)): from the acoustic model's output units
// (blank-padded and repeated) to words, with the wake phrase's readings among the words. Reads
// "kws2_domainDict_24.dat" (units), "_28" (words and phrases) and "_27" (unigram costs) from the
// resource folder and writes "wakeup.fst" and "words.txt" into the output folder; both folder
// names are used as they stand, so they end in "/".
//
// Used once, on one thread. The files are written where they stand, and a failure leaves what it
// wrote: the caller builds them in a folder of drafts and moves them into place when all went well.
class ConformerFst {
public:
    // One list of units for each reading of the wake phrase. `weight` is its log10 probability.
    ConformerFst(std::vector<std::vector<std::string>> contexts, float weight, std::string resourceFolder,
                 std::string outputFolder);

    // Makes the graph and writes both files.
    bool MakeConformerFst();
    // Makes the graph in memory only, false, logged, where MakeConformerFst would fail before it writes.
    bool MakeGraph();
    // The graph that MakeGraph made; empty before.
    const fst::StdVectorFst& Graph() const { return mFstTLG; }

    // The units of the token file in `resourceFolder`, which the graph's input labels stand for. False
    // when the file cannot be read.
    static bool ReadUnits(const std::string& resourceFolder, std::vector<std::string>& units);

private:
    struct FstPhraseInfo {
        std::string word;
        std::vector<std::string> units;
    };

    // These return 0, or one of the codes below.
    int MakeFstInit();
    static int AddElementToVector(const std::string& path, std::vector<std::string>& list);
    int AddAllLexicon(const std::string& path);
    int MakeFstToken();
    int MakeFstLexicon();
    int MakeFstGrammer();
    int MakeFstTLG();
    int WriteGraph() const;
    int WriteWords(const std::string& path) const;

    int Token(const std::string& unit) const;
    int Word(const std::string& word) const;

    std::string mOutputFolder;
    std::string mResourceFolder;
    float mWeight;
    std::vector<std::string> mWords;
    std::vector<std::string> mTokens;
    std::vector<std::string> mPlainWords;
    std::vector<std::string> mPrefixWords;
    std::vector<FstPhraseInfo> mWakeupPhrases;
    std::vector<FstPhraseInfo> mPhrases;
    fst::StdVectorFst mFstT;
    fst::StdVectorFst mFstL;
    fst::StdVectorFst mFstG;
    fst::StdVectorFst mFstTLG;
    fst::SymbolTable mTokenTable;
    fst::SymbolTable mWordTable;
};

}  // namespace AudioEngine::Speech::Asr
