#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graph/build/FstParams.h"
#include "graph/build/SlotInfo.h"
#include "support/MoveJournal.h"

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

// Where a finished build goes. An empty address map path leaves the map behind; so does `mLeaveGraph` the
// graph, whose place holds another decoder's graph of the same name: the other files are moved without it.
struct FstPathInfo {
    std::string mFstPath;
    std::string mWordsPath;
    std::string mCfgPath;
    std::string mW2pPath;
    std::string mAddrMapPath;
    bool mLeaveGraph = false;
};

// What the conformer decoder reads of a lexicon folder beside a keyword set, its graph first. A lexicon
// update replaces the three together.
inline constexpr const char* kConformerFiles[] = {"wakeup.fst", "words.txt", "context.txt"};
// A keyword set of group 0 has the conformer's graph name. Earlier versions kept the conformer's graph under
// this name in "tmp" while the keyword graph took its place; an update puts back one that a killed update
// left, and a journal that names it is read.
inline constexpr char kKeptConformerGraph[] = "kept_wakeup.fst";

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
// runs, so builds of all engines take turns; FstMake also holds the build lock of its folder, so builds of
// other processes there take turns with it. A build writes into the folder "tmp" beside its
// destinations and moves the files into place, all or none, only when it succeeded, by way of a journal
// there. A null handle is accepted and fails. Nothing throws.

// Loads the dictionaries, the grammar or command dictionary and the tree. Null on failure.
FstMakerWrapper* FstCreate(LexiconInfo& info, ResPathInfo& paths);
void FstSetParameter(FstMakerWrapper* handle, FstParams& params);
bool FstAddWords(FstMakerWrapper* handle, const WordGroups& groups);
// The phone count of the word's longest Chinese reading; 0 when it has none.
int FstGetWordPhoneNum(FstMakerWrapper* handle, const std::string& word);
// The graph words that FstAddWords gave a host's word, which key the address map; none without a handle.
std::vector<std::string> FstGetWordKeys(FstMakerWrapper* handle, const std::string& word);
bool FstMake(FstMakerWrapper* handle, FstPathInfo& dest);
// What a start finds of the graph set in a folder, once FstCompleteMake has done what it can.
enum class FstSetState {
    kReadable,         // whole; a journal that could not be removed after its moves may stay, logged
    kRefusedJournal,   // a journal there names a file that is not the graph set's own, or is unreadable
    kMovesIncomplete,  // the moves of an update that died could be neither completed nor undone
    kLockNotTaken,     // the folder's set lock could not be taken
};
// Finishes putting in place the files of a build that died while it moved them into the folder of
// `fstPath`, or puts the old ones back where that cannot be done, before a start reads the set there.
// Needs no handle and takes no builder lock. Inside an FstReadScope, the folder then stays locked for
// reading until the scope ends or FstLetGoOfSet.
FstSetState FstCompleteMake(const std::string& fstPath);
// Why a start cannot read a set in that state, for its log line.
const char* FstSetStateCause(FstSetState state);
// FstCompleteMake for a start, which chooses, checks and reads the set only when this is true. False, with
// "graph set cannot be read:" and the cause in the log, otherwise.
bool FstCompleteForStart(const std::string& fstPath);
// Lives on the thread of a start from before it chooses a graph set until it has read it: each folder
// that FstCompleteMake completes meanwhile is kept from an update's moves, in this process or another,
// so that the start reads one whole set. It waits for moves, never for a build. While it holds one
// folder it waits for no other, so a start that turns from one folder to another lets go of the first.
using FstReadScope = Utils::MoveJournal::Reading;
// Inside an FstReadScope: lets go of the folder of `fstPath`, whose set the start does not read.
void FstLetGoOfSet(const std::string& fstPath);
// The folder "tmp" beside `path`, where the files that replace it and the rest of its set are made;
// empty when the path has no "/".
std::string FstTmpDirOf(const std::string& path);
// Makes that folder unless it is there. False, logged, when it cannot be made, or when it is not a folder
// of its own but a link, which would take the drafts, and what is removed with them, out of the set's
// folder.
bool FstMakeTmpDir(const std::string& tmpDir);
// Moves files made in `tmpDir` onto their places in the folder above it, all or none, through the
// journal that FstMake and FstCompleteMake use. Each move is a pair of names; only a graph set's own
// files, the conformer decoder's among them, may be moved. These files are not a whole graph set, so
// they are not moved while a refused journal is there.
bool FstMoveIntoPlace(const std::string& tmpDir, const Utils::MoveJournal::Moves& names);
// True while a journal is in `tmpDir`: the drafts and kept files that it may name must stay for it.
bool FstMovesPending(const std::string& tmpDir);
// Runs `step` under the builders' lock, for a step that makes drafts in the "tmp" folder beside `fstPath`
// that FstMake may share, so that each build's drafts of the same names are never mixed; it holds the
// folder from other processes' builds as well. First a journal left there is completed; one that is
// refused stays until a whole graph set is moved in place, which sets it aside as "moves.refused". False,
// without running the step, when the folder cannot be locked, its set stays a mix, or a journal whose
// moves are complete cannot be removed.
bool FstRunBuild(const std::string& fstPath, const std::function<bool()>& step);
// From any thread, while the handle lives: the running or next FstAddWords and FstMake fail.
void FstCancelMake(FstMakerWrapper* handle);
// True when the set that FstMake put in place carries the acoustic model's version trailer, which FstMake
// appended to the graph, the word table, the configuration and the word-to-phone index before the moves.
// Where the graph was left behind, the word table's is looked at.
bool FstAddModelVersion(FstMakerWrapper* handle, FstPathInfo& dest);
void FstRelease(FstMakerWrapper* handle);

}  // namespace AudioEngine::Speech::Asr
