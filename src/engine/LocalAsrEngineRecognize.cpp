// One recognition: start, audio, stop and cancel.
#include <chrono>
#include <exception>

#include <json/value.h>

#include "config/ScenarioType.h"
#include "engine/EngineRegistry.h"
#include "engine/LocalAsrEngine.h"
#include "support/AsrConstant.h"
#include "support/Log.h"
#include "support/MemoryOptimizer.h"
#include "support/SchedUtils.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "LocalAsrEngine";

constexpr auto kUpdateFstWait = std::chrono::seconds(5);
constexpr int kEnrollSampleGain = 2;
constexpr int kCdcDecodeMode = 1;

bool StartRefused(uint32_t state) {
    return state < ENGINE_STATE_INITIALIZED ||
           (state & (ENGINE_STATE_STARTING | ENGINE_STATE_RECOGNIZING | ENGINE_STATE_END)) != 0;
}

}  // namespace

void LocalAsrEngine::StartRecognize(std::string json) {
    const std::lock_guard lock(mEngineMutex);
    LOGI("StartRecognize, %{public}p", static_cast<const void*>(this));
    LOGI("StartRecognize engine state %{public}d", static_cast<int>(mState.load()));
    if (mClosing || StartRefused(mState.load())) {
        LOGW("state(%{public}d) error", static_cast<int>(mState.load()));
        return;
    }
    mRecognizeCancelled = false;
    ResetUpdateFstReady();
    mStartJson = std::move(json);
    SetState(ENGINE_STATE_INITIALIZED | ENGINE_STATE_STARTING | ENGINE_STATE_RECOGNIZED,
             ENGINE_STATE_STARTING);
    OpenAudioIntake();
    auto message = std::make_shared<Message>(ASR_EVENT_START_RECOGNIZE);
    message->mUserValue = ++mLastRecognition;
    mEngineQueue->SendVitalMsg(std::move(message));
}

int LocalAsrEngine::HandleStartRecognize(const Message& message) {
    // From here on the decoder's messages carry this recognition's number.
    mActiveRecognition = message.mUserValue;
    if (mRecognizeCancelled.load()) {
        LOGI("cancel start recognize");
        FailStart();
        return ENGINE_ERROR_FAILED;
    }
    if (!EngineRegistry::Enter(this)) {
        PostEngineMessage(ASR_EVENT_ERROR, ENGINE_ERROR_TOO_MANY_ENGINES);
        FailStart();
        return ENGINE_ERROR_TOO_MANY_ENGINES;
    }
    int code = 0;
    try {
        if (!ParseRecognitionParams()) {
            LOGE("parse recognition params failed");
            code = ENGINE_ERROR_BAD_REQUEST;
        }
    } catch (const std::exception& error) {
        LOGE("parse recognition params failed, %{public}s", error.what());
        code = ENGINE_ERROR_BAD_REQUEST;
    }
    if (code == 0) {
        if (mNativeBind) {
            Utils::SchedUtils::BindFastCpus();
        }
        try {
            code = SwitchScenario();
        } catch (const std::exception& error) {
            LOGE("switch scenario, %{public}s", error.what());
            code = ENGINE_ERROR_FAILED;
        }
        if (code != 0) {
            LOGE("switch scenario failed");
            code = ENGINE_ERROR_FAILED;
        }
    }
    if (code == 0 && !mDecoder->StartDecoding()) {
        LOGE("start decoding fail");
        code = ENGINE_ERROR_START_DECODING;
    }
    if (code != 0) {
        EngineRegistry::Erase(this);
        FailStart();
    }
    return code;
}

// Leaves nothing of a failed start behind: a composite's children may already run, and the host may
// have written audio.
void LocalAsrEngine::FailStart() {
    CloseAudioIntake();
    if (mDecoder == nullptr) {
        return;
    }
    mDecoder->CancelDecoding();
    mDecoder->ReleaseDecoder();
    if (!IsLvcsr()) {
        mDecoder->UnloadResource();
        mReloadResource = true;
    }
    mDecoder->ClearBufferQueue();
}

bool LocalAsrEngine::ParseRecognitionParams() {
    Json::Value root;
    if (!Utils::StringUtil::ParseJsonStr(mStartJson, root) || !root.isObject()) {
        LOGE("ParseRecognitionParams, json string invalid ");
        return false;
    }
    if (!root[kKeyScenarioType].isInt()) {
        LOGE("ParseRecognitionParams, scenario type is null");
        return false;
    }
    mScenario = root[kKeyScenarioType].asInt();
    LOGI("start scene:%{public}d", mScenario);
    if (root[kKeyAutoQuit].isBool()) {
        mAutoQuit = root[kKeyAutoQuit].asBool();
    }
    mSupportLongVoice = false;
    if (mScenario == SCENARIO_LVCSR_LONG_VOICE && root[kKeySupportLongVoice].isBool()) {
        mSupportLongVoice = root[kKeySupportLongVoice].asBool();
        LOGI("set SupportLongVoice flag: %{public}d", mSupportLongVoice);
        mAutoQuit = mAutoQuit && !mSupportLongVoice;
    }
    if (root[kKeyHalfModel].isBool()) {
        mHalfModel = root[kKeyHalfModel].asBool();
        LOGI("set half flag: %{public}d", mHalfModel);
    }
    if (root[kKeyLanguageType].isInt()) {
        mLanguageType = root[kKeyLanguageType].asInt();
        const auto lock = mEngineParams->LockForWriting();
        mEngineParams->mLanguageType = mLanguageType;
    }
    if (!IsLvcsr()) {
        if (!mEngineParams->LoadParams(mScenario, mResPath, mUserDefined)) {
            LOGE("load engine params error");
            return false;
        }
        if (mDecoder != nullptr) {
            mDecoder->UpdateWordConfThres();
        }
    }
    ParseUnconfPhoneNum(root);
    SetUserParams();
    ParseNativeBind(root);
    return true;
}

void LocalAsrEngine::SetUserParams() {
    const auto lock = mEngineParams->LockForWriting();
    LocalAsrEngineParams& params = *mEngineParams;
    if (mVadFrontWaitMs != -1) {
        params.vad_front_wait_time_ms_ = mVadFrontWaitMs;
    }
    if (mVadEndWaitMs != -1) {
        params.vad_end_wait_time_ms_ = mVadEndWaitMs;
        params.vad_end_wait_time_ms_vui = mVadEndWaitMs;
    }
    if (mTimeoutMs != -1) {
        params.timeout_thres_ms_ = mTimeoutMs;
    }
    if (mSupportLongVoice) {
        params.support_long_voice = true;
    }
    if (IsLvcsr()) {
        params.new_words_wait_time_ms_ =
            mUseVuiEndWait ? params.vad_end_wait_time_ms_vui : params.vad_end_wait_time_ms_;
        LOGI("user vadEndThreshold to NewWordsWaitTime:%{public}d", params.new_words_wait_time_ms_);
    }
}

DecExtFunction LocalAsrEngine::MakeDecExtFunction() {
    DecExtFunction ext;
    if (IsCdcScenario(mScenario)) {
        ext.mFlags[DecExtFunction::kFullReset] = true;
        ext.mDecodeMode = kCdcDecodeMode;
    } else if (mScenario == SCENARIO_KWS_ENROLL) {
        ext.mExtParam = kEnrollSampleGain;
    } else {
        LOGI("no ext func for scene %{public}d", mScenario);
        mUseVuiEndWait = false;
    }
    return ext;
}

int LocalAsrEngine::SwitchScenario() {
    if (mDecoder == nullptr) {
        LOGE("switch scenario failed, decoder is null");
        return ENGINE_ERROR_FAILED;
    }
    mDecoder->SetDecExtFunction(MakeDecExtFunction());
    if (!mDecoder->SetPostProcessor(mScenario)) {
        LOGE("set post processor fail");
        return ENGINE_ERROR_FAILED;
    }
    if (LoadDecoderResource() != 0) {
        LOGE("Load decoder resource failed");
        return ENGINE_ERROR_BAD_REQUEST;
    }
    if (!mDecoder->InitDecoder(mEngineParams)) {
        LOGE("init decoder fail");
        return ENGINE_ERROR_DECODER_INIT;
    }
    mDecoder->SetAutoQuit(mAutoQuit);
    return 0;
}

DecoderResourceConfigs LocalAsrEngine::MakeResourceConfigs(bool halfModel) const {
    DecoderResourceConfigs configs;
    configs.mScenario = mScenario;
    configs.mHalfFlag = halfModel;
    configs.SetResourcePaths(mAcMdlPath, mResPath, mOnlineLexiconResPath, mDataPath);
    return configs;
}

int LocalAsrEngine::LoadDecoderResource() {
    if (mReloadResource) {
        if (!mDecoder->LoadResource(MakeResourceConfigs(mHalfModel), mEngineParams)) {
            LOGE("load res failed");
            return ENGINE_ERROR_RESOURCE;
        }
        if (!mDecoder->LoadDecodableInfo()) {
            LOGE("load decodable info failed");
            return ENGINE_ERROR_RESOURCE;
        }
        mReloadResource = false;
    }
    if (IsLvcsr()) {
        UpdateFstRes(false);
        PostUpdateFstReady();
    }
    return 0;
}

void LocalAsrEngine::WriteAudio(unsigned char* data, int length, int offset, int count) {
    const std::shared_lock intake(mIntakeMutex);
    if (!mIntakeOpen || mDecoder == nullptr || !HasState(ENGINE_STATE_STARTING | ENGINE_STATE_RECOGNIZING)) {
        LOGW("state(%{public}d) error", static_cast<int>(mState.load()));
        return;
    }
    mDecoder->WriteAudio(data, length, offset, count);
}

std::shared_ptr<unsigned char> LocalAsrEngine::GetCloudReportData(unsigned decoderId, int channel,
                                                                  int& length) {
    const std::shared_lock intake(mIntakeMutex);
    return mDecoder != nullptr ? mDecoder->GetCloudReportData(decoderId, channel, length) : nullptr;
}

void LocalAsrEngine::OpenAudioIntake() {
    const std::unique_lock intake(mIntakeMutex);
    mIntakeOpen = true;
}

// Returns once no write is in flight, so that the pool can be cleared.
void LocalAsrEngine::CloseAudioIntake() {
    const std::unique_lock intake(mIntakeMutex);
    mIntakeOpen = false;
}

// Inside a callback the engine thread cannot finish the start that is queued behind it: it is either this
// thread, or one that holds its events until this callback returns. So the start is withdrawn instead: it
// will send no event.
void LocalAsrEngine::WaitForStart(std::unique_lock<std::mutex>& lock) {
    if (!HasState(ENGINE_STATE_STARTING)) {
        return;
    }
    LOGI("starting recoginzer now, wait");
    if (InCallback()) {
        mWithdrawnRecognition = mLastRecognition;
        SetState(ENGINE_STATE_STARTING, ENGINE_STATE_RECOGNIZED);
        CloseAudioIntake();
        if (mDecoder != nullptr) {
            mDecoder->ClearBufferQueue();
        }
        ResetUpdateFstReady();
        NotifyStartEnded();
        mEngineChanged.notify_all();
        return;
    }
    mEngineChanged.wait(lock, [this] { return !HasState(ENGINE_STATE_STARTING); });
}

void LocalAsrEngine::StopRecognize() {
    std::unique_lock lock(mEngineMutex);
    LOGI("StopRecognize, %{public}p", static_cast<const void*>(this));
    if (mClosing) {
        LOGW("engine is closing");
        return;
    }
    WaitForStart(lock);
    HandleStopRecognize(false);
}

void LocalAsrEngine::CancelRecognize() {
    std::unique_lock lock(mEngineMutex);
    LOGI("CancelRecognize, %{public}p", static_cast<const void*>(this));
    if (mClosing) {
        LOGW("engine is closing");
        return;
    }
    WaitForStart(lock);
    mRecognizeCancelled = true;
    mCancelledRecognition = mActiveRecognition.load();
    HandleStopRecognize(true);
}

void LocalAsrEngine::HandleStopRecognize(bool cancel) {
    if (!HasState(ENGINE_STATE_RECOGNIZING)) {
        return;
    }
    EndRecognition(cancel);
    SetState(ENGINE_STATE_RECOGNIZING | ENGINE_STATE_RECOGNIZED, ENGINE_STATE_RECOGNIZED);
    ResetUpdateFstReady();
}

// The stop and cancel handlers. The state is the caller's.
void LocalAsrEngine::EndRecognition(bool cancel) {
    EngineRegistry::Erase(this);
    CloseAudioIntake();
    if (mDecoder == nullptr) {
        return;
    }
    if (cancel) {
        mDecoder->CancelDecoding();
    } else {
        mDecoder->StopDecoding();
    }
    mDecoder->ReleaseDecoder();
    if (!IsLvcsr()) {
        mDecoder->UnloadResource();
        mReloadResource = true;
    }
    mDecoder->ClearBufferQueue();
    Utils::MemoryOptimizer::ForcePurgeThreadCache();
}

void LocalAsrEngine::UnloadModel() {
    const std::lock_guard lock(mEngineMutex);
    if (!mClosing && IsLvcsr() && mDecoder != nullptr) {
        mDecoder->UnloadResource();
        mReloadResource = true;
    }
}

void LocalAsrEngine::PostUpdateFstReady() {
    const std::lock_guard lock(mUpdateFstReadyMutex);
    mUpdateFstReady = true;
    mUpdateFstReadyChanged.notify_all();
}

void LocalAsrEngine::ResetUpdateFstReady() {
    const std::lock_guard lock(mUpdateFstReadyMutex);
    mUpdateFstReady = false;
}

// Called after the starting bit is cleared, so that a waiting update sees the start end.
void LocalAsrEngine::NotifyStartEnded() {
    const std::lock_guard lock(mUpdateFstReadyMutex);
    mUpdateFstReadyChanged.notify_all();
}

// Only the large-vocabulary load posts the ready flag; every other start releases the wait by ending.
bool LocalAsrEngine::WaitUpdateFstReady() {
    std::unique_lock lock(mUpdateFstReadyMutex);
    return mUpdateFstReadyChanged.wait_for(
        lock, kUpdateFstWait, [this] { return mUpdateFstReady || !HasState(ENGINE_STATE_STARTING); });
}

}  // namespace AudioEngine::Speech::Asr
