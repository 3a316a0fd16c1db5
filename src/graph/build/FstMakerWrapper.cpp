#include "graph/build/FstMakerWrapper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <murmel/Crypt.h>
#include <murmel/LexiconInfo.h>

#include "graph/build/FstMaker.h"
#include "support/AutoLock.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/VersionControl.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::AutoLock;
using Utils::FileUtil;

constexpr char kLogTag[] = "FstMakerWrapper";

constexpr char kTmpFolder[] = "/tmp/";
constexpr char kMoveJournal[] = "moves";
constexpr mode_t kFolderMode = 0700;

// Builders of all engines take turns.
pthread_mutex_t gFstMakerMutex = PTHREAD_MUTEX_INITIALIZER;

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

// The moves are journalled in the temporary folder: a build that dies while it moves the files is
// finished by the next start or build.
bool MvFstFiles(const FstMakerWrapper& handle, const FstPathInfo& dest) {
    FileUtil::Moves moves = {{handle.mTmpFstPath, dest.mFstPath},
                             {handle.mTmpWordsPath, dest.mWordsPath},
                             {handle.mTmpCfgPath, dest.mCfgPath},
                             {handle.mTmpW2pPath, dest.mW2pPath}};
    if (!dest.mAddrMapPath.empty()) {
        moves.emplace_back(handle.mTmpAddrMapPath, dest.mAddrMapPath);
    }
    return FileUtil::MoveTogether(moves, handle.mTmpDir + kMoveJournal);
}

std::string TmpDirOf(const std::string& fstPath) {
    const size_t slash = fstPath.rfind('/');
    return slash == std::string::npos ? std::string() : fstPath.substr(0, slash) + kTmpFolder;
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

// Builds into "tmp" beside the destinations, stamps the files with the model's version there, and
// only then moves them into place, so that a failed build leaves the old set whole. A failed move
// leaves its journal, and the next start or build completes the new set.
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
    if (!FileUtil::CompleteMoves(tmpDir + kMoveJournal)) {
        LOGE("finish the earlier update fail");
        return false;
    }
    if (!FileUtil::FileExist(tmpDir) && mkdir(tmpDir.c_str(), kFolderMode) != 0) {
        LOGE("create tmp folder fail");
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
    // Files that a journal names wait there for their move.
    if (!made && !FileUtil::FileExist(tmpDir + kMoveJournal)) {
        RemoveTmpFiles(*handle);
    }
    if (FileUtil::FileExist(tmpDir)) {
        rmdir(tmpDir.c_str());
    }
    LOGI("make exit");
    return made;
}

bool FstCompleteMake(const std::string& fstPath) {
    const std::string tmpDir = TmpDirOf(fstPath);
    return tmpDir.empty() || FileUtil::CompleteMoves(tmpDir + kMoveJournal);
}

void FstCancelMake(FstMakerWrapper* handle) {
    if (handle == nullptr) {
        LOGE("wrapper instance is nullptr");
        return;
    }
    handle->mFstMaker->CancelMake();
}

// FstMake stamps the files before it moves them, so this only confirms that the destinations carry
// the acoustic model's trailer.
bool FstAddModelVersion(FstMakerWrapper* handle, FstPathInfo& dest) {
    AutoLock lock(&gFstMakerMutex);
    if (handle == nullptr) {
        LOGE("wrapper instance is nullptr");
        return false;
    }
    Utils::ModelPath paths;
    paths.acousticModel = handle->mFstMaker->GetAcousticModelPath();
    paths.graph = dest.mFstPath;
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
