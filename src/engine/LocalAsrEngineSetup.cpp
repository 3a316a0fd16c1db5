// Set-up and query requests. Each key is applied on its own; a failure is logged and the rest go on.
#include <exception>
#include <functional>

#include <json/value.h>

#include "engine/LocalAsrEngine.h"
#include "support/AsrConstant.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/VersionControl.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "LocalAsrEngine";

constexpr int kMinVadWaitMs = 500;
constexpr int kMaxVadWaitMs = 10000;
constexpr int kMaxTimeoutMs = 20000;
constexpr int kMaxLongVoiceTimeoutMs = 18000000;
constexpr Json::ArrayIndex kScoreJudgeParamCount = 6;

bool Has(const Json::Value& root, const char* key, bool (Json::Value::*isType)() const) {
    return root.isMember(key) && (root[key].*isType)();
}

// "score_judge_params", in order.
constexpr float ScoreJudgeParams::*kScoreJudgeTargets[kScoreJudgeParamCount] = {
    &ScoreJudgeParams::tgt_words_word_conf_thres_,
    &ScoreJudgeParams::tgt_words_vowel_phone_conf_thres_,
    &ScoreJudgeParams::tgt_words_consonant_phone_conf_thres_,
    &ScoreJudgeParams::tgt_words_final_word_conf_thres_,
    &ScoreJudgeParams::tgt_words_final_vowel_phone_conf_thres_,
    &ScoreJudgeParams::tgt_words_final_consonant_phone_conf_thres_,
};

// Applies one set-up key. A value that the key's reader cannot take is logged and skips only that key.
void ApplyKey(const char* key, const std::function<void()>& apply) {
    try {
        apply();
    } catch (const std::exception& error) {
        LOGE("ParseSetupParams, %{public}s skipped, %{public}s", key, error.what());
    }
}

bool IsNumberArray(const Json::Value& value, Json::ArrayIndex size) {
    if (!value.isArray() || value.size() != size) {
        return false;
    }
    for (const Json::Value& element : value) {
        if (!element.isNumeric()) {
            return false;
        }
    }
    return true;
}

}  // namespace

void LocalAsrEngine::SetParameter(std::string json) {
    const std::lock_guard lock(mEngineMutex);
    if (mClosing) {
        LOGW("engine is closing");
        return;
    }
    ParseSetupParams(json);
}

bool LocalAsrEngine::ParseSetupParams(const std::string& json) {
    Json::Value root;
    if (!Utils::StringUtil::ParseJsonStr(json, root) || !root.isObject()) {
        LOGW("ParseSetupParams, use default params");
        return true;
    }
    ApplySetupKeys(root);
    return true;
}

// The keys in the order in which they are applied. Each one is read on its own: a value that cannot be
// read is logged and skips only its own key.
void LocalAsrEngine::ApplySetupKeys(const Json::Value& root) {
    const std::shared_ptr<AsrDecoder>& decoder = mDecoder;
    const std::shared_ptr<LocalAsrEngineParams>& params = mEngineParams;
    const char* const function = __func__;

    ApplyKey(kKeyVadFrontWaitMs, [&] {
        if (Has(root, kKeyVadFrontWaitMs, &Json::Value::isInt)) {
            const int value = root[kKeyVadFrontWaitMs].asInt();
            if (value >= kMinVadWaitMs && value <= kMaxVadWaitMs) {
                mVadFrontWaitMs = value;
                LOGI_FROM(function, "vad_front %{public}d", value);
            } else {
                LOGI_FROM(function, "vad_front %{public}d is out of range, use default", value);
            }
        }
    });
    ApplyKey(kKeyVadEndWaitMs, [&] {
        if (Has(root, kKeyVadEndWaitMs, &Json::Value::isInt)) {
            const int value = root[kKeyVadEndWaitMs].asInt();
            if (value >= kMinVadWaitMs && value <= kMaxVadWaitMs) {
                mVadEndWaitMs = value;
                LOGI_FROM(function, "vad_end %{public}d", value);
            } else {
                LOGI_FROM(function, "vad_end %{public}d is out of range, use default", value);
            }
        }
    });
    ApplyKey(kKeyAutoQuit, [&] {
        if (Has(root, kKeyAutoQuit, &Json::Value::isBool)) {
            mAutoQuit = root[kKeyAutoQuit].asBool();
        }
        if (Has(root, kKeySupportLongVoice, &Json::Value::isBool)) {
            mSupportLongVoice = root[kKeySupportLongVoice].asBool();
            LOGI_FROM(function, "set SupportLongVoice flag: %{public}d", mSupportLongVoice);
            mAutoQuit = mAutoQuit && !mSupportLongVoice;
        }
        if (decoder != nullptr) {
            decoder->SetAutoQuit(mAutoQuit);
        }
    });
    ApplyKey(kKeyTimeoutThresholdMs, [&] {
        if (Has(root, kKeyTimeoutThresholdMs, &Json::Value::isInt)) {
            const int value = root[kKeyTimeoutThresholdMs].asInt();
            const int limit = mSupportLongVoice ? kMaxLongVoiceTimeoutMs : kMaxTimeoutMs;
            if (value > limit) {
                mTimeoutMs = limit;
                LOGI_FROM(function, "timeout %{public}d is not allowed,use default", value);
            } else if (value > 0) {
                mTimeoutMs = value;
                LOGI_FROM(function, "timeout %{public}d", value);
            }
        }
    });
    ApplyKey(kKeyEnableDbNorm, [&] {
        if (Has(root, kKeyEnableDbNorm, &Json::Value::isInt)) {
            const auto max = static_cast<uint16_t>(root[kKeyEnableDbNorm].asInt());
            LOGI_FROM(function, "dbnorm max %{public}d", static_cast<int>(max));
            if (decoder != nullptr) {
                decoder->EnableDBNorm(max);
            }
        }
    });
    ApplyKey(kKeyReloadLexicon, [&] {
        if (root.isMember(kKeyReloadLexicon)) {
            LOGI_FROM(function, "reload lexicon");
            if (decoder != nullptr) {
                decoder->SetReloadFstRes();
            }
        }
    });
    ApplyKey(kKeyScoreJudgeParams, [&] {
        if (!root.isMember(kKeyScoreJudgeParams) ||
            !IsNumberArray(root[kKeyScoreJudgeParams], kScoreJudgeParamCount)) {
            return;
        }
        if (params == nullptr) {
            LOGE_FROM(function, "engine params is null");
            return;
        }
        const Json::Value& values = root[kKeyScoreJudgeParams];
        {
            const auto lock = params->LockForWriting();
            for (Json::ArrayIndex i = 0; i < kScoreJudgeParamCount; ++i) {
                params->mJudgeParams.*kScoreJudgeTargets[i] = values[i].asFloat();
            }
            params->mJudgeParams.mDynamicWordConfThres = values[0].asFloat();
        }
        if (decoder != nullptr) {
            decoder->UpdateWordConfThres();
        }
    });
    ApplyKey(kKeySkipFrame, [&] {
        if (Has(root, kKeySkipFrame, &Json::Value::isBool)) {
            const bool skip = root[kKeySkipFrame].asBool();
            if (decoder != nullptr) {
                decoder->SetSkipFrame(skip);
            }
            LOGI_FROM(function, "set skip frame:%{public}d", skip);
        }
    });
    ApplyKey(kKeyUpdateRunParams, [&] {
        if (!Has(root, kKeyUpdateRunParams, &Json::Value::isObject)) {
            LOGI_FROM(function, "no kws2 run param");
            return;
        }
        if (params == nullptr) {
            LOGE_FROM(function, "engine params is null");
            return;
        }
        const Json::Value& run = root[kKeyUpdateRunParams];
        const int index =
            Has(run, kKeySetParamsIndex, &Json::Value::isInt) ? run[kKeySetParamsIndex].asInt() : -1;
        if (!params->UpdateParams(mScenario, index, mResPath, mUserDefined)) {
            LOGW_FROM(function, "pasrse kws2 run param fail");
        }
        if (decoder != nullptr) {
            decoder->UpdateWordConfThres();
            decoder->UpdateResourceScenario(mScenario, index);
        }
    });
    ApplyKey(kKeyUnconfPhoneNum, [&] { ParseUnconfPhoneNum(root); });
    ApplyKey(kKeyDecoderMode, [&] {
        if (decoder != nullptr && Has(root, kKeyDecoderMode, &Json::Value::isInt)) {
            decoder->SetDecoderMode(root[kKeyDecoderMode].asInt());
        }
    });
    ApplyKey(kKeyEnableWriteE2E, [&] {
        if (decoder != nullptr && Has(root, kKeyEnableWriteE2E, &Json::Value::isBool)) {
            decoder->SetEnableWriteE2E(root[kKeyEnableWriteE2E].asBool());
        }
    });
    ApplyKey(kKeyLowThresReportEnabled, [&] {
        // Both keys must be there; a value of the wrong type takes its default.
        if (decoder == nullptr || !root.isMember(kKeyLowThresReportEnabled) ||
            !root.isMember(kKeyLowThresReportChannel)) {
            return;
        }
        const Json::Value& enabledValue = root[kKeyLowThresReportEnabled];
        const Json::Value& channelValue = root[kKeyLowThresReportChannel];
        const bool enabled = enabledValue.isBool() && enabledValue.asBool();
        const int channel = channelValue.isInt() ? channelValue.asInt() : 0;
        decoder->SetLowThresReportFlag(channel, enabled);
        LOGI_FROM(function, "set low thres report, %{public}s, %{public}d", enabled ? "true" : "false",
                  channel);
    });
    ApplyKey(kKeyTdnnReportDelta, [&] {
        if (params != nullptr && Has(root, kKeyTdnnReportDelta, &Json::Value::isArray)) {
            params->LoadReportDelta(root[kKeyTdnnReportDelta]);
        }
    });
    ApplyKey(kKeyE2EReportDelta, [&] {
        if (params != nullptr && Has(root, kKeyE2EReportDelta, &Json::Value::isNumeric)) {
            const auto lock = params->LockForWriting();
            params->mE2EConfParams.mReportDelta = root[kKeyE2EReportDelta].asDouble();
        }
    });
    ApplyKey(kKeyCloudSwitch, [&] {
        if (params != nullptr && Has(root, kKeyCloudSwitch, &Json::Value::isBool)) {
            const auto lock = params->LockForWriting();
            params->mReportJudgeParams.mCloudSwitch = root[kKeyCloudSwitch].asBool();
        }
    });
    ApplyKey(kKeyWakeupType, [&] {
        if (decoder != nullptr && Has(root, kKeyWakeupType, &Json::Value::isInt)) {
            decoder->SetKws1WakeupType(root[kKeyWakeupType].asInt());
        }
    });
    ApplyKey(kKeyUnconfidentWord, [&] {
        if (decoder != nullptr && Has(root, kKeyUnconfidentWord, &Json::Value::isBool)) {
            decoder->SetSupportUnconfWord(root[kKeyUnconfidentWord].asBool());
        }
    });
    ApplyKey(kKeyShortWordsParams, [&] {
        if (params != nullptr && Has(root, kKeyShortWordsParams, &Json::Value::isBool)) {
            const auto lock = params->LockForWriting();
            StreamConformerConfig& conformer = params->mStreamConformerConfig;
            conformer.mShortWordsEnable = root[kKeyShortWordsParams].asBool();
            LOGI_FROM(function, "parse short words params, %{public}d, %{public}d",
                      conformer.mShortWordsEnable,
                      conformer.mShortWordsWakeupConfig.mShortWordsParams.enable);
        }
    });
}

void LocalAsrEngine::ParseUnconfPhoneNum(const Json::Value& root) {
    if (mEngineParams == nullptr || !Has(root, kKeyUnconfPhoneNum, &Json::Value::isInt)) {
        return;
    }
    const auto lock = mEngineParams->LockForWriting();
    ScoreJudgeParams& judge = mEngineParams->mJudgeParams;
    judge.tgt_words_unconf_phone_num_thres_ = root[kKeyUnconfPhoneNum].asInt();
    if (Has(root, kKeyUnconfPhoneNumRelative, &Json::Value::isInt)) {
        judge.tgt_words_unconf_phone_num_relative_thres_ = root[kKeyUnconfPhoneNumRelative].asInt();
    }
}

void LocalAsrEngine::ParseNativeBind(const Json::Value& root) {
    if (Has(root, kKeyNativeBind, &Json::Value::isBool)) {
        mNativeBind = root[kKeyNativeBind].asBool();
        if (mDecoder != nullptr) {
            mDecoder->SetNativeBind(mNativeBind);
        }
    }
}

std::string LocalAsrEngine::GetParameter(std::string json) {
    const std::lock_guard lock(mEngineMutex);
    Json::Value root;
    if (!Utils::StringUtil::ParseJsonStr(json, root) || !root.isObject()) {
        LOGW("GetParameter, use default params");
        return {};
    }
    if (!Has(root, kKeyAcousticsModel, &Json::Value::isString)) {
        LOGE("mdlPath is null");
        return {};
    }
    std::string version;
    if (!Utils::VersionControl::GetModelVersion(root[kKeyAcousticsModel].asString(), version)) {
        LOGE("get mdlVer fail");
        return {};
    }
    return version;
}

}  // namespace AudioEngine::Speech::Asr
