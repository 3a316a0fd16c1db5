#include "graph/build/FstMakerWrapper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <murmel/Crypt.h>
#include <murmel/LexiconInfo.h>

#include "graph/build/FstMaker.h"
#include "support/AsrConstant.h"
#include "support/AutoLock.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/MoveJournal.h"
#include "support/NoThrow.h"
#include "support/VersionControl.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::AutoLock;
using Utils::FileUtil;
using Utils::FolderLock;
using Utils::MoveJournal;

constexpr char kLogTag[] = "FstMakerWrapper";

constexpr char kTmpFolder[] = "/tmp/";
constexpr char kMoveJournal[] = "moves";
constexpr mode_t kFolderMode = 0700;

// The names under which a build writes its files into the temporary folder, in the order of
// FstPathInfo and of a keyword group's names.
constexpr const char* kTmpNames[] = {"HCLG.fst", "words.txt", "words.cfg", "w2p.idx", "addr_map.txt"};

// Builders of all engines take turns. An update that spans several builds holds it for them.
pthread_mutex_t gFstMakerMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

bool SetFstFiles(FstMakerWrapper& handle, const LexiconInfo& info, ResPathInfo& paths) {
    FstMaker& maker = *handle.mFstMaker;
    const char* const function = __func__;
    const bool loaded = [&] {
        if (info.mInstructionMode) {
            if (info.mOptionFlags[LexiconInfo::kCommandFileIsPlain]) {
                LOGI_FROM(function, "load unencrypted cmd file");
            } else {
                if (!FileUtil::FileExist(paths.mCmdFilePath)) {
                    LOGE_FROM(function, "cmd file is not exist");
                    return false;
                }
                // A plain copy, once made, serves every later update.
                if (!FileUtil::FileExist(paths.mCmdDecryptPath)) {
                    const std::string folder =
                        paths.mCmdDecryptPath.substr(0, paths.mCmdDecryptPath.rfind('/'));
                    if (!FileUtil::FileExist(folder)) {
                        mkdir(folder.c_str(), kFolderMode);
                    }
                    Utils::Crypt().Decrypt(paths.mCmdFilePath, paths.mCmdDecryptPath);
                }
                paths.mCmdFilePath = paths.mCmdDecryptPath;
                LOGI_FROM(function, "load encrypted cmd file");
            }
            maker.SetInstructionDict(paths.mCmdFilePath, info.mWordList, true);
        } else if (!maker.ReadPinyinDict(paths.mPinyinDictPath) ||
                   !maker.ReadWhiteListDict(paths.mWhiteListPath) || !maker.ParseBnf(paths.mGrammarPath)) {
            return false;
        }
        handle.mPhonesPath = paths.mPhonesPath;
        if (info.mLanguage == 0 && (!maker.OpenChnG2pDict(paths.mChnTriePath, paths.mChnHeapPath) ||
                                    !maker.ReadPy2phDict(paths.mPy2phDictPath))) {
            return false;
        }
        if (!maker.OpenEngG2pDict(paths.mEngTriePath, paths.mEngHeapPath)) {
            return false;
        }
        if (FileUtil::FileExist(paths.mEngG2pModelPath) &&
            !maker.LoadEngG2pModelWfst(paths.mEngG2pModelPath)) {
            return false;
        }
        return maker.SetTreeModel(paths.mTreePath, info.mInstructionPaths[LexiconInfo::kAcousticModelPath],
                                  info.mOptionFlags[LexiconInfo::kTreeIsPlain]);
    }();
    if (!loaded) {
        maker.CloseChnG2pDict();
        maker.CloseEngG2pDict();
    }
    LOGI("set fst files ret: %{public}d ", loaded ? 1 : 0);
    return loaded;
}

bool CheckFstFiles(const FstMakerWrapper& handle) {
    for (const std::string* path :
         {&handle.mTmpFstPath, &handle.mTmpWordsPath, &handle.mTmpCfgPath, &handle.mTmpW2pPath}) {
        if (!FileUtil::FileExist(*path)) {
            return false;
        }
    }
    if (!FileUtil::FileExist(handle.mTmpAddrMapPath)) {
        LOGW("addr map not exist");
    }
    return true;
}

// A journal may move only a graph set's own files, each onto the place that its kind has in a set: a
// file on the device decides nothing else.
bool IsGraphSetMove(const std::string& draft, const std::string& place) {
    for (size_t kind = 0; kind < std::size(kTmpNames); ++kind) {
        if (draft != kTmpNames[kind]) {
            continue;
        }
        if (place == kTmpNames[kind]) {
            return true;
        }
        for (const KwsFstFiles& group : kKwsFstGroups) {
            const char* const names[] = {group.graph, group.words, group.wordsCfg, group.w2p, group.addrMap};
            if (place == names[kind]) {
                return true;
            }
        }
    }
    if (draft == kKeptConformerGraph) {
        return place == kConformerFiles[0];
    }
    // The conformer's files are made under their own names.
    return std::any_of(std::begin(kConformerFiles), std::end(kConformerFiles),
                       [&](const char* name) { return draft == name && place == name; });
}

// The name of a destination that lies in `folder`; empty otherwise.
std::string NameIn(const std::string& folder, const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash != std::string::npos && path.compare(0, slash + 1, folder) == 0 ? path.substr(slash + 1)
                                                                                 : std::string();
}

// The files go into place all together, or none of them.
bool MvFstFiles(const FstMakerWrapper& handle, const FstPathInfo& dest) {
    const std::string folder = dest.mFstPath.substr(0, dest.mFstPath.rfind('/') + 1);
    MoveJournal::Moves moves;
    const std::string* const places[] = {&dest.mFstPath, &dest.mWordsPath, &dest.mCfgPath, &dest.mW2pPath,
                                         &dest.mAddrMapPath};
    for (size_t kind = 0; kind < std::size(places); ++kind) {
        if (kind == 0 && dest.mLeaveGraph) {
            continue;
        }
        if (places[kind]->empty() && kind + 1 == std::size(places)) {
            break;  // the address map stays behind
        }
        moves.emplace_back(kTmpNames[kind], NameIn(folder, *places[kind]));
    }
    return MoveJournal::MoveTogether(handle.mTmpDir + kMoveJournal, moves, IsGraphSetMove,
                                     MoveJournal::RefusedJournal::SET_ASIDE);
}

std::string TmpDirOf(const std::string& fstPath) {
    const size_t slash = fstPath.rfind('/');
    return slash == std::string::npos ? std::string() : fstPath.substr(0, slash) + kTmpFolder;
}

// A journal that is refused names moves that no build of ours made, so the start cannot tell which set is
// in place: it moves nothing, and stays until a build has made a whole set, whose moves set it aside. One
// whose moves are complete but that cannot be removed may still move the drafts that it names: no build
// makes drafts until it is gone.
bool CompleteForBuild(const std::string& tmpDir) {
    switch (MoveJournal::CompleteMoves(tmpDir + kMoveJournal, IsGraphSetMove)) {
        case MoveJournal::Completion::WHOLE:
            return true;
        case MoveJournal::Completion::REFUSED:
            LOGW("a refused move journal stays until this build moves its set");
            return true;
        case MoveJournal::Completion::WHOLE_JOURNAL_STAYS:
            LOGE("the journal of complete moves cannot be removed, so no build is made");
            return false;
        case MoveJournal::Completion::MIXED:
        case MoveJournal::Completion::UNLOCKED:
            break;
    }
    LOGE("finish the earlier update fail");
    return false;
}

// The folder of the set, which holds the folder of drafts and the lock files.
std::string SetFolderOf(const std::string& tmpDir) {
    return tmpDir.substr(0, tmpDir.size() - std::strlen(kTmpFolder) + 1);
}

// The files of an earlier, failed build in the temporary folder.
void RemoveTmpFiles(const FstMakerWrapper& handle) {
    for (const std::string* path : {&handle.mTmpFstPath, &handle.mTmpWordsPath, &handle.mTmpCfgPath,
                                    &handle.mTmpW2pPath, &handle.mTmpAddrMapPath}) {
        std::remove(path->c_str());
    }
}

}  // namespace

FstMakerWrapper* FstCreate(LexiconInfo& info, ResPathInfo& paths) {
    LOGI("create enter");
    AutoLock lock(&gFstMakerMutex);
    auto handle = MakeUniqueNoThrow<FstMakerWrapper>();
    if (handle == nullptr) {
        LOGE("constructor wrapper failed");
        return nullptr;
    }
    handle->mFstMaker = MakeUniqueNoThrow<FstMaker>();
    if (handle->mFstMaker == nullptr) {
        LOGE("constructor FstMaker failed");
        return nullptr;
    }
    if (!SetFstFiles(*handle, info, paths)) {
        LOGE("set fst files failed");
        return nullptr;
    }
    handle->mFstMaker->SetLanguageType(info.mLanguage);
    LOGI("create finish");
    return handle.release();
}

void FstSetParameter(FstMakerWrapper* handle, FstParams& params) {
    AutoLock lock(&gFstMakerMutex);
    if (handle == nullptr || handle->mFstMaker == nullptr) {
        LOGE("FstSetParameter FstMaker is nullptr");
        return;
    }
    handle->mFstMaker->SetParameter(params);
}

bool FstAddWords(FstMakerWrapper* handle, const WordGroups& groups) {
    AutoLock lock(&gFstMakerMutex);
    return handle != nullptr && handle->mFstMaker->AddWords(groups);
}

int FstGetWordPhoneNum(FstMakerWrapper* handle, const std::string& word) {
    AutoLock lock(&gFstMakerMutex);
    return handle != nullptr ? handle->mFstMaker->GetWordPhoneNum(word) : 0;
}

std::vector<std::string> FstGetWordKeys(FstMakerWrapper* handle, const std::string& word) {
    AutoLock lock(&gFstMakerMutex);
    return handle != nullptr ? handle->mFstMaker->GetWordKeys(word) : std::vector<std::string>{};
}

// Builds into "tmp" beside the destinations, stamps the files with the model's version there, and
// only then moves them into place, all or none, so that a failed build or move leaves the old set
// whole. Only a process that dies while it moves leaves a journal, which the next start or build
// completes.
bool FstMake(FstMakerWrapper* handle, FstPathInfo& dest) {
    LOGI("make enter");
    AutoLock lock(&gFstMakerMutex);
    if (handle == nullptr) {
        LOGE("wrapper instance is nullptr");
        return false;
    }
    const std::string tmpDir = TmpDirOf(dest.mFstPath);
    if (tmpDir.empty()) {
        LOGE("cannot find slash in grammar path");
        return false;
    }
    const FolderLock build(SetFolderOf(tmpDir), FolderLock::BUILD, true);
    if (!build.IsHeld() || !CompleteForBuild(tmpDir) || !FstMakeTmpDir(tmpDir)) {
        return false;
    }
    handle->mTmpDir = tmpDir;
    handle->mTmpFstPath = tmpDir + "/HCLG.fst";
    handle->mTmpWordsPath = tmpDir + "/words.txt";
    handle->mTmpCfgPath = tmpDir + "/words.cfg";
    handle->mTmpW2pPath = tmpDir + "/w2p.idx";
    handle->mTmpAddrMapPath = tmpDir + "/addr_map.txt";
    RemoveTmpFiles(*handle);

    FstMaker& maker = *handle->mFstMaker;
    maker.SetTempDir(tmpDir);
    bool made = maker.MakeFst(handle->mPhonesPath);
    if (!made) {
        LOGE("make fst fail");
    } else if (!CheckFstFiles(*handle)) {
        LOGE("check fst files fail");
        made = false;
    } else if (!maker.AddVersion(handle->mTmpFstPath, handle->mTmpWordsPath, handle->mTmpCfgPath,
                                 handle->mTmpW2pPath)) {
        LOGE("add model version fail");
        made = false;
    } else if (!MvFstFiles(*handle, dest)) {
        LOGE("commit fst files fail");
        made = false;
    }
    // Files that a journal still names wait there for it. A graph left behind is named by none.
    if ((!made || dest.mLeaveGraph) && !FileUtil::FileExist(tmpDir + kMoveJournal)) {
        RemoveTmpFiles(*handle);
    }
    if (FileUtil::FileExist(tmpDir)) {
        rmdir(tmpDir.c_str());
    }
    LOGI("make exit");
    return made;
}

FstSetState FstCompleteMake(const std::string& fstPath) {
    const std::string tmpDir = TmpDirOf(fstPath);
    if (tmpDir.empty()) {
        return FstSetState::kReadable;
    }
    switch (MoveJournal::CompleteMoves(tmpDir + kMoveJournal, IsGraphSetMove)) {
        case MoveJournal::Completion::WHOLE:
        case MoveJournal::Completion::WHOLE_JOURNAL_STAYS:
            return FstSetState::kReadable;
        case MoveJournal::Completion::REFUSED:
            return FstSetState::kRefusedJournal;
        case MoveJournal::Completion::MIXED:
            return FstSetState::kMovesIncomplete;
        case MoveJournal::Completion::UNLOCKED:
            break;
    }
    return FstSetState::kLockNotTaken;
}

const char* FstSetStateCause(FstSetState state) {
    switch (state) {
        case FstSetState::kReadable:
            return "it is whole";
        case FstSetState::kRefusedJournal:
            return "a refused move journal is in its folder";
        case FstSetState::kMovesIncomplete:
            return "the moves of an interrupted update could not be completed";
        case FstSetState::kLockNotTaken:
            break;
    }
    return "its set lock could not be taken";
}

bool FstCompleteForStart(const std::string& fstPath) {
    const FstSetState state = FstCompleteMake(fstPath);
    if (state != FstSetState::kReadable) {
        LOGE("graph set cannot be read: %{public}s", FstSetStateCause(state));
        return false;
    }
    return true;
}

void FstLetGoOfSet(const std::string& fstPath) {
    const std::string tmpDir = TmpDirOf(fstPath);
    if (!tmpDir.empty()) {
        MoveJournal::Reading::LetGo(tmpDir + kMoveJournal);
    }
}

std::string FstTmpDirOf(const std::string& path) {
    return TmpDirOf(path);
}

bool FstMakeTmpDir(const std::string& tmpDir) {
    std::string folder = tmpDir;
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    struct stat status {};
    const bool made = lstat(folder.c_str(), &status) == 0 ? S_ISDIR(status.st_mode)
                                                          : mkdir(folder.c_str(), kFolderMode) == 0;
    if (!made) {
        LOGE("create tmp folder fail");
    }
    return made;
}

bool FstMoveIntoPlace(const std::string& tmpDir, const MoveJournal::Moves& names) {
    return MoveJournal::MoveTogether(tmpDir + kMoveJournal, names, IsGraphSetMove,
                                     MoveJournal::RefusedJournal::STAYS);
}

bool FstMovesPending(const std::string& tmpDir) {
    return FileUtil::FileExist(tmpDir + kMoveJournal);
}

bool FstRunBuild(const std::string& fstPath, const std::function<bool()>& step) {
    AutoLock lock(&gFstMakerMutex);
    const std::string tmpDir = TmpDirOf(fstPath);
    if (tmpDir.empty()) {
        return step();
    }
    const FolderLock build(SetFolderOf(tmpDir), FolderLock::BUILD, true);
    return build.IsHeld() && CompleteForBuild(tmpDir) && step();
}

void FstCancelMake(FstMakerWrapper* handle) {
    if (handle == nullptr) {
        LOGE("wrapper instance is nullptr");
        return;
    }
    handle->mFstMaker->CancelMake();
}

// FstMake stamps the files before it moves them, so this only confirms that the destinations carry
// the acoustic model's trailer: the graph's, or the word table's where the graph was left behind.
bool FstAddModelVersion(FstMakerWrapper* handle, FstPathInfo& dest) {
    AutoLock lock(&gFstMakerMutex);
    if (handle == nullptr) {
        LOGE("wrapper instance is nullptr");
        return false;
    }
    Utils::ModelPath paths;
    paths.acousticModel = handle->mFstMaker->GetAcousticModelPath();
    paths.graph = dest.mLeaveGraph ? dest.mWordsPath : dest.mFstPath;
    return Utils::VersionControl::CheckModelVersion(paths, false) == Utils::VERSION_MATCH;
}

void FstRelease(FstMakerWrapper* handle) {
    AutoLock lock(&gFstMakerMutex);
    if (handle == nullptr) {
        return;
    }
    handle->mFstMaker->CloseChnG2pDict();
    handle->mFstMaker->CloseEngG2pDict();
    delete handle;
}

}  // namespace AudioEngine::Speech::Asr
