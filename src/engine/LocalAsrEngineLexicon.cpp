// Lexicon updates: the asynchronous one on the graph thread and the synchronous ones on the host's.
#include <exception>

#include <fst/vector-fst.h>
#include <json/value.h>

#include "config/ScenarioType.h"
#include "engine/LocalAsrEngine.h"
#include "support/AsrConstant.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "LocalAsrEngine";

// The scenes whose graphs UpdateLexicon rebuilds.
constexpr int kUpdateScenes[] = {2, 5, 301, 302, 303, 309};

}  // namespace

bool LocalAsrEngine::LexiconCallAllowed() const {
    const uint32_t state = mState.load();
    if (mClosing || state < ENGINE_STATE_INITIALIZED ||
        (state & (ENGINE_STATE_LEXICON_UPDATING | ENGINE_STATE_END)) != 0) {
        LOGW("state(%{public}u) error", state);
        return false;
    }
    return true;
}

std::shared_ptr<Lexicon> LocalAsrEngine::CurrentLexicon() const {
    const std::lock_guard lock(mLexiconMutex);
    return mLexicon;
}

void LocalAsrEngine::SetLexicon(std::shared_ptr<Lexicon> lexicon) {
    const std::lock_guard lock(mLexiconMutex);
    mLexicon = std::move(lexicon);
}

void LocalAsrEngine::UpdateLexicon(std::string json) {
    const std::lock_guard lock(mEngineMutex);
    if (!LexiconCallAllowed()) {
        return;
    }
    bool accepted = false;
    try {
        accepted = ParseUpdateLexiconScene(json);
    } catch (const std::exception& error) {
        LOGE("ParseUpdateLexiconScene, %{public}s", error.what());
    }
    if (!accepted) {
        LOGE("parse init params fail");
        PostEngineMessage(ASR_EVENT_ERROR, ENGINE_ERROR_BAD_REQUEST);
        return;
    }
    // The graph thread works from this copy, without the engine mutex.
    auto info = MakeSharedNoThrow<LexiconInfo>();
    auto update = MakeSharedNoThrow<Message>(ASR_EVENT_UPDATE_LEXICON);
    auto load = MakeSharedNoThrow<Message>(ASR_EVENT_LOAD_UPDATED_FST);
    if (info == nullptr || update == nullptr || load == nullptr) {
        PostEngineMessage(ASR_EVENT_ERROR, ENGINE_ERROR_NO_MEMORY);
        return;
    }
    info->mScene = mUpdateScene;
    info->mLexiconPath = mOnlineLexiconResPath;
    info->mResourcePath = mResPath;
    info->mRequestJson = mUpdateLexiconJson;
    {
        const auto params = mEngineParams->LockForReading();
        info->mLongHotwordsThres = mEngineParams->long_hotwords_thres_;
        info->mSupportLongVoiceFlag = mEngineParams->support_long_voice;
    }
    update->mData1 = std::move(info);
    SetState(ENGINE_STATE_INITIALIZED | ENGINE_STATE_LEXICON_UPDATING | ENGINE_STATE_LEXICON_UPDATED,
             ENGINE_STATE_LEXICON_UPDATING);
    mFstQueue->SendVitalMsg(std::move(update));
    mFstQueue->SendVitalMsg(std::move(load));
}

bool LocalAsrEngine::ParseUpdateLexiconScene(const std::string& json) {
    Json::Value root;
    if (!Utils::StringUtil::ParseJsonStr(json, root) || !root.isObject()) {
        LOGE("ParseUpdateLexiconScene, json string invalid ");
        return false;
    }
    if (!root[kKeyScenarioType].isInt()) {
        LOGE("ParseUpdateLexiconScene, scenario type is null");
        return false;
    }
    mUpdateScene = root[kKeyScenarioType].asInt();
    LOGI("update scene:%{public}d", mUpdateScene);
    if (!CheckSceneForLexicon()) {
        return false;
    }
    mUpdateLexiconJson = json;
    return true;
}

bool LocalAsrEngine::CheckSceneForLexicon() const {
    for (const int scene : kUpdateScenes) {
        if (scene == mUpdateScene) {
            return true;
        }
    }
    LOGE("not support online Lexcion secenario: %{public}d", mUpdateScene);
    return false;
}

void LocalAsrEngine::ProcessUpdateLexiconMsg(const Message& message) {
    int code = ENGINE_ERROR_FAILED;
    const auto info = std::static_pointer_cast<LexiconInfo>(message.mData1);
    const auto lexicon = CurrentLexicon();
    if (HasState(ENGINE_STATE_STARTING) && !WaitUpdateFstReady()) {
        LOGE("wait start load updatedfst timeout");
    } else if (info != nullptr && lexicon != nullptr) {
        code = lexicon->Update(*info);
    }
    PostEngineMessage(ASR_EVENT_LEXICON_UPDATED, code);
}

void LocalAsrEngine::UpdateFstRes(bool fromFstThread) {
    LOGI("load updated resource enter");
    const std::lock_guard lock(mUpdateFstMutex);
    const auto lexicon = CurrentLexicon();
    if (lexicon == nullptr) {
        LOGI("lexicon builder is null");
        return;
    }
    fst::StdVectorFst* first = nullptr;
    fst::StdVectorFst* second = nullptr;
    lexicon->GetUpdatedFst(first, second);
    if (first != nullptr && second != nullptr) {
        ClearFstRes();
        try {
            mUpdatedFsts.emplace_back(first, second);
        } catch (const std::length_error&) {
            LOGE("update fst resource length error");
            delete first;
            delete second;
        }
    } else {
        delete first;
        delete second;
    }
    // Without graphs there is nothing to hand over, and the graph folder must stay as it is.
    if (mDecoder == nullptr || mUpdatedFsts.empty() ||
        (fromFstThread && HasState(ENGINE_STATE_STARTING | ENGINE_STATE_RECOGNIZING))) {
        return;
    }
    if (mDecoder->LoadUpdateRes(mReplaceFstPackage, mUpdatedFsts)) {
        mOnlineLexiconResPath = mDataPath + mReplaceFstPackage;
        LOGI("load updated resource succ");
    }
}

void LocalAsrEngine::ClearFstRes() {
    for (auto& [first, second] : mUpdatedFsts) {
        delete static_cast<fst::StdVectorFst*>(first);
        delete static_cast<fst::StdVectorFst*>(second);
    }
    mUpdatedFsts.clear();
}

void LocalAsrEngine::CancelUpdateLexicon() {
    const std::lock_guard lock(mEngineMutex);
    LOGI("CancelUpdateLexicon, %{public}p", static_cast<const void*>(this));
    if (!HasState(ENGINE_STATE_LEXICON_UPDATING)) {
        return;
    }
    if (mLexicon != nullptr) {
        mLexicon->Cancel();
    }
    mLexiconCancelled = true;
    SetState(ENGINE_STATE_LEXICON_UPDATING | ENGINE_STATE_LEXICON_UPDATED, ENGINE_STATE_LEXICON_UPDATED);
}

void LocalAsrEngine::CancelUpdateLexiconSync() {
    LOGI("CancelUpdateLexiconSync, %{public}p", static_cast<const void*>(this));
    if (const auto lexicon = CurrentLexicon(); lexicon != nullptr) {
        lexicon->Cancel();
    }
}

bool LocalAsrEngine::UpdateLexiconSync(LexiconInfo& info) {
    const std::lock_guard lock(mEngineMutex);
    if (!LexiconCallAllowed() || mLexicon == nullptr) {
        return false;
    }
    {
        const auto params = mEngineParams->LockForReading();
        info.mWakeupWordWeight = mEngineParams->mStreamConformerConfig.mCtcWfstDecodeParams.wakeupWordWeight;
    }
    try {
        return mLexicon->Update(info) == 0;
    } catch (const std::exception& error) {
        LOGE("update lexicon, %{public}s", error.what());
        return false;
    }
}

int LocalAsrEngine::CheckPhraseValid(LexiconInfo& info) {
    const std::lock_guard lock(mEngineMutex);
    if (!LexiconCallAllowed() || mLexicon == nullptr) {
        return -1;
    }
    try {
        return mLexicon->CheckPhrase(info);
    } catch (const std::exception& error) {
        LOGE("check phrase, %{public}s", error.what());
        return -1;
    }
}

}  // namespace AudioEngine::Speech::Asr
