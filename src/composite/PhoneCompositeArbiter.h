#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include <json/value.h>

namespace AudioEngine::Speech::Asr {

// The roles of the phone composite's children. A child keeps its role as its channel, and writes it
// as "channel" into its results.
enum DecoderChannelType : int {
    DECODER_CHANNEL_NORMAL = 0,
    DECODER_CHANNEL_E2E = 1,
    DECODER_CHANNEL_BOUNDARY = 2,
};

// What the phone composite hands to the engine's listener: an AsrEventType and its arguments.
struct MsgInfo {
    int32_t mType = 0;
    int32_t mArg1 = 0;
    int32_t mArg2 = 0;
    std::string mText;
};

// Makes the one result of a recognition out of the results of the phone composite's children, by the
// decoder mode:
//
//     0 normal              the normal child's first result is final
//     1 couple              the normal and the end-to-end child's results, merged
//     2 boundary-to-normal  the boundary child's result goes out as a boundary result and the mode
//                           becomes 0; a normal result before it ends the recognition "unconfident"
//     3 boundary-to-couple  the same, into mode 1
//
// A recognition is settled once: later results are dropped until ResetCount().
//
// The settings may be changed from any thread. HandleResult() runs on the composite's thread; the
// resets come before the children run, on the engine's.
class PhoneCompositeArbiter {
public:
    enum Mode : int { kNormal = 0, kCouple = 1, kBoundaryToNormal = 2, kBoundaryToCouple = 3 };

    void SetDecoderMode(int mode) { mDecoderMode = mode; }
    int DecoderMode() const { return mDecoderMode; }
    void SetKws1WakeupType(int type) { mKws1WakeupType = type; }
    void SetSupportUnconfWord(bool on) { mSupportUnconfWord = on; }
    void SetResScenario(int scenario) { mResScenario = scenario; }

    // Forgets the children's results and the flags drawn from them.
    void ResetInfo();

    // A new recognition: nothing settled, nothing counted.
    void ResetCount();

    // A child's result JSON. True when `info` is to go to the engine: a final result (ASR_EVENT_RESULT)
    // or a boundary result (ASR_EVENT_BOUNDARY_RESULT). False drops the result, or keeps it for the
    // merge. Throws Json::LogicError for a "channel" that is not a number, or a text that is not an
    // object, before anything has changed.
    bool HandleResult(const std::string& text, MsgInfo& info);

private:
    // The results of the normal and the end-to-end child.
    struct ChannelInfo {
        int32_t mState = kNotReported;
        Json::Value mResult;
    };
    static constexpr int32_t kNotReported = 0;
    static constexpr int32_t kWakeup = 1;
    static constexpr int32_t kOther = 2;

    bool HandleNormalModeResult(int channel, MsgInfo& info);
    bool HandleCoupleModeResult(int channel, MsgInfo& info, Json::Value& result);
    bool HandleBoundryToNormalResult(int channel, MsgInfo& info, const Json::Value& result);
    bool HandleBoundryToCoupleResult(int channel, MsgInfo& info, const Json::Value& result);
    bool HandleBoundaryResult(int channel, MsgInfo& info, const Json::Value& result, int nextMode);
    bool HandleResultForCouple(MsgInfo& info) const;
    void TdnnWakeupExtraResult(Json::Value& result);
    void E2EWakeupExtraResult(MsgInfo& info, Json::Value& result);
    bool Settle(MsgInfo& info);
    bool SettleUnconfident(int channel, MsgInfo& info);

    std::atomic<int> mDecoderMode{kNormal};
    std::atomic<int> mKws1WakeupType{0};
    std::atomic<bool> mSupportUnconfWord{false};
    std::atomic<int> mResScenario{401};

    bool mIsFinished = false;
    int32_t mResultCnt = 0;
    std::array<ChannelInfo, 2> mChannelInfo;
    bool mBoundaryNotWakeup = false;
    bool mE2EWakeupFirst = false;
};

}  // namespace AudioEngine::Speech::Asr
