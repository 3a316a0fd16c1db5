/*
 * Turns multi-channel audio buffers into JSON wake-up events on a decode thread. For every 10 ms
 * frame, HandleSampleBuffer passes all channels together through features, voice activity, speech
 * recognition and intent detection, and CallbackResult reports the intents found. The stages are
 * members without a lock of their own, so they may be built or released only while the thread is
 * not running. SetLoadResource has to come before InitDecoder, which reads the model folder from
 * it, and StartDecoding refuses to run before InitDecoder has succeeded.
 */
#include "semantic/SemanticCmdDecoder.h"

#include <sys/prctl.h>

#include <cstring>

#include <json/value.h>

#include "semantic/Asr.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kThreadName[] = "SemanticThread";
constexpr uint32_t kFrameBytes = 320;  // 10 ms of one channel, what the front end takes at a time

}  // namespace

SemanticCmdDecoder::SemanticCmdDecoder(unsigned decoderId, int channel, int channelCnt, uint32_t channelBytes)
    : ThreadedDecoder(kLogTag, decoderId, channel, channelCnt, channelBytes) {}

SemanticCmdDecoder::~SemanticCmdDecoder() {
    InternalRelease();
}

bool SemanticCmdDecoder::InitDecoder(std::shared_ptr<LocalAsrEngineParams> /*params*/) {
    LOGI("InitDecoder");
    // A repeated call changes nothing, even after SetLoadResource has named another folder; the
    // decoder must be released first for that to take effect.
    if (mIsInited) {
        return true;
    }
    if (IsDecodeThreadRunning()) {  // the stages belong to the thread until it ends
        CancelDecoding();
    }
    InitParams();
    const std::string& folder = mResourceConfigs.mResFolder;
    // A negative count would turn into a huge unsigned one, -1 into 4294967295.
    const auto channels = static_cast<unsigned>(mChannelCnt > 0 ? mChannelCnt : 0);
    const char* failure = nullptr;
    // Each condition builds a stage and tests it, so the chain stops at the first failure and
    // later stages are not created. The dictionary leads because the intent and recognition stages
    // are both given it.
    if (mDictionary = SemanticDictionary::Load(folder); !mDictionary) {
        failure = "Init SemanticDictionary failed";
    } else if (mVoiceFeature = MakeUniqueNoThrow<VoiceFeature>();
               !mVoiceFeature || !mVoiceFeature->Init(channels)) {
        failure = "Init fbank processor fail";
    } else if (mSemanticVad = MakeUniqueNoThrow<SemanticVad>();
               !mSemanticVad || !mSemanticVad->Init(folder, channels)) {
        failure = "Init Vad Infer failed";
    } else if (mSemanticNlu = MakeUniqueNoThrow<SemanticNlu>();
               !mSemanticNlu || !mSemanticNlu->Init(folder, mDictionary)) {
        failure = "Init Nlu Infer failed";
    } else if (mAsr = MakeUniqueNoThrow<Asr>(); !mAsr || !mAsr->Init(folder, channels, mDictionary)) {
        failure = "Init Asr Infer failed";
    }
    if (failure != nullptr) {
        LOGE("%{public}s", failure);
        // Takes down whatever stages were built before the failing one, so that a new attempt
        // starts from nothing.
        InternalRelease();
        return false;
    }
    // Besides holding the current frame, the length of this list is the channel count that
    // HandleSampleBuffer and CallbackResult go by.
    mFramePcm.assign(channels, std::vector<unsigned char>(kFrameBytes));
    mIsInited = true;
    return true;
}

void SemanticCmdDecoder::SetDecExtFunction(const DecExtFunction& /*ext*/) {
    LOGI("SetDecExtFunction");
}

void SemanticCmdDecoder::SetLoadResource(const std::shared_ptr<DecoderResource>& /*resource*/,
                                         const DecoderResourceConfigs& configs) {
    LOGI("SetLoadResource");
    // Only stored here; the folder is read when InitDecoder builds the stages.
    mResourceConfigs = configs;
}

bool SemanticCmdDecoder::StartDecoding() {
    LOGI("start Semantic decoding");
    if (!mIsInited) {
        LOGW("SemanticCmdDecoder is not inited");
        return false;
    }
    if (IsDecodeThreadRunning()) {
        LOGW("semantic is runing, wait to cancel");
    }
    if (!StartDecodeThread()) {
        LOGE("semantic thread create failed");
        return false;
    }
    LOGI("semantic thread create success");
    return true;
}

void SemanticCmdDecoder::StopDecoding() {
    LOGI("StopDecoding");
    // Ends the thread but leaves the stages and mIsInited alone, so StartDecoding can follow
    // without another InitDecoder. CancelDecoding differs just in the flag it hands over.
    if (JoinDecodeThread(mToStop)) {
        LOGI("stop mDecoderThread join success");
    }
}

void SemanticCmdDecoder::CancelDecoding() {
    LOGI("CancelDecoding");
    if (JoinDecodeThread(mToCancel)) {
        LOGI("cancel mDecoderThread join success");
    }
}

void SemanticCmdDecoder::ReleaseDecoder() {
    LOGI("ReleaseDecoder");
    // The join must precede the release: the thread uses the stages without testing them for null.
    if (JoinDecodeThread(mToStop)) {
        LOGI("release mDecoderThread join success");
    }
    InternalRelease();
}

// Tests every stage before closing it, since it also runs from the destructor and after an
// InitDecoder that got only part of the way. It does not wait for the thread; callers see to that.
void SemanticCmdDecoder::InternalRelease() {
    LOGI("InternalRelease");
    ReleaseRecognition();
    if (mVoiceFeature) {
        mVoiceFeature->Uninit();
        mVoiceFeature.reset();
    }
    if (mSemanticVad) {
        mSemanticVad->Uninit();
        mSemanticVad.reset();
    }
    if (mAsr) {
        mAsr->Uninit();
        mAsr.reset();
    }
    if (mSemanticNlu) {
        mSemanticNlu->Uninit();
        mSemanticNlu.reset();
    }
    mDictionary.reset();
    mIsInited = false;
}

// Decodes until a stop or a cancel; the end of the input does not end it.
void SemanticCmdDecoder::DecodeThreadMain() {
    prctl(PR_SET_NAME, kThreadName);
    LOGI("start Semantic decode thread");
    QuitRules rules;
    rules.endsWithInput = false;
    // The lease is declared in the loop condition, so it ends with each pass, before the next
    // buffer is asked for.
    while (const BufferLease buffer = NextSampleBuffer(rules)) {
        // A failed buffer is logged and dropped; decoding goes on with the next one.
        if (!HandleSampleBuffer(*buffer)) {
            LOGE("HandleSampleBuffer fail");
        }
    }
    LOGI("exit Semantic decode thread");
}

// A buffer holds 20 ms of each channel, channel after channel: the 10 ms frame i of channel j is at byte
// j x 640 + i x 320.
bool SemanticCmdDecoder::HandleSampleBuffer(const Utils::SampleBuffer& buffer) {
    if (!buffer.mData) {
        LOGE("invalid samplebuffer");
        return false;
    }
    if (buffer.mLength != mBufferSize) {
        LOGE("invalid samplebuffer size %{public}u", static_cast<unsigned>(buffer.mLength));
        return false;
    }
    const uint32_t frameBytes = static_cast<uint32_t>(mFramePcm.size()) * kFrameBytes;
    if (frameBytes == 0) {
        LOGE("invalid mChannelCnt");
        return false;
    }
    const uint32_t channelBytes = GetChannelBufferSize();
    // The length matched mBufferSize above, but the copies below step by channel; this makes sure
    // the last channel ends inside the buffer. The product is formed in 64 bits so it cannot wrap.
    if (uint64_t{channelBytes} * mFramePcm.size() > buffer.mLength) {
        LOGE("invalid samplebuffer size %{public}u", static_cast<unsigned>(buffer.mLength));
        return false;
    }
    // With 640 bytes for each channel this gives 2 frames; a remainder shorter than a frame would
    // be left out.
    const uint32_t frames = channelBytes / kFrameBytes;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        // Collects the same 10 ms from every channel before computing, so the channels advance in
        // step. Frame 1 of channel 1 is read from byte 640 + 320 = 960.
        for (size_t channel = 0; channel < mFramePcm.size(); ++channel) {
            std::memcpy(mFramePcm[channel].data(),
                        buffer.mData.get() + channel * channelBytes + frame * kFrameBytes, kFrameBytes);
        }
        mFeatures.clear();
        const FeatureResult computed = mVoiceFeature->Compute(mFramePcm, mFeatures);
        // No features are ready yet, which is no error: the frame has been taken in, and the later
        // stages simply wait.
        if (computed == FEATURE_WARMING_UP) {
            continue;
        }
        // Any other outcome gives up the rest of the buffer, including frames not yet looked at.
        if (computed != FEATURE_READY) {
            return false;
        }
        // The order is fixed by the data: recognition needs the voice activity result for the same
        // features, and intent detection needs the labels.
        const SemanticVad::Result vad = mSemanticVad->Infer(mFeatures);
        const Asr::Labels labels = mAsr->Infer(mFeatures, vad);
        CallbackResult(mSemanticNlu->Infer(labels));
    }
    return true;
}

// The position in `intents` is the channel number, so entries without an intent are passed over,
// not removed. Two channels with an intent in the same frame give two events.
void SemanticCmdDecoder::CallbackResult(const std::vector<uint32_t>& intents) const {
    for (size_t index = 0; index < intents.size(); ++index) {
        if (intents[index] == SemanticDictionary::kNoIntent) {
            continue;
        }
        const std::string word =
            mDictionary ? mDictionary->TransferIntentToChinese(intents[index]) : std::string();
        // An intent without a word, or a dictionary that is gone, produces no event.
        if (word.empty()) {
            continue;
        }
        const double score = mSemanticNlu->GetScore();
        const double energy = mSemanticNlu->GetEnergy();
        Json::Value result;
        Json::Value& infos = result["ResultInfo"];
        infos = Json::Value(Json::arrayValue);
        // Every event lists all channels, with values only for the one that spoke: for 4 channels
        // and an intent at index 1, entry 1 carries word, score and energy, while entries 0, 2 and
        // 3 have zeros and an empty word.
        for (size_t channel = 0; channel < mFramePcm.size(); ++channel) {
            Json::Value info;
            const bool reported = channel == index;
            info["ChannelNum"] = static_cast<Json::UInt>(channel);
            info["Energy"] = reported ? energy : 0.0;
            info["Score"] = reported ? score : 0.0;
            info["Word"] = reported ? word : std::string();
            infos.append(info);
        }
        result["channel"] = static_cast<Json::UInt>(index);
        result["energy"] = energy;
        result["report_type"] = "multi_channel_report";
        result["result_type"] = "wakeup";
        result["score"] = score;
        result["word"] = word;
        Notify(ASR_EVENT_RESULT, result.toStyledString());
    }
}

}  // namespace AudioEngine::Speech::Asr
