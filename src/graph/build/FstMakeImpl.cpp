#include "graph/build/FstMakeImpl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include <json/json.h>

#include <murmel/EngineTypes.h>
#include <murmel/LexiconInfo.h>

#include "config/LocalAsrEngineParams.h"
#include "graph/build/ConformerFst.h"
#include "graph/build/ConformerHearing.h"
#include "graph/build/FstMaker.h"
#include "graph/dict/InsertionDictMaker.h"
#include "support/AsrConstant.h"
#include "support/AutoLock.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::AutoLock;
using Utils::FileUtil;
using Utils::StringUtil;

constexpr char kLogTag[] = "FstMakeImpl";

constexpr int kUpdateOk = 0;

// A slot this large is not a word list.
constexpr Json::ArrayIndex kMaxSlotWords = 100000;
// A wake-up model holds at most this many phones.
constexpr int kMaxPhrasePhones = 19;
constexpr size_t kMinPhraseBytes = 4;

// The conformer's files and the kept graph are named by joining their names to the lexicon folder.
bool EndsWithSlash(const std::string& folder) {
    return !folder.empty() && folder.back() == '/';
}

// Anything under the name, a dangling link too.
bool IsAnyFile(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// The length of the UTF-8 character that ends the text.
size_t LastCharacterBytes(const std::string& text) {
    size_t bytes = 1;
    while (bytes < text.size() && (static_cast<unsigned char>(text[text.size() - bytes]) & 0xC0) == 0x80) {
        ++bytes;
    }
    return bytes;
}

}  // namespace

int FstMakeImpl::Update(LexiconInfo& info) {
    std::lock_guard<std::mutex> oneAtATime(mUpdateMutex);
    LOGI("Update enter");
    ResPathInfo resPaths;
    GetResPath(info, resPaths);
    FstMakerWrapper* handle = FstCreate(info, resPaths);
    if (handle == nullptr) {
        LOGE("create fst instance fail");
        return ENGINE_ERROR_FAILED;
    }
    {
        AutoLock lock(&mMutex);
        mFstHandle = handle;
        mCancelled = false;
    }
    int result = ENGINE_ERROR_FAILED;
    try {
        result = RunUpdate(info, handle);
    } catch (const std::exception& error) {
        LOGE("update failed: %{public}s", error.what());
        result = ENGINE_ERROR_FAILED;
    } catch (...) {
        LOGE("update failed");
        result = ENGINE_ERROR_FAILED;
    }
    // The release waits for the builds of other engines: a cancel meanwhile finds nothing left to cancel,
    // instead of waiting with it.
    {
        AutoLock lock(&mMutex);
        mFstHandle = nullptr;
    }
    FstRelease(handle);
    LOGI("update exit, ret %{public}d", result);
    return result;
}

int FstMakeImpl::RunUpdate(LexiconInfo& info, FstMakerWrapper* handle) {
    FstParams params;
    GetParameter(info, params);
    FstSetParameter(handle, params);
    WordGroups groups;
    if (!PrepareWords(info, params.mConv2PinyinEnable, groups)) {
        return ENGINE_ERROR_FAILED;
    }
    if (!groups.empty()) {
        FstAddWords(handle, groups);
    }
    // An instruction graph is there for its phrases: one with none of them is no graph.
    if (info.mInstructionMode && !info.mWordList.empty() && !handle->mFstMaker->HasWords()) {
        LOGE("no phrase can be pronounced");
        return ENGINE_ERROR_FAILED;
    }
    FstPathInfo fstPaths;
    if (!GetFstPath(info, fstPaths, false)) {
        LOGE("get fst path fail");
        return ENGINE_ERROR_FAILED;
    }
    if (!EndsWithSlash(info.mLexiconPath) &&
        ConformerHearing(info, fstPaths).WakePhrase() != kDefaultWakeWord) {
        LOGE("lexicon folder does not end with /, so no conformer file is made: %{public}s",
             info.mLexiconPath.c_str());
    }
    // A refused update changes nothing and makes no folder, so it is judged before anything is made. Where a
    // dead update left a journal, the judgement waits for the build lock, which first completes it, so that
    // it reads the files that the update replaces.
    const bool judgedFirst = !FstMovesPending(FstTmpDirOf(fstPaths.mFstPath));
    if (judgedFirst && !ConformerHearing(info, fstPaths).AdmitsUpdate(handle)) {
        return ENGINE_ERROR_FAILED;
    }
    if (!GetFstPath(info, fstPaths)) {
        LOGE("get fst path fail");
        return ENGINE_ERROR_FAILED;
    }
    int result = ENGINE_ERROR_FAILED;
    bool cancelled = false;
    const auto buildAndMove = [&] {
        ConformerHearing hearing(info, fstPaths);
        const std::string& wakePhrase = hearing.WakePhrase();
        const bool conformerStep = hearing.ConformerStepRuns();
        if (!judgedFirst && !hearing.AdmitsUpdate(handle)) {
            return false;
        }
        if (conformerStep && !PutBackKeptGraph(info.mLexiconPath)) {
            return false;
        }
        fstPaths.mLeaveGraph = conformerStep && LeavesConformerGraph(hearing, fstPaths);
        const bool moved = FstMake(handle, fstPaths);
        result = moved && FstAddModelVersion(handle, fstPaths) ? kUpdateOk : ENGINE_ERROR_FAILED;
        // A cancel after the moves changes nothing.
        cancelled = !moved && IsCancelled();
        // The default phrase needs no conformer file, so it is logged as such beside any lexicon folder.
        if (!cancelled && (conformerStep || wakePhrase == kDefaultWakeWord)) {
            MakeConformerFstLogged(info, wakePhrase);
        }
        return true;
    };
    // A keyword set beside the conformer's files is one update of their folder, from the choice of the files
    // that it moves to the conformer's step, also for the builds of other engines and processes.
    if (info.mInstructionMode) {
        FstRunBuild(info.mLexiconPath + kConformerFiles[0], buildAndMove);
    } else {
        buildAndMove();
    }
    return cancelled ? ENGINE_ERROR_FAILED : result;
}

// A failure of the conformer's step, an exception too, leaves the update's result as the keyword build set
// it.
bool FstMakeImpl::MakeConformerFstLogged(const LexiconInfo& info, const std::string& wakePhrase) {
    bool made = false;
    try {
        made = MakeConformerFst(wakePhrase, info.mWakeupWordWeight, info.mResourcePath, info.mLexiconPath);
    } catch (const std::exception& error) {
        LOGE("make conformer fst failed: %{public}s", error.what());
    } catch (...) {
        LOGE("make conformer fst failed with an exception");
    }
    if (!made) {
        LOGW("make conformer fst failed");
    }
    return made;
}

// The conformer's graph carries no model trailer; a keyword graph does.
bool FstMakeImpl::LeavesConformerGraph(const ConformerHearing& hearing, const FstPathInfo& paths) {
    return hearing.SharesConformerFolder() && ConformerHearing::HoldsConformerGraph(paths.mFstPath);
}

bool FstMakeImpl::PutBackKeptGraph(const std::string& outputPath) {
    const std::string graph = outputPath + kConformerFiles[0];
    const std::string tmpDir = FstTmpDirOf(graph);
    const std::string kept = tmpDir + kKeptConformerGraph;
    // A "tmp" that is a link leads out of the folder, so nothing is done through it (and no build uses it).
    if (tmpDir.empty() || FileUtil::KindOfName(tmpDir) != Utils::PATH_DIR || !IsAnyFile(kept)) {
        return true;
    }
    const char* const function = __func__;
    // The build lock first completes a journal there, which may be the one of an earlier put-back.
    const bool done = FstRunBuild(graph, [&] {
        if (FileUtil::KindOfName(tmpDir) != Utils::PATH_DIR || !IsAnyFile(kept)) {
            return true;
        }
        if (FileUtil::KindOfName(kept) != Utils::PATH_FILE || ConformerHearing::HoldsConformerGraph(graph)) {
            std::remove(kept.c_str());
            rmdir(tmpDir.c_str());
            return true;
        }
        // The build lock has completed a journal there: one that stays is refused, and moves nothing until
        // a whole graph set sets it aside. The keyword graph in the place is no conformer's, so the update
        // goes on, and the graph stays kept for the next one.
        if (FstMovesPending(tmpDir)) {
            LOGW_FROM(function, "conformer graph stays kept beside a refused move journal");
            return true;
        }
        // A journal of the put-back that stays may still move a draft of that name.
        if (!FstMoveIntoPlace(tmpDir, {{kKeptConformerGraph, kConformerFiles[0]}}) ||
            FstMovesPending(tmpDir)) {
            return false;
        }
        LOGI_FROM(function, "conformer graph of an interrupted update put back");
        rmdir(tmpDir.c_str());
        return true;
    });
    if (!done) {
        LOGE("put back conformer graph of an interrupted update failed, so nothing is updated");
    }
    return done;
}

// mMutex is never held while the builders' lock is waited for, and the builder's flag takes no lock.
void FstMakeImpl::Cancel() {
    AutoLock lock(&mMutex);
    if (mFstHandle != nullptr && !mCancelled) {
        mCancelled = true;
        FstCancelMake(mFstHandle);
    }
}

int FstMakeImpl::CheckPhrase(LexiconInfo& info) {
    LOGI("CheckPhrase enter");
    ResPathInfo resPaths;
    GetResPath(info, resPaths);
    FstMakerWrapper* handle = FstCreate(info, resPaths);
    if (handle == nullptr) {
        LOGE("create fst instance fail");
        return -1;
    }
    std::string phrase = info.mPhrase;
    while (phrase.size() >= kMinPhraseBytes && FstGetWordPhoneNum(handle, phrase) >= kMaxPhrasePhones) {
        phrase.erase(phrase.size() - LastCharacterBytes(phrase));
    }
    info.mPhrase = phrase;
    FstRelease(handle);
    LOGI("check pharse exit");
    return 0;
}

void FstMakeImpl::GetParameter(const LexiconInfo& info, FstParams& params) {
    if (info.mInstructionMode) {
        params.mTgtWordsInsertSilence = info.mFstParamFlag;
        params.mTgtBigramAddBackoff = false;
        params.mUsrBigramAddBackoff = false;
        params.mContextWidth = info.mFstParamInt1;
        params.mCentralPosition = info.mFstParamInt2;
        return;
    }
    LocalAsrEngineParams engineParams;
    bool loaded = false;
    try {
        loaded = engineParams.LoadParams(info.mScene, info.mResourcePath, false);
    } catch (const std::exception&) {
        loaded = false;
    }
    if (!loaded) {
        LOGE("makeFst, load engine params fail, use default");
        return;
    }
    params.mTgtWordsAddBackoff = engineParams.tgt_words_add_backoff;
    params.mAuxWordsAddBackoff = engineParams.aux_words_add_backoff;
    params.mTgtWordsIsUsr = engineParams.tgt_words_is_usr;
    params.mAuxWordsIsUsr = engineParams.aux_words_is_usr;
    params.mTgtWordsInsertSilence = engineParams.tgt_words_insert_silence;
    params.mAuxWordsInsertSilence = engineParams.aux_words_insert_silence;
    params.mConv2PinyinEnable = engineParams.conv2pinyin_enable_;
    params.mTgtBigramAddBackoff = true;
    params.mUsrBigramAddBackoff = true;
}

bool FstMakeImpl::PrepareWords(const LexiconInfo& info, bool conv2Pinyin, WordGroups& groups) {
    if (info.mInstructionMode) {
        groups.push_back({SlotInfo{kEnrollSlot, false, true}, info.mWordList});
        return true;
    }
    if (info.mRequestJson.empty()) {
        return true;
    }
    Json::Value root;
    if (!StringUtil::ParseJsonStr(info.mRequestJson, root) || !root.isObject()) {
        LOGE("parse lexicon failed");
        return false;
    }
    if (!root.isMember(kKeyLexicon)) {
        return true;
    }
    const Json::Value& lexicon = root[kKeyLexicon];
    const Json::Value& attributes = root[kKeyLexiconAttr];
    if (!lexicon.isObject() || (!attributes.isNull() && !attributes.isObject())) {
        LOGE("parse lexicon failed");
        return false;
    }
    for (const std::string& name : lexicon.getMemberNames()) {
        const Json::Value& words = lexicon[name];
        if (!words.isArray() || words.size() >= kMaxSlotWords) {
            LOGE("slot %{public}s is not a word list", name.c_str());
            return false;
        }
        SlotInfo slot{name, false, conv2Pinyin};
        if (attributes.isObject() && attributes[name].isObject()) {
            const Json::Value& fuzzy = attributes[name][kKeySupportFuzzyMatching];
            slot.mSupportFuzzyMatching = fuzzy.isBool() && fuzzy.asBool();
        }
        std::vector<std::string> texts;
        for (const Json::Value& word : words) {
            if (!word.isConvertibleTo(Json::stringValue)) {
                LOGE("slot %{public}s holds a word that is not text", name.c_str());
                return false;
            }
            texts.push_back(word.asString());
        }
        groups.emplace_back(std::move(slot), std::move(texts));
    }
    return true;
}

// The conformer decoder reads its graph, its words and its contexts together, so the three are made
// in the temporary folder beside them and replaced together, or not at all.
bool FstMakeImpl::MakeConformerFst(const std::string& wakeupWord, float weight, const std::string& resPath,
                                   const std::string& outputPath) {
    if (wakeupWord == kDefaultWakeWord) {
        LOGI("default word no need update lexicon");
        return true;
    }
    const std::string graph = outputPath + kConformerFiles[0];
    const std::string tmpDir = FstTmpDirOf(graph);
    const char* const function = __func__;
    return FstRunBuild(graph, [&] {
        // The build lock has completed a journal there: one that stays is refused.
        if (tmpDir.empty() || FstMovesPending(tmpDir)) {
            LOGE_FROM(function, "conformer files cannot be replaced");
            return false;
        }
        if (!FstMakeTmpDir(tmpDir)) {
            return false;
        }
        Utils::MoveJournal::Moves moves;
        for (const char* name : kConformerFiles) {
            const std::string place = outputPath + name;
            moves.emplace_back(name, place.substr(place.rfind('/') + 1));
            std::remove((tmpDir + name).c_str());
        }
        const bool made =
            MakeConformerFiles(wakeupWord, weight, resPath, tmpDir) && FstMoveIntoPlace(tmpDir, moves);
        // Drafts that a journal still names wait there for it.
        if (!FstMovesPending(tmpDir)) {
            for (const auto& move : moves) {
                std::remove((tmpDir + move.first).c_str());
            }
        }
        rmdir(tmpDir.c_str());
        return made;
    });
}

bool FstMakeImpl::MakeConformerFiles(const std::string& wakeupWord, float weight, const std::string& resPath,
                                     const std::string& outputPath) {
    Wakeup::InsertionDictMaker insertion(wakeupWord, resPath, outputPath);
    if (!insertion.MakeDict()) {
        LOGW("generate insertion dict failed");
        return false;
    }
    Wakeup::InsertionDictMaker::Contexts contexts;
    insertion.GetWakeupWordContext(contexts);
    const auto conformer = MakeSharedNoThrow<ConformerFst>(contexts, weight, resPath, outputPath);
    if (conformer == nullptr) {
        LOGE("conformer fst is null");
        return false;
    }
    return conformer->MakeConformerFst();
}

}  // namespace AudioEngine::Speech::Asr
