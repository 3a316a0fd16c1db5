#include "decoder/ThreadedDecoder.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <json/value.h>

#include <murmel/EngineTypes.h>

#include "decoder/PostProcessor.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

// Without audio for this long, a decoder that may end the recognition itself does so.
constexpr std::chrono::milliseconds kAudioTimeout{5000};

}  // namespace

ThreadedDecoder::AccelerationHint::AccelerationHint(AsrDecoderListener& listener) : mListener(listener) {
    mListener.SetAcceleration(true);
}

ThreadedDecoder::AccelerationHint::~AccelerationHint() {
    mListener.SetAcceleration(false);
}

ThreadedDecoder::ThreadedDecoder(const char* logTag, unsigned decoderId, int channel, int channelCnt,
                                 uint32_t bufferSize)
    : AsrDecoder(decoderId, channel, channelCnt, bufferSize), kLogTag(logTag) {}

ThreadedDecoder::~ThreadedDecoder() {
    JoinDecodeThread(mToCancel);
    if (mDecoderThread.joinable()) {
        mDecoderThread.detach();  // destroyed from its own thread, which cannot join itself
    }
}

void ThreadedDecoder::StopDecoding() {
    if (JoinDecodeThread(mToStop)) {
        LOGI("stop mDecoderThread join %{public}d", 0);
    } else {
        LOGI("stop mDecoderThread is 0");
    }
}

void ThreadedDecoder::CancelDecoding() {
    if (JoinDecodeThread(mToCancel)) {
        LOGI("cancel mDecoderThread join %{public}d", 0);
    } else {
        LOGI("cancel mDecoderThread is 0");
    }
}

bool ThreadedDecoder::JoinDecodeThread(std::atomic<bool>& request) {
    request = true;
    if (!mDecoderThread.joinable()) {
        return false;
    }
    mIntake.SetInterrupted(true);
    if (mDecoderThread.get_id() == std::this_thread::get_id()) {
        // Asked from a notification of the thread itself: it ends when that returns, and the next
        // stop, cancel or start from another thread joins it.
        LOGW("decode thread asked to end itself");
        return false;
    }
    mDecoderThread.join();
    return true;
}

bool ThreadedDecoder::StartDecodeThread() {
    if (mDecoderThread.joinable()) {
        CancelDecoding();
    }
    mToStop = false;
    mToCancel = false;
    mEndedItself = false;
    mEndOfUtterance = false;
    mIntake.SetInterrupted(false);
    try {
        mDecoderThread = std::thread(&ThreadedDecoder::RunDecodeThread, this);
    } catch (const std::system_error& error) {
        LOGE("create decode thread failed, ret %{public}d", error.code().value());
        return false;
    }
    return true;
}

void ThreadedDecoder::RunDecodeThread() {
    try {
        DecodeThreadMain();
    } catch (const std::length_error& error) {
        LOGE("decode length error: %{public}s", error.what());
        ReportFailure();
    } catch (const Json::LogicError& error) {
        LOGE("decode json logic error: %{public}s", error.what());
        ReportFailure();
    } catch (const std::exception& error) {
        LOGE("decode thread failed: %{public}s", error.what());
        ReportFailure();
    } catch (...) {
        LOGE("decode thread failed");
        ReportFailure();
    }
    LeaveSynchronisation();
}

// With SetSyncChunk(): each stores its flag before it reads the other's (both sequentially
// consistent), so at least one of them sees the request after the end, and the exchange in
// TakeSyncChunk() lets only one of them take it.
void ThreadedDecoder::LeaveSynchronisation() {
    if (mToStop || mToCancel) {
        return;  // the owner ends the recognition; nothing waits for an answer any more
    }
    mEndedItself = true;
    if (TakeSyncChunk(kAnySyncChunk)) {
        Notify(ASR_EVENT_SYNC_CHUNK);
    }
}

bool ThreadedDecoder::SetSyncChunk(unsigned chunk, unsigned decoderType) {
    AsrDecoder::SetSyncChunk(chunk, decoderType);
    return !mEndedItself || !TakeSyncChunk(kAnySyncChunk);
}

void ThreadedDecoder::ReportFailure() {
    if (mToCancel) {
        return;
    }
    try {
        if (mListener != nullptr) {
            mListener->Notify(ASR_EVENT_ERROR, ENGINE_ERROR_FAILED, 0, "");
        }
        if (!mToStop) {
            Notify(ASR_EVENT_RECOGNITION_END);
        }
    } catch (...) {
        LOGE("failure could not be reported");
    }
}

ThreadedDecoder::BufferLease ThreadedDecoder::NextSampleBuffer(const QuitRules& rules) {
    bool timeout = false;
    const bool endsItself = rules.mayEndItself && (mEndOfUtterance || rules.earlyStop || rules.exceedMaxLen);
    if (!mToStop && !mToCancel && !endsItself) {
        AudioIntake::WaitLimits limits;
        limits.endOfInput = rules.endsWithInput;
        if (rules.mayEndItself) {
            limits.timeout = kAudioTimeout;
        }
        BufferLease buffer;
        switch (mIntake.WaitSampleBuffer(buffer, limits)) {
            case AudioIntake::WaitResult::BUFFER:
                return buffer;
            case AudioIntake::WaitResult::END_OF_INPUT:
                LOGI("buffer end");
                mEndOfUtterance = true;
                break;
            case AudioIntake::WaitResult::TIMED_OUT:
                LOGI("wait audio sample timeout");
                timeout = true;
                break;
            case AudioIntake::WaitResult::INTERRUPTED:
                break;
        }
    }
    LogQuitReasons(rules, timeout);
    return BufferLease();
}

void ThreadedDecoder::LogQuitReasons(const QuitRules& rules, bool timeout) const {
    LOGI("endOfUtterance is %{public}d", mEndOfUtterance);
    LOGI("toCancel is %{public}d", mToCancel.load());
    LOGI("toStop is %{public}d", mToStop.load());
    LOGI("timeout is %{public}d", timeout);
    LOGI("exceedMaxLen is %{public}d", rules.exceedMaxLen);
    LOGI("earlyStop is %{public}d", rules.earlyStop);
}

void ThreadedDecoder::ReleaseRecognition() {
    if (mDecoderThread.joinable()) {
        CancelDecoding();
    }
    ClearBufferQueue();
    mIntake.DisableDBNorm();
    if (mVoiceDetector != nullptr) {
        mVoiceDetector->Release();
    }
    if (mPostProcessor != nullptr) {
        mPostProcessor->ReleaseProcessor();
        mPostProcessor.reset();
    }
    mReport.Release();
}

}  // namespace AudioEngine::Speech::Asr
