/*
 * Takes the children's results one at a time and decides whether the engine gets one now, later or
 * not at all. The decoder mode picks the handler; a boundary result rewrites that mode, so the
 * next result is judged by different rules. In couple mode the two children's results are altered
 * where the settings call for it, recorded, and merged from the records. A settled recognition
 * refuses further results. Both resets are needed for a new one: the count reset reopens it, and
 * the info reset frees the records, without which couple mode would turn the new results away.
 */
#include "composite/PhoneCompositeArbiter.h"

#include "config/AsrEventType.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "PhoneDecoderComposite";

constexpr char kDefaultWakeupWord[] = "柯瓦柯瓦";
constexpr int kDrivingScenario = 402;
constexpr int kOfficeScenario = 403;
constexpr int kWakeupTypeUnconfident = 2;  // the first stage asks that end-to-end wake-ups count as none

bool IsWakeup(const Json::Value& result) {
    return result["result_type"] == "wakeup";
}

}  // namespace

void PhoneCompositeArbiter::ResetInfo() {
    mChannelInfo = {};
    mBoundaryNotWakeup = false;
    mE2EWakeupFirst = false;
}

void PhoneCompositeArbiter::ResetCount() {
    mIsFinished = false;
    mResultCnt = 0;
}

bool PhoneCompositeArbiter::HandleResult(const std::string& text, MsgInfo& info) {
    if (mIsFinished) {
        LOGI("already finished, mDecoderMode:%{public}d, resultCnt:%{public}d", mDecoderMode.load(),
             mResultCnt);
        return false;
    }
    Json::Value result;
    if (!Utils::StringUtil::ParseJsonStr(text, result)) {
        LOGI("parse result failed");
        return false;
    }
    const int channel = result.get("channel", DECODER_CHANNEL_NORMAL).asInt();
    info = MsgInfo{0, 0, 0, result.toStyledString()};
    // The mode is read once, for another thread may change it between the switch and the log.
    const int mode = mDecoderMode;
    switch (mode) {
        case kNormal:
            return HandleNormalModeResult(channel, info);
        case kCouple:
            return HandleCoupleModeResult(channel, info, result);
        case kBoundaryToNormal:
            return HandleBoundryToNormalResult(channel, info, result);
        case kBoundaryToCouple:
            return HandleBoundryToCoupleResult(channel, info, result);
        default:
            LOGE("invalid decoder mode:%{public}d", mode);
            return false;
    }
}

bool PhoneCompositeArbiter::Settle(MsgInfo& info) {
    info.mType = ASR_EVENT_RESULT;
    mIsFinished = true;
    return true;
}

bool PhoneCompositeArbiter::SettleUnconfident(int channel, MsgInfo& info) {
    Json::Value root;
    root["channel"] = channel;
    root["result_type"] = "unconfident";
    info.mText = root.toStyledString();
    return Settle(info);
}

bool PhoneCompositeArbiter::HandleNormalModeResult(int channel, MsgInfo& info) {
    if (channel != DECODER_CHANNEL_NORMAL) {
        LOGI("HandleNormalModeResult, invalid channel:%{public}d", channel);
        return false;
    }
    return Settle(info);
}

bool PhoneCompositeArbiter::HandleCoupleModeResult(int channel, MsgInfo& info, Json::Value& result) {
    // Checked before the index below: mChannelInfo has two slots, so channel 2 would run past it.
    if (channel != DECODER_CHANNEL_NORMAL && channel != DECODER_CHANNEL_E2E) {
        LOGI("HandleCoupleModeResult, invalid channel:%{public}d", channel);
        return false;
    }
    ChannelInfo& record = mChannelInfo[static_cast<size_t>(channel)];
    // A second result from the same child is not counted; otherwise one child alone could bring
    // the count to 2.
    if (record.mState != kNotReported) {
        LOGW("HandleCoupleModeResult, channel:%{public}d already report", channel);
        return false;
    }
    // Raised before the two calls below, since E2EWakeupExtraResult() takes a count under 2 to
    // mean that this result is the first.
    ++mResultCnt;
    if (channel == DECODER_CHANNEL_NORMAL) {
        TdnnWakeupExtraResult(result);
    } else {
        E2EWakeupExtraResult(info, result);
    }
    // Read after those calls, which can turn a wake-up into "unconfident".
    const bool wakeup = IsWakeup(result);
    record.mState = wakeup ? kWakeup : kOther;
    record.mResult = result;
    LOGI("couple result:%{public}s, resultCnt:%{public}d, channel:%{public}d, wakeup type:%{public}d",
         wakeup ? "success" : "fail", mResultCnt, channel, mKws1WakeupType.load());
    // A result that is no wake-up waits for the other child's.
    if ((wakeup || mResultCnt >= 2) && HandleResultForCouple(info)) {
        return Settle(info);
    }
    return false;
}

// A normal wake-up on another phrase than the default one, after an end-to-end wake-up, is doubtful.
void PhoneCompositeArbiter::TdnnWakeupExtraResult(Json::Value& result) {
    if (!mSupportUnconfWord || !mE2EWakeupFirst) {
        return;
    }
    const Json::Value& read = result;  // reads add no members
    if (IsWakeup(result) && read["word"] != kDefaultWakeupWord) {
        result["result_type"] = "unconfident";
        ChannelInfo& e2e = mChannelInfo[DECODER_CHANNEL_E2E];
        // The recorded wake-up is withdrawn too; left at kWakeup, it would make the merge write
        // "wakeup" over the doubtful result.
        e2e.mState = kOther;
        e2e.mResult["result_type"] = "unconfident";
    }
}

void PhoneCompositeArbiter::E2EWakeupExtraResult(MsgInfo& info, Json::Value& result) {
    if (mKws1WakeupType == kWakeupTypeUnconfident) {
        result["result_type"] = "unconfident";
        info.mText = result.toStyledString();
    }
    if (mSupportUnconfWord && IsWakeup(result) && mResultCnt < 2) {
        // From here the merge waits for the normal child, whose phrase can still cast doubt.
        mE2EWakeupFirst = true;
    }
}

bool PhoneCompositeArbiter::HandleResultForCouple(MsgInfo& info) const {
    const int scenario = mResScenario;
    if (!mBoundaryNotWakeup && scenario != kDrivingScenario && scenario != kOfficeScenario &&
        !mE2EWakeupFirst) {
        return true;  // the reporting child's result as it stands
    }
    const ChannelInfo& normal = mChannelInfo[DECODER_CHANNEL_NORMAL];
    const ChannelInfo& e2e = mChannelInfo[DECODER_CHANNEL_E2E];
    // A wake-up of the normal child is enough by itself. Without one, both results are needed: an
    // end-to-end wake-up that comes first waits here for the normal child's.
    if (normal.mState == kNotReported || (normal.mState == kOther && e2e.mState == kNotReported)) {
        return false;
    }
    // The normal result is the base. If it is no wake-up and the end-to-end one is, with score
    // 0.8, the merged text says "wakeup", channel 1, score 0.8, and takes word and pinyin from the
    // end-to-end child.
    Json::Value merged = normal.mResult;
    const Json::Value& e2eResult = e2e.mResult;
    if (e2e.mState == kWakeup) {
        merged["channel"] = DECODER_CHANNEL_E2E;
        merged["result_type"] = "wakeup";
        merged["score"] = e2eResult["score"];
        if (normal.mState == kOther) {
            merged["word"] = e2eResult["word"];
            merged["pinyin"] = e2eResult["pinyin"];
        }
    }
    // The end-to-end child may not have reported yet; its result is then null.
    if (e2eResult.isObject() && e2eResult.isMember("E2EScore")) {
        merged["E2EScore"] = e2eResult["E2EScore"];
    }
    info.mText = merged.toStyledString();
    return true;
}

bool PhoneCompositeArbiter::HandleBoundaryResult(int channel, MsgInfo& info, const Json::Value& result,
                                                 int nextMode) {
    if (channel != DECODER_CHANNEL_BOUNDARY) {
        return false;
    }
    // Kept for couple mode, where it forces the merge.
    mBoundaryNotWakeup = !IsWakeup(result);
    // mIsFinished stays false here, so the result of the child that gets the audio next can still
    // settle the recognition.
    info.mType = ASR_EVENT_BOUNDARY_RESULT;
    mDecoderMode = nextMode;  // the audio moves to the normal child
    return true;
}

bool PhoneCompositeArbiter::HandleBoundryToNormalResult(int channel, MsgInfo& info,
                                                        const Json::Value& result) {
    if (channel == DECODER_CHANNEL_E2E) {
        LOGI("HandleBoundryToNormalResult, invalid channel:%{public}d", channel);
        return false;
    }
    if (HandleBoundaryResult(channel, info, result, kNormal)) {
        return true;
    }
    LOGW("HandleBoundryToNormalResult, invalid channel:%{public}d", channel);
    return SettleUnconfident(channel, info);
}

bool PhoneCompositeArbiter::HandleBoundryToCoupleResult(int channel, MsgInfo& info,
                                                        const Json::Value& result) {
    if (HandleBoundaryResult(channel, info, result, kCouple)) {
        return true;
    }
    ++mResultCnt;
    LOGW("HandleBoundryToCoupleResult, invalid channel:%{public}d, resultCnt:%{public}d", channel,
         mResultCnt);
    // The first result ahead of the boundary's is dropped with the count at 1; the second settles
    // the recognition as "unconfident", under its own channel.
    return mResultCnt >= 2 && SettleUnconfident(channel, info);
}

}  // namespace AudioEngine::Speech::Asr
