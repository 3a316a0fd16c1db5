#include "kws/VadDecoder.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstring>
#include <numeric>

#include <json/value.h>

#include "decoder/PostProcessor.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kThreadName[] = "VadThread";

constexpr uint32_t kBufferBytes = 640;  // 20 ms of one channel
constexpr unsigned kChannels = 1;

// A chunk is the last 80 samples of the previous buffer and the first 240 of this one.
constexpr size_t kCarriedBytes = 160;
constexpr size_t kBlockBytes = 320;  // 10 ms, what the front end takes at a time

constexpr uint32_t kSkippedBytes = 19840;    // the first 600 ms are never decoded
constexpr uint32_t kFirstMarkBytes = 25600;  // the first-stage marks begin here
constexpr uint32_t kMarkPeriodBytes = 3200;  // and come every 100 ms
constexpr uint32_t kEnoughBytes = 64000;     // 2 s
constexpr size_t kMaxResults = 13;

constexpr int kMarkOnlyOne = 3;   // the mark byte must be 1
constexpr int kMarkAnyValue = 4;  // any mark byte but 0

}  // namespace

VadDecoder::VadDecoder() : ThreadedDecoder(kLogTag, 0, 0, kChannels, kBufferBytes) {}

VadDecoder::~VadDecoder() {
    InternalRelease();
}

bool VadDecoder::InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) {
    if (IsDecodeThreadRunning()) {  // what follows belongs to the thread until it ends
        CancelDecoding();
    }
    mInited = false;
    mRecognized = false;
    mTotalBytes = 0;
    mChunkPrimed = false;
    mKws1Flags.clear();
    mVadScores.clear();
    mResultCnt = 0;
    if (params == nullptr) {
        LOGE("init params null");
        return false;
    }
    // A final score divides by the final round count.
    if (params->mFinalRoundCnt < 1) {
        LOGE("final round count %{public}d is invalid", static_cast<int>(params->mFinalRoundCnt));
        return false;
    }
    mVadScoreThres = params->mVadScoreThres;
    mFirstRoundCnt = params->mFirstRoundCnt < 0 ? 0 : static_cast<size_t>(params->mFirstRoundCnt);
    mFinalRoundCnt = static_cast<size_t>(params->mFinalRoundCnt);
    if (!ThreadedDecoder::InitDecoder(params)) {
        LOGE("init asr decoder failed");
        return false;
    }
    mChunkData.assign(kBufferBytes, 0);

    mVoiceFeature = MakeUniqueNoThrow<VoiceFeature>();
    if (!mVoiceFeature) {
        LOGE("create fbank feature failed");
    } else if (!mVoiceFeature->Init(kChannels)) {
        LOGE("init fbank feature failed");
    } else if (mVadComputer = MakeUniqueNoThrow<VadComputer>();
               !mVadComputer || !mVadComputer->Init(mResourceConfigs.mResFolder, kChannels)) {
        LOGE("init vad infer failed");
    } else {
        mInited = true;
        LOGI("init success, vad thres:%{public}f, first:%{public}zu, final:%{public}zu", mVadScoreThres,
             mFirstRoundCnt, mFinalRoundCnt);
        return true;
    }
    LOGE("Create mfcc processor fail");
    InternalRelease();
    return false;
}

void VadDecoder::SetDecExtFunction(const DecExtFunction& ext) {
    mDecodeMode = ext.mDecodeMode;
}

bool VadDecoder::LoadResource(const DecoderResourceConfigs& configs,
                              const std::shared_ptr<LocalAsrEngineParams>& /*params*/) {
    mResourceConfigs = configs;
    return true;
}

void VadDecoder::SetLoadResource(const std::shared_ptr<DecoderResource>& /*resource*/,
                                 const DecoderResourceConfigs& configs) {
    mResourceConfigs = configs;
}

bool VadDecoder::StartDecoding() {
    if (!mInited) {
        LOGW("VadDecoder is not inited");
        return false;
    }
    LOGI("start Vad decoding");
    return StartDecodeThread();
}

void VadDecoder::ReleaseDecoder() {
    InternalRelease();
}

void VadDecoder::SetKws1WakeupType(int type) {
    if (type != kMarkOnlyOne && type != kMarkAnyValue) {
        LOGE("kws1 wakeup type invalid, type:%{public}d", type);
        return;
    }
    mKws1WakeupType = type;
    LOGI("kws1 wakeup type:%{public}d", type);
}

void VadDecoder::InternalRelease() {
    ReleaseRecognition();
    mInited = false;  // what the thread would use is gone
    mResultCnt = 0;
    mKws1Flags.clear();
    mVadScores.clear();
    if (mVoiceFeature) {
        mVoiceFeature->Uninit();
        mVoiceFeature.reset();
    }
    if (mVadComputer) {
        mVadComputer->Uninit();
        mVadComputer.reset();
    }
    mChunkData = {};
}

void VadDecoder::DecodeThreadMain() {
    prctl(PR_SET_NAME, kThreadName);
    LOGI("start Vad decode thread");
    const AccelerationHint hint(*mListener);
    QuitRules rules;
    rules.mayEndItself = mAutoQuit;
    while (true) {
        rules.earlyStop = mRecognized;
        const BufferLease buffer = NextSampleBuffer(rules);
        if (!buffer) {
            break;
        }
        mTotalBytes += buffer->mLength;
        if (!IsDirectContinue()) {
            GetKws1DetectResult(*buffer);
            if (!Decode(*buffer)) {
                LOGE("decode failed");
            }
        }
    }
    FinalDecodeProcess();
}

// After a wake-up the audio is only counted, up to 2 s in all.
bool VadDecoder::IsDirectContinue() {
    if (mTotalBytes < kSkippedBytes) {
        return true;
    }
    if (!mRecognized) {
        return false;
    }
    if (mTotalBytes >= kEnoughBytes) {
        mToStop = true;
        LOGI("data enough, to stop");
    }
    return true;
}

void VadDecoder::GetKws1DetectResult(const Utils::SampleBuffer& buffer) {
    if (mTotalBytes < kFirstMarkBytes || mTotalBytes % kMarkPeriodBytes != 0 ||
        buffer.mLength < sizeof(int16_t)) {
        return;
    }
    int16_t lastSample = 0;
    std::memcpy(&lastSample, buffer.mData.get() + buffer.mLength - sizeof(lastSample), sizeof(lastSample));
    const auto mark = static_cast<uint8_t>(static_cast<uint16_t>(lastSample) & 0xFFU);
    mKws1Flags.push_back(mKws1WakeupType == kMarkOnlyOne ? mark == 1 : mark != 0);
}

bool VadDecoder::Decode(const Utils::SampleBuffer& buffer) {
    if (!buffer.mData || mChunkData.size() != kBufferBytes || !mVoiceFeature || !mVadComputer) {
        LOGE("invalid buffer");
        return false;
    }
    if (buffer.mLength != mBufferSize) {
        LOGE("invalid samplebuffer size %{public}u", buffer.mLength);
        return false;
    }
    // Only the first channel's block, which leads the buffer, is analysed.
    const unsigned char* block = buffer.mData.get();
    unsigned char* chunk = mChunkData.data();
    if (!mChunkPrimed) {
        std::memcpy(chunk, block + kBufferBytes - kCarriedBytes, kCarriedBytes);
        mChunkPrimed = true;
    } else {
        std::memcpy(chunk + kCarriedBytes, block, kBufferBytes - kCarriedBytes);
    }
    CalcVad();
    std::memcpy(chunk, block + kBufferBytes - kCarriedBytes, kCarriedBytes);
    if (mTotalBytes >= kEnoughBytes && !mRecognized && mResultCnt < kMaxResults) {
        std::fill(chunk + kCarriedBytes, chunk + kBufferBytes, 0);
        CalcVad();
    }
    return true;
}

void VadDecoder::CalcVad() {
    std::vector<std::vector<float>> frames;
    for (size_t at = 0; at < kBufferBytes; at += kBlockBytes) {
        const std::vector<std::vector<unsigned char>> pcm{{&mChunkData[at], &mChunkData[at] + kBlockBytes}};
        frames.clear();
        const FeatureResult result = mVoiceFeature->Compute(pcm, frames);
        if (result == FEATURE_FAILED) {
            LOGE("get voice feature error");
            return;
        }
        if (result == FEATURE_READY) {
            CalcVadProcess(frames);
        }
    }
}

void VadDecoder::CalcVadProcess(const std::vector<std::vector<float>>& frames) {
    float score = 0;
    if (!mVadComputer->CalcChunkVad(frames, score)) {
        return;
    }
    const bool marked = mResultCnt < mKws1Flags.size() && mKws1Flags[mResultCnt];
    mVadScores.push_back(marked ? score : 0);
    const float finalScore = FinalScoreInLastTimes();
    LOGI("vad result, cnt:%{public}ld, score:%{public}f, kws1:%{public}u, finalScore:%{public}f",
         static_cast<long>(mResultCnt), score, static_cast<unsigned>(marked), finalScore);
    if (finalScore >= mVadScoreThres) {
        mRecognized = true;
        LOGI("vad recognize success");
    }
    if (++mResultCnt == kMaxResults) {
        mToStop = true;
        LOGI("vad result count full, to stop");
    }
}

// With the defaults: the mean of the first three scores, then the mean of the best three of the last four.
float VadDecoder::FinalScoreInLastTimes() const {
    const size_t count = mVadScores.size();
    const auto divisor = static_cast<float>(mFinalRoundCnt);
    if (count < mFinalRoundCnt) {
        return 0;
    }
    if (count == mFinalRoundCnt) {
        return std::accumulate(mVadScores.begin(), mVadScores.end(), 0.0F) / divisor;
    }
    if (mFirstRoundCnt == 0 || mFirstRoundCnt > count) {
        return -FLT_MAX / divisor;  // never a wake-up
    }
    const auto latest = mVadScores.end() - static_cast<std::ptrdiff_t>(mFirstRoundCnt);
    const float sum = std::accumulate(latest, mVadScores.end(), 0.0F);
    return (sum - *std::min_element(latest, mVadScores.end())) / divisor;
}

void VadDecoder::FinalDecodeProcess() {
    CallbackResult(mRecognized);
    LOGI("%{public}s", mRecognized ? "notify vad recognize success" : "notify vad recognize fail");
    if (mToCancel || mToStop) {
        LOGI("decoder finish mToCancel:%{public}u, mToStop:%{public}u",
             static_cast<unsigned>(mToCancel.load()), static_cast<unsigned>(mToStop.load()));
    }
}

// Sent after a cancel too; the engine drops it then.
void VadDecoder::CallbackResult(bool recognized) {
    Json::Value result;
    result["pinyin"] = recognized ? "kewakewa" : "";
    result["result_type"] = recognized ? "wakeup" : "unconfident";
    if (recognized) {
        result["word"] = "柯瓦柯瓦";
    }
    Notify(ASR_EVENT_RESULT, result.toStyledString());
}

}  // namespace AudioEngine::Speech::Asr
