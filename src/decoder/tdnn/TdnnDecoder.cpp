#include "decoder/tdnn/TdnnDecoder.h"

#include <algorithm>
#include <limits>
#include <new>

#include "config/LocalAsrEngineParams.h"
#include "config/ScenarioType.h"
#include "decoder/tdnn/TdnnDecoderResource.h"
#include "kaldi_ext/io/Vector.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/SchedUtils.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr int kMaxSampleGain = 10;
constexpr uint32_t kPreSpeechBlocks = 3;  // the audio before speech that opens the first chunk
constexpr int32_t kFramesKeptByReset = 200;
constexpr uint32_t kRenewalChunks = 1500;  // so that a long recognition does not grow the search's state
constexpr uint32_t kNoChunk = std::numeric_limits<uint32_t>::max();  // the "none" of a sync chunk
constexpr kaldi::BaseFloat kSampleRate = 16000;

uint32_t ToBuffers(int32_t ms, uint32_t msPerBuffer) {
    return ms > 0 ? static_cast<uint32_t>(ms) / msPerBuffer : 0;
}

}  // namespace

TdnnDecoder::TdnnDecoder(const char* logTag, unsigned decoderId, int channel, int channelCnt,
                         uint32_t bufferSize)
    : ThreadedDecoder(logTag, decoderId, channel, channelCnt, bufferSize) {
    InitTdnnParams();
}

TdnnDecoder::~TdnnDecoder() {
    InternalRelease();
}

void TdnnDecoder::InitTdnnParams() {
    mDecoderParams.reset();
    mKaldiDecoder.reset();
    mFeaturePipeline.reset();
    mInputFinished = false;
    mFramesBeforeDecoder = 0;
    mSilenceBuf.reset();
    mInited = false;
    mChunkBuf.clear();
    mChunkFill = 0;
    mDecodedChunks = 0;
    mRecvBufCnt = 0;
    mSilenceBufCnt = 0;
    mNoWordsBufCnt = 0;
    mShortVoiceCnt = 0;
    mVoiceOnset = false;
    mEarlyStop = false;
    mResultText.clear();
    ForgetPaths();
    mInfo = PostProcessInfo();
    mLowThresReport = false;
    mRestoreConfThres = false;
    mPendingScenario = kNoPendingScenario;  // it was meant for the resource of an earlier recognition
    mConfMark = 0;
    mMultimodalMark = 0;
    mConfIntervalSec = 60;
    mMultimodalIntervalSec = 60;
}

bool TdnnDecoder::InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) {
    return InitDecoder(params, true);
}

bool TdnnDecoder::InitDecoder(const std::shared_ptr<LocalAsrEngineParams>& params, bool addPitch) {
    if (IsDecodeThreadRunning()) {
        CancelDecoding();
    }
    InitTdnnParams();
    if (!AsrDecoder::InitDecoder(params)) {
        return false;
    }
    const LocalAsrEngineParams& engine = *mEngineParams;
    mSettings.chunkMs = static_cast<uint32_t>(std::max(engine.chunk_length_ms_, 0));
    mSettings.timeoutMs = static_cast<uint32_t>(std::max(engine.timeout_thres_ms_, 0));
    mSettings.sentenceLenThres = static_cast<uint32_t>(std::max(engine.sentence_len_thres_, 0));
    mSettings.reportBlockNum = static_cast<uint32_t>(std::max(engine.mReportBlockNum, 0));
    mUseCustNnet = engine.mUseCustNnet;

    if (!LoadParams(addPitch)) {
        InternalRelease();
        LOGE("load params fail");
        return false;
    }
    if (!CreateDecoder()) {
        LOGE("create kaldi decoder fail");
        InternalRelease();
        return false;
    }
    if (!CreateBuffer()) {
        LOGE("Create buffer fail");
        InternalRelease();
        return false;
    }
    if (!mPostProcessor->InitProcessor(mDecoderResource, mEngineParams)) {
        LOGE("init post processor fail");
        InternalRelease();
        return false;
    }
    mConfIntervalSec = engine.mDynamicThresIntervalSec;
    mMultimodalIntervalSec = engine.mJudgeParams.mMultimodalThres.intervalSec;
    mInited = true;
    AdjustEngineParams();
    LOGI("nnet2 init Decoder success");
    return true;
}

bool TdnnDecoder::CreateDecoder() {
    return CreateDecoder(mDecoderResource != nullptr ? mDecoderResource->Fst() : nullptr);
}

bool TdnnDecoder::CreateBuffer() {
    try {
        mChunkBuf.assign(mChunkSamples, 0.0F);
    } catch (const std::bad_alloc&) {
        LOGE("create chunk buffer fail");
        return false;
    }
    mSilenceBuf = MakeUniqueNoThrow<Utils::SilenceBuf>(kPreSpeechBlocks, mBufferSize);
    if (mSilenceBuf == nullptr || mSilenceBuf->Capacity() == 0 ||
        !mReport.Init(mSettings.reportBlockNum, mBufferSize)) {
        LOGE("create silence buffer fail");
        mChunkBuf.clear();
        return false;
    }
    const LocalAsrEngineParams& engine = *mEngineParams;
    mSettings.skipNoiseBufNum = ToBuffers(engine.skip_noise_ms_, kMsPerBuffer);
    mSettings.frontPointBufNum = ToBuffers(engine.vad_front_wait_time_ms_, kMsPerBuffer);
    mSettings.endPointBufNum = ToBuffers(engine.vad_end_wait_time_ms_, kMsPerBuffer);
    mSettings.shortVoiceBufNum = ToBuffers(engine.vad_short_voice_frame_length_ms_, kMsPerBuffer);
    LOGI("skipNoiseBufNum %{public}u, frontPointBufNum %{public}u, endPointBufNum %{public}u",
         mSettings.skipNoiseBufNum, mSettings.frontPointBufNum, mSettings.endPointBufNum);
    return true;
}

void TdnnDecoder::SetDecExtFunction(const DecExtFunction& ext) {
    mSampleGain = ext.mExtParam >= 1 && ext.mExtParam <= kMaxSampleGain ? ext.mExtParam : 1;
    mFullReset = ext.mFlags[DecExtFunction::kFullReset];
    mDecodeMode = ext.mDecodeMode;
}

void TdnnDecoder::SetLoadResource(const std::shared_ptr<DecoderResource>& resource,
                                  const DecoderResourceConfigs& configs) {
    if (resource == nullptr) {
        LOGI("set load resource, set resource null");
        mDecoderResource.reset();
    } else {
        mDecoderResource = std::dynamic_pointer_cast<KaldiDecoderResource>(resource);
        if (mDecoderResource == nullptr) {
            LOGE("set load resource failed, can not cast");
        }
    }
    mResourceConfigs = configs;
}

bool TdnnDecoder::StartDecoding() {
    if (!mInited) {
        LOGI("decoder is not inited");
        return false;
    }
    LOGI("start nnet2 decoding");
    return StartDecodeThread();
}

void TdnnDecoder::ReleaseDecoder() {
    InternalRelease();
}

void TdnnDecoder::InternalRelease() {
    ReleaseRecognition();
    if (mDecoderParams != nullptr) {
        mDecoderParams->UnloadParams();
        mDecoderParams.reset();
    }
    ForgetPaths();
    mKaldiDecoder.reset();
    mFeaturePipeline.reset();
    mChunkBuf.clear();
    mChunkFill = 0;
    mSilenceBuf.reset();
    mInited = false;
}

void TdnnDecoder::UnloadResource() {
    if (IsDecodeThreadRunning()) {
        CancelDecoding();
    }
    if (mDecoderResource != nullptr) {
        LOGI("unload resource");
        mDecoderResource->UnloadResource();
        mDecoderResource.reset();
    }
    ForgetPaths();
    mKaldiDecoder.reset();
    mFeaturePipeline.reset();
    mInited = false;
}

void TdnnDecoder::SetLowThresReportFlag(int /*channel*/, bool on) {
    mLowThresReport = on;
    LOGI("set low thres report flag, %{public}d, %{public}s", mChannel, on ? "true" : "false");
}

void TdnnDecoder::UpdateWordConfThres() {
    if (mPostProcessor == nullptr) {
        LOGE("post processor is null");
        return;
    }
    mRestoreConfThres = true;
}

void TdnnDecoder::UpdateResourceScenario(int scenario, int updateIndex) {
    if (mDecoderResource == nullptr) {
        LOGE("decoder resource is null");
        return;
    }
    mPendingScenario = uint64_t{static_cast<uint32_t>(updateIndex)} << 32U | static_cast<uint32_t>(scenario);
}

void TdnnDecoder::SetKaldiObjects(std::unique_ptr<kaldi::OnlineNnet2FeaturePipeline> pipeline,
                                  std::shared_ptr<kaldi::SingleUtteranceNnetDecoder> decoder) {
    if (mKaldiDecoder != nullptr) {
        int32_t base = 0;
        int32_t frames = 0;
        int32_t frames2 = 0;
        mKaldiDecoder->GetBaseFrame(base);
        mKaldiDecoder->NumFramesDecoded(frames, frames2);
        mFramesBeforeDecoder += int64_t{base} + frames;
    }
    mKaldiDecoder = std::move(decoder);  // before the pipeline that it reads
    mFeaturePipeline = std::move(pipeline);
    mInputFinished = false;
    ForgetPaths();
}

void TdnnDecoder::NofifyRmsChange(float measure) {
    if (mListener != nullptr && mResourceConfigs.mScenario != SCENARIO_KWS_ENROLL) {
        mListener->Notify(ASR_EVENT_RMS_CHANGE, static_cast<int>(measure), 0, "");
    }
}

void TdnnDecoder::NofifyPartialRestult(const std::string& text) {
    if (!text.empty()) {
        Notify(ASR_EVENT_PARTIAL_RESULT, text);
    }
}

void TdnnDecoder::ParseMiddleResult(const std::string& text) {
    RestartConfInterval();
    Notify(ASR_EVENT_PARTIAL_RESULT, text);
}

// ---- The decode thread ----

void TdnnDecoder::DecodeThreadMain() {
    LOGI("start nnet2 decode thread");
    AccelerationHint hint(*mListener);
    if (mNativeBind) {
        Utils::SchedUtils::BindFastCpus();
    }
    DecodeLoop();
    FinalDecodeProcess();
    LOGI("exit nnet2 decode thread");
}

void TdnnDecoder::DecodeLoop() {
    while (BufferLease buffer = NextSampleBuffer(CurrentQuitRules())) {
        ProcessBuffer(*buffer);
    }
}

ThreadedDecoder::QuitRules TdnnDecoder::CurrentQuitRules() {
    QuitRules rules;
    rules.mayEndItself = mAutoQuit && !mFullReset;
    if (rules.mayEndItself) {
        const auto lock = mEngineParams->LockForReading();
        mEarlyStop = mPostProcessor->CheckQuit();
        rules.earlyStop = mEarlyStop;
    }
    rules.exceedMaxLen =
        mResultText.size() > uint64_t{mSettings.sentenceLenThres} * 3;  // 3 bytes a character
    return rules;
}

void TdnnDecoder::ProcessBuffer(const Utils::SampleBuffer& buffer) {
    ApplyRequests();
    CheckAndReloadFstRes();
    mReport.Push(buffer);
    ++mRecvBufCnt;
    UpdateConfThres();
    UpdateMultimodalConfThres();
    if (!ProcessDetectedPoint(buffer)) {
        AnswerSyncBeforeSpeech();
        return;
    }
    if (mDecodedChunks == 0 && mChunkFill == 0 && !mEndOfUtterance) {
        WriteSilBuf2Chunk();
        Notify(ASR_EVENT_SPEECH_START);
    }
    if (mChunkFill + buffer.mLength / sizeof(int16_t) > mChunkSamples) {
        Decode();
    }
    mChunkFill += WriteSampleBuf2Chunk(buffer);
    PostDecode();
}

void TdnnDecoder::ApplyRequests() {
    const uint64_t pending = mPendingScenario.exchange(kNoPendingScenario);
    if (pending != kNoPendingScenario && mDecoderResource != nullptr) {
        mDecoderResource->SetScenario(static_cast<int32_t>(pending & UINT32_MAX),
                                      static_cast<int32_t>(pending >> 32U));
    }
    if (mRestoreConfThres.exchange(false)) {
        const auto lock = mEngineParams->LockForReading();
        mPostProcessor->UpdateConfThres();
    }
}

// The post-processor and the score matcher read the resource's tables for the ids that the search
// finds, so the graph set and the search change together or not at all. Where there is no back-up
// graph, the search starts afresh on the graph in use; where one failed to load, the search goes on.
void TdnnDecoder::CheckAndReloadFstRes() {
    if (!mReloadFstRes.exchange(false) || mDecoderResource == nullptr) {
        return;
    }
    // Only a resource of this kind has a back-up graph.
    auto* resource = dynamic_cast<TdnnDecoderResource*>(mDecoderResource.get());
    const TdnnDecoderResource::Backup backup =
        resource != nullptr ? resource->StageBackupFst() : TdnnDecoderResource::Backup::kNone;
    if (backup == TdnnDecoderResource::Backup::kFailed) {
        return;
    }
    if (backup == TdnnDecoderResource::Backup::kNone) {
        if (!CreateDecoder()) {
            LOGE("create decoder fail");
        }
        return;
    }
    if (!CreateDecoder(resource->StagedFst())) {
        resource->DropStagedFst();
        LOGE("create decoder fail, the graph and the search in use stay");
        return;
    }
    resource->CommitStagedFst();
}

void TdnnDecoder::UpdateConfThres() {
    if (mRecvBufCnt > mConfMark &&
        uint64_t{mRecvBufCnt - mConfMark} * kMsPerBuffer >= uint64_t{mConfIntervalSec} * 1000) {
        const auto lock = mEngineParams->LockForReading();
        mPostProcessor->UpdateConfThres();
        mConfMark = mRecvBufCnt;
    }
}

void TdnnDecoder::UpdateMultimodalConfThres() {
    if (mRecvBufCnt > mMultimodalMark &&
        uint64_t{mRecvBufCnt - mMultimodalMark} * kMsPerBuffer >= uint64_t{mMultimodalIntervalSec} * 1000) {
        const auto lock = mEngineParams->LockForReading();
        mPostProcessor->UpdateMultimodalConfThres();
        mMultimodalMark = mRecvBufCnt;
    }
}

TdnnDecoder::Point TdnnDecoder::DetectPoint(const Utils::SampleBuffer& buffer) {
    float measure = 0;
    const bool voice = mVoiceDetector->Detect(&buffer, measure);
    NofifyRmsChange(measure);
    mSilenceBufCnt = voice ? 0 : mSilenceBufCnt + 1;
    if (mVoiceOnset) {
        ++mShortVoiceCnt;
    }
    if (voice) {
        if (mRecvBufCnt <= mSettings.skipNoiseBufNum) {
            return Point::NO_SPEECH_YET;  // the first buffers count as noise
        }
        if (!mVoiceOnset) {
            mVoiceOnset = true;
            ++mShortVoiceCnt;
        }
        return Point::SPEECH;
    }
    if (mDecodedChunks == 0 && mChunkFill == 0) {
        return mSilenceBufCnt >= mSettings.frontPointBufNum ? Point::END_POINT : Point::NO_SPEECH_YET;
    }
    if (mSilenceBufCnt < mSettings.endPointBufNum) {
        return Point::SPEECH;
    }
    if (mShortVoiceCnt > mSettings.endPointBufNum + mSettings.shortVoiceBufNum) {
        return Point::END_POINT;
    }
    // Too short to be speech: forget the onset, and go on feeding.
    mVoiceOnset = false;
    mShortVoiceCnt = 0;
    return Point::SPEECH;
}

TdnnDecoder::Point TdnnDecoder::EnhenceDetectPoint(const Utils::SampleBuffer& buffer) {
    const Point point = DetectPoint(buffer);
    bool wordsDetected = false;
    {
        const auto lock = mEngineParams->LockForReading();
        wordsDetected = mPostProcessor->IsWordsDetected();
    }
    mNoWordsBufCnt = wordsDetected ? 0 : mNoWordsBufCnt + 1;
    if (mNoWordsBufCnt >= mSettings.frontPointBufNum) {
        LOGI("stop by long silence before speech %{public}u", mNoWordsBufCnt);
        return Point::END_POINT;
    }
    if (point != Point::END_POINT) {
        return point;
    }
    if (wordsDetected) {
        LOGI("stop by long silence after speech");
        return Point::END_POINT;
    }
    if (mDecodedChunks == 0 && mChunkFill == 0) {
        LOGI("stop by long silence before speech");
        return Point::END_POINT;
    }
    return Point::SPEECH;  // silence after speech in which no words were found goes on
}

bool TdnnDecoder::ProcessDetectedPoint(const Utils::SampleBuffer& buffer) {
    switch (EnhenceDetectPoint(buffer)) {
        case Point::NO_SPEECH_YET:
            if (mRecvBufCnt > mSettings.skipNoiseBufNum) {
                mSilenceBuf->PushBuf(&buffer);
            }
            return false;
        case Point::END_POINT:
            mEndOfUtterance = true;  // this buffer still goes into the chunk
            return true;
        case Point::SPEECH:
            return true;
    }
    return true;
}

void TdnnDecoder::WriteSilBuf2Chunk() {
    mChunkFill += mSilenceBuf->WriteChunkBuf(mChunkBuf.data(), mChunkSamples);
    mSilenceBuf->Clear();
}

uint32_t TdnnDecoder::WriteSampleBuf2Chunk(const Utils::SampleBuffer& buffer) {
    if (buffer.mLength < sizeof(int16_t)) {
        LOGW("%{public}s", "copy to chunk fail");
        return 0;
    }
    const auto* samples = reinterpret_cast<const int16_t*>(buffer.mData.get());
    const uint32_t count = std::min<uint32_t>(buffer.mLength / sizeof(int16_t), mChunkSamples - mChunkFill);
    float* out = mChunkBuf.data() + mChunkFill;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t gained = int32_t{samples[i]} * mSampleGain;
        out[i] = static_cast<float>(std::clamp<int32_t>(gained, INT16_MIN, INT16_MAX));
    }
    return count;
}

void TdnnDecoder::Decode() {
    BindCore(true);
    DecodeOneChunk(mChunkFill, false, false);
    std::string text;
    if (GetBestResult(false, text)) {
        ParseMiddleResult(text);
    }
    ParseReportInfo(text);
    bool reset = false;
    {
        const auto lock = mEngineParams->LockForReading();
        reset = mPostProcessor->CheckReset();
    }
    if (reset) {
        ResetDecoder();
    }
    mDecodedChunks = mDecodedChunks + 1 == kNoChunk ? 0 : mDecodedChunks + 1;
    if (mDecodedChunks % kRenewalChunks == 0) {
        RenewDecoder();
    }
    BindCore(false);
}

void TdnnDecoder::DecodeOneChunk(uint32_t samples, bool final, bool inputFinished) {
    if (final) {
        // The frames that waited for later audio are decoded before the search ends.
        if (!mInputFinished) {
            mFeaturePipeline->InputFinished();
            mInputFinished = true;
            mKaldiDecoder->AdvanceDecoding();
        }
        if (GetFramesDecoded()) {
            mKaldiDecoder->FinalizeDecoding();
        }
    } else if (!mInputFinished) {
        mFeaturePipeline->AcceptWaveform(kSampleRate, kaldi::SubVector<float>(mChunkBuf.data(), samples));
        if (inputFinished) {
            mFeaturePipeline->InputFinished();
            mInputFinished = true;
        }
        mKaldiDecoder->AdvanceDecoding();
    }
    mChunkFill = 0;
}

bool TdnnDecoder::GetFramesDecoded() const {
    int32_t frames = 0;
    int32_t frames2 = 0;
    mKaldiDecoder->NumFramesDecoded(frames, frames2);
    if (frames < 1 && frames2 < 1) {
        LOGW("decode frames is less than or equal to 0");
        return false;
    }
    return true;
}

void TdnnDecoder::PostDecode() {
    if (TakeSyncChunk(mDecodedChunks)) {
        NotifySyncChunk(mResultText);
        ResetDecoder();
    }
    if (IsDecodingDelayed(mDecodedChunks)) {
        CatchUp();
    }
}

// Before speech no chunk is counted, so no chunk that a sibling names would ever be reached; what the
// decoder would answer then is what it has now: the empty result of nothing decoded.
void TdnnDecoder::AnswerSyncBeforeSpeech() {
    if (TakeSyncChunk(kAnySyncChunk)) {
        NotifySyncChunk(mResultText);
    }
}

void TdnnDecoder::CatchUp() {
    const uint32_t before = mDecodedChunks;
    DropDataAndChaseUp(mDecodedChunks, mChunkFill * sizeof(int16_t));
    // The dropped chunks count as decoded; their frames stay counted for the word bounds.
    mFramesBeforeDecoder += int64_t{mDecodedChunks - before} * (mChunkSamples / kSamplesPerFrame);
    mChunkFill = 0;
    ResetDecoder();
}

void TdnnDecoder::ResetDecoder() {
    if (mFullReset) {
        mKaldiDecoder->ResetDecoding();
    } else {
        mKaldiDecoder->ResetDecoding(kFramesKeptByReset);
    }
    ForgetPaths();
}

void TdnnDecoder::ForgetPaths() {
    mLattice.DeleteStates();
    mLattice2.DeleteStates();
    mPathFollower = {};
}

void TdnnDecoder::RenewDecoder() {
    // On failure the decoder in use goes on.
    if (!CreateDecoder()) {
        LOGE("renew kaldi decoder fail");
    }
}

}  // namespace AudioEngine::Speech::Asr
