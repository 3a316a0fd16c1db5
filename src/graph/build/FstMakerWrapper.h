#pragma once

#include <memory>
#include <string>

#include "graph/build/FstParams.h"
#include "graph/build/SlotInfo.h"

namespace AudioEngine::Speech::Asr {

class FstMaker;
struct LexiconInfo;

// The inputs of a graph build, as FstMakeImpl finds them for a request. An empty path makes the
// loading that needs it fail.
struct ResPathInfo {
    std::string mCmdDecryptPath;  // the plain copy of an encrypted command dictionary
    std::string mChnTriePath;
    std::string mChnHeapPath;
    std::string mPy2phDictPath;
    std::string mTreePath;
    std::string mPhonesPath;
    std::string mEngTriePath;
    std::string mEngHeapPath;
    std::string mPinyinDictPath;
    std::string mWhiteListPath;
    std::string mEngG2pModelPath;  // optional
    std::string mCmdFilePath;
    std::string mGrammarPath;
};

// Where a finished build goes. An empty address map path leaves the map behind.
struct FstPathInfo {
    std::string mFstPath;
    std::string mWordsPath;
    std::string mCfgPath;
    std::string mW2pPath;
    std::string mAddrMapPath;
};

// One graph builder with its inputs loaded, for one build.
struct FstMakerWrapper {
    std::string mPhonesPath;
    std::string mTmpDir;
    std::string mTmpFstPath;
    std::string mTmpWordsPath;
    std::string mTmpCfgPath;
    std::string mTmpW2pPath;
    std::string mTmpAddrMapPath;
    std::unique_ptr<FstMaker> mFstMaker;  // never null in a handle that FstCreate returned
};

// The graph builder's entry points. Every one but FstCancelMake holds one process-wide lock while it
// runs, so builds of all engines take turns. A build writes into the folder "tmp" beside its
// destinations and moves the files into place only when it succeeded, by way of a journal there. A null
// handle is accepted and fails. Nothing throws.

// Loads the dictionaries, the grammar or command dictionary and the tree. Null on failure.
FstMakerWrapper* FstCreate(LexiconInfo& info, ResPathInfo& paths);
void FstSetParameter(FstMakerWrapper* handle, FstParams& params);
bool FstAddWords(FstMakerWrapper* handle, const WordGroups& groups);
// The phone count of the word's longest Chinese reading; 0 when it has none.
int FstGetWordPhoneNum(FstMakerWrapper* handle, const std::string& word);
bool FstMake(FstMakerWrapper* handle, FstPathInfo& dest);
// Finishes putting in place the set of a build that died, or failed, while it moved its files into the
// folder of `fstPath`. Call before reading a graph set there; false, logged, when the set is a mix.
// Needs no handle, and takes no lock.
bool FstCompleteMake(const std::string& fstPath);
// From any thread, while the handle lives: the running or next FstAddWords and FstMake fail.
void FstCancelMake(FstMakerWrapper* handle);
// Appends the acoustic model's version trailer to the graph, the word table, the configuration and
// the word-to-phone index.
bool FstAddModelVersion(FstMakerWrapper* handle, FstPathInfo& dest);
void FstRelease(FstMakerWrapper* handle);

}  // namespace AudioEngine::Speech::Asr
