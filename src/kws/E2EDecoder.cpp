/*
 * Runs the end-to-end keyword decoder: it sets up the network, the front end and the post
 * processor, then feeds sample buffers to a decoding mode on its own thread. DecodeLoop counts the
 * bytes into chunks and hands each buffer to the mode, which calls back for network runs,
 * judgements and events. After each buffer PostDecode answers synchronisation points and skips
 * audio when decoding lags. The mode flags must be set before InitDecoder, and InitDecoder must
 * succeed before StartDecoding. While the thread runs, the buffers, counters and mode belong to
 * it.
 */
#include "kws/E2EDecoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <json/value.h>

#include "compute/AsrNnetComputerFactory.h"
#include "compute/ModelCrypto.h"
#include "kws/CdcPostProcessor.h"
#include "kws/DoubleStreamDecoder.h"
#include "kws/E2EPostProcessor.h"
#include "kws/PhonePostProcessor.h"
#include "kws/SlideWindowDecoder.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr uint32_t kHopSamples = 320;  // 20 ms
constexpr uint32_t kHopBytes = kHopSamples * sizeof(int16_t);
constexpr uint32_t kWindowSamples = 2 * kHopSamples;
// Each frame spans two hops, so 99 frames cover 100 hops, which is 2 s.
constexpr uint32_t kWindowFrames = 99;
constexpr uint32_t kStreamDimension = 10;     // the double stream's input layout fixes it
constexpr uint32_t kStreamPieceBytes = 6400;  // 200 ms of one channel: two pieces of 100 ms
constexpr int kMaxSampleGain = 10;
constexpr char kSelfDefWakeupFile[] = "/wakeup_word.txt";

// The window of 640 samples is 40 ms at 16 kHz, and the upper band edge stays below the 8 kHz that
// this rate can carry. Only the number of coefficients varies with the model.
FeatureOptions MfccOptions(uint32_t dimension) {
    FeatureOptions options;
    options.melBankOptions.numMelBins = 40;
    options.melBankOptions.numSpectrumBins = 512;
    options.melBankOptions.sampleRate = 16000;
    options.melBankOptions.lowFreq = 40;
    options.melBankOptions.highFreq = 7800;
    options.windowOptions.windowType = "hanning";
    options.windowOptions.windowSize = kWindowSamples;
    options.windowOptions.outputSize = 1024;
    options.dctOptions.inputDim = 40;
    options.dctOptions.outputDim = dimension;
    return options;
}

// Every row with the best score is the report; the others are blanked.
void MarkReportRows(std::vector<E2EChannelVerdict>& verdicts) {
    double best = 0;
    for (const E2EChannelVerdict& verdict : verdicts) {
        best = std::max(best, verdict.score);
    }
    // The comparison can be exact, as the best value was copied from one of the scores. Scores of
    // 0.2, 0.7 and 0.7 give blank, report, report.
    for (E2EChannelVerdict& verdict : verdicts) {
        verdict.type = verdict.score == best ? E2EResultType::kReport : E2EResultType::kBlank;
    }
}

}  // namespace

E2EDecoder::E2EDecoder(unsigned decoderId, int channel, int channelCnt, uint32_t bufferSize)
    : ThreadedDecoder(kLogTag, decoderId, channel, channelCnt, bufferSize),
      mShiftMem(kHopSamples),
      mWindow(kWindowSamples) {
    InitE2EParams();
}

// The decode thread uses members of this class, so it has to be gone before they are destroyed.
E2EDecoder::~E2EDecoder() {
    InternalRelease();
}

// Puts the state of a recognition back to its start and drops the computer and front end. The
// batch flag, gain and decode mode are kept, as they come from SetDecExtFunction.
void E2EDecoder::InitE2EParams() {
    mEndOfUtterance = false;
    mInited = false;
    mFirstBufferSeen = false;
    mMfccCount = 0;
    mShiftLen = 0;
    DropNnetComputer();
    if (mMfccProcessor) {
        mMfccProcessor->Uninit();
        mMfccProcessor.reset();
    }
    mReport.Release();
    mDecodedBytes = 0;
    mDecodedChunks = 0;
    mReceivedChunks = 0;
    mWakeupReported = false;
    mLastResult.valid = false;
}

bool E2EDecoder::SetPostProcessor(int scenario) {
    std::shared_ptr<PostProcessor> processor;
    // The processor has to fit the form of the results, so the batch flag must be final before
    // this call.
    if (mBatchMode) {
        processor = MakeSharedNoThrow<CdcPostProcessor>();
    } else {
        processor = MakeSharedNoThrow<PhonePostProcessor>();
    }
    if (processor == nullptr) {
        LOGE("post processor is null");
        return false;
    }
    processor->SetDataChannelNum(static_cast<unsigned>(mDataChannelNum));
    processor->SetScenario(static_cast<unsigned>(scenario));
    // Replaced only when the new processor is complete; a failed allocation leaves the old one in
    // place.
    mPostProcessor = std::move(processor);
    return true;
}

void E2EDecoder::SetDecExtFunction(const DecExtFunction& ext) {
    mBatchMode = ext.mFlags[DecExtFunction::kFullReset];
    // A gain outside 1 to 10 falls back to 1: 10 is kept, while 0 and 11 both become 1.
    mSampleGain = ext.mExtParam >= 1 && ext.mExtParam <= kMaxSampleGain ? ext.mExtParam : 1;
    mDecodeMode = ext.mDecodeMode;
}

bool E2EDecoder::LoadResource(const DecoderResourceConfigs& configs,
                              const std::shared_ptr<LocalAsrEngineParams>& /*params*/) {
    // Only the paths are kept here; CreateNNComputer builds the model path from them later.
    mResourceConfigs = configs;
    return true;
}

void E2EDecoder::SetLoadResource(const std::shared_ptr<DecoderResource>& /*resource*/,
                                 const DecoderResourceConfigs& configs) {
    mResourceConfigs = configs;
}

bool E2EDecoder::InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) {
    if (IsDecodeThreadRunning()) {  // what follows belongs to the thread until it ends
        CancelDecoding();
    }
    InitE2EParams();
    // Without parameters the network settings of the previous initialisation stay in force.
    if (params != nullptr) {
        mNnetParams = params->mE2EConfParams;
        mModelType = mNnetParams.mModelType;
        mLastStateSize = mNnetParams.mLastStateSize;
        mDimension = mNnetParams.mDimension;
    }
    // The mode check must pass before InitBuffer, which sizes the frame ring by the dimension and
    // divides the chunk into buffers.
    if (!ThreadedDecoder::InitDecoder(params) || !CheckModeParams()) {
        return false;
    }
    if (!InitBuffer()) {
        LOGE("init buffer fail");
        return false;
    }
    // Not fatal: the double stream calls CreateNNComputer again before it decodes a chunk, and
    // NnetCompute returns false while there is no computer.
    if (!CreateNNComputer()) {
        LOGW("Create NNComputer fail");
    }
    if (!CreateMfccProcessor()) {
        LOGE("Create mfcc processor fail");
        InternalRelease();
        return false;
    }
    if (!mPostProcessor->InitProcessor(nullptr, mEngineParams)) {
        LOGE("init post processor fail");
        InternalRelease();
        return false;
    }
    // Set only when every required part exists, as StartDecoding relies on this flag alone.
    mInited = true;
    mHasSelfDefWords = !GetSelfDefWakeupWords(mResourceConfigs.mFstFolder + kSelfDefWakeupFile).empty();
    LOGI("E2E init Decoder success,%{public}u, %{public}u, %{public}d", mModelType, mLastStateSize,
         mHasSelfDefWords);
    return true;
}

// The double stream reads 10 coefficients per frame and whole 100 ms pieces out of whole 40 ms buffers.
bool E2EDecoder::CheckModeParams() const {
    if (mDimension == 0) {
        LOGE("e2e dimension 0 is invalid");
        return false;
    }
    if (!IsDoubleStream()) {
        return true;
    }
    if (mDimension != kStreamDimension) {
        LOGE("e2e dimension %{public}u is invalid for double stream", mDimension);
        return false;
    }
    // Two channels with a chunk of 25600 bytes have 12800 each, two pieces of 6400. The division
    // rounds down, so 25601 bytes would pass the first test; the second one, on the remainder over
    // the channels, rejects it.
    const uint64_t channelChunkBytes = mChunkBytes / static_cast<uint32_t>(mDataChannelNum);
    if (channelChunkBytes % kStreamPieceBytes != 0 ||
        mChunkBytes % static_cast<uint32_t>(mDataChannelNum) != 0) {
        LOGE("chunk of %{public}u bytes is invalid for double stream", mChunkBytes);
        return false;
    }
    return true;
}

bool E2EDecoder::InitBuffer() {
    // A negative block number is raised to 0 before the cast, which would otherwise make it a huge
    // count.
    const auto reportBlocks = static_cast<uint32_t>(std::max(mEngineParams->mReportBlockNum, 0));
    mMfccFrames.assign(size_t{kWindowFrames} * mDimension, 0.0F);
    // The chunk buffer holds one chunk in blocks of a sample buffer: 25600 bytes in buffers of
    // 2560 make 10 blocks.
    mChunkBuf = MakeSharedNoThrow<Utils::SilenceBuf>(mChunkBytes / mBufferSize, mBufferSize);
    // Either both buffers are ready or neither is kept.
    if (!mReport.Init(reportBlocks, mBufferSize) || mChunkBuf == nullptr || mChunkBuf->Capacity() == 0) {
        mReport.Release();
        mChunkBuf.reset();
        return false;
    }
    mChunkBuf->Clear();
    // Cleared so that the first window of a recognition has silence, not old audio, before its
    // first samples.
    std::fill(mShiftMem.begin(), mShiftMem.end(), 0);
    std::fill(mWindow.begin(), mWindow.end(), 0);
    return true;
}

bool E2EDecoder::CreateNNComputer() {
    // Repeated calls are cheap: an existing computer is kept until DropNnetComputer.
    if (mNnetComputer != nullptr) {
        return true;
    }
    if (mEngineParams == nullptr) {
        LOGE("mEngineParams is null");
        return false;
    }
    std::shared_ptr<Utils::INnetComputer> computer = AsrNnetComputerFactory::CreateAsrNnetComputer(
        static_cast<Utils::NnetComputeType>(mNnetParams.mComputeType));
    if (computer == nullptr) {
        LOGE("create nnetComputer failed");
        return false;
    }
    Utils::ComputerConfig config;
    config.modelPath = mResourceConfigs.mResFolder + mNnetParams.mModelName;
    config.modelId = mNnetParams.mModelId;
    config.initType = mNnetParams.mInitType;
    config.loadAsyn = mNnetParams.mLoadAsyn;
    config.computeAsyn = mNnetParams.mComputeAsyn;
    config.inputTensorNames = mNnetParams.mInputTensorNames;
    config.outputTensorNames = mNnetParams.mOutputTensorNames;
    const int32_t implementor = mNnetParams.mImplementorType;
    // A configured implementor is taken only if it is one of these two; otherwise the platform
    // feature decides.
    if (implementor == Utils::NPU_IMPLEMENTOR_NEVO || implementor == Utils::NPU_IMPLEMENTOR_THIRD) {
        config.npuImplementorType = implementor;
    } else {
        config.npuImplementorType =
            mPlatformFeature ? Utils::NPU_IMPLEMENTOR_THIRD : Utils::NPU_IMPLEMENTOR_NEVO;
    }
    config.npuLibraryPath = mNnetParams.mLibraryPath;
    // Batch form runs the network as a stream whatever the model type says.
    config.decodeMode =
        mBatchMode ? Utils::NNET_DECODE_STREAM : static_cast<Utils::NnetDecodeMode>(mModelType);
    InitModelCryptoCfg(config);
    if (computer->Init(config) != Utils::kNnetOk) {
        computer->UnInit();  // hands a pooled computer's slot back
        LOGW("init nnetComputer failed");
        return false;
    }
    // Stored only after a successful Init, so a non-null member means a usable computer and a
    // failed attempt can be repeated.
    mNnetComputer = std::move(computer);
    return true;
}

void E2EDecoder::InitModelCryptoCfg(Utils::ComputerConfig& config) const {
    // Without decryption the config keeps its default decrypt settings.
    if (!mNnetParams.mDecryptConfig.enable) {
        LOGW("decrypt is disable");
        return;
    }
    ModelCrypto::CreateModelCrypto();  // released only with the multi-channel composite
    config.decryptConfig.enable = true;
    ModelCrypto::InitNnetDecryptConfig(config.decryptConfig);
}

bool E2EDecoder::CreateMfccProcessor() {
    mMfccProcessor = MakeSharedNoThrow<MfccProcessor>();
    if (mMfccProcessor == nullptr) {
        LOGE("create mfcc Processor failed");
        return false;
    }
    // On failure the processor object stays in the member; InitDecoder then clears it with
    // InternalRelease.
    if (!mMfccProcessor->Init(MfccOptions(mDimension))) {
        LOGE("init mfcc Processor failed");
        return false;
    }
    return true;
}

bool E2EDecoder::StartDecoding() {
    if (!mInited) {
        LOGW("E2EDecoder is not inited");
        return false;
    }
    LOGI("start E2E decoding");
    return StartDecodeThread();
}

void E2EDecoder::ReleaseDecoder() {
    InternalRelease();
}

void E2EDecoder::DropNnetComputer() {
    if (mNnetComputer != nullptr) {
        // UnInit comes first because it gives a pooled computer's slot back.
        mNnetComputer->UnInit();
        mNnetComputer.reset();
    }
}

// The thread is cancelled and joined before anything that it uses goes.
void E2EDecoder::InternalRelease() {
    ReleaseRecognition();
    mInited = false;
    if (mMfccProcessor != nullptr) {
        mMfccProcessor->Uninit();
        mMfccProcessor.reset();
    }
    DropNnetComputer();
    mChunkBuf.reset();
    mNNDecoder.reset();
}

// ---- The decode thread ----

void E2EDecoder::DecodeThreadMain() {
    LOGI("start E2E decode thread");
    {
        // Lives until the end of this block, so it covers the decode loop and the mode's final
        // step.
        const AccelerationHint hint(*mListener);
        if (CreateNNDecoder()) {
            DecodeLoop();
            mNNDecoder->FinalDecodeProcess();
        } else {
            LOGW("mNNDecoder is null");
            // With no mode there is no FinalDecodeProcess to report the end, so the no-speech
            // result is sent from here. A batch gets none, as in the double stream's own final
            // step.
            if (!mBatchMode) {
                CallbackResult(nullptr);
            }
        }
    }
    LOGI("exit E2E decode thread");
}

bool E2EDecoder::CreateNNDecoder() {
    // The mode is made on the thread that uses it, and a mode left from an earlier run is
    // replaced.
    if (IsDoubleStream()) {
        mNNDecoder = MakeUniqueNoThrow<DoubleStreamDecoder>(this);
    } else {
        mNNDecoder = MakeUniqueNoThrow<SlideWindowDecoder>(this);
    }
    return mNNDecoder != nullptr;
}

void E2EDecoder::DecodeLoop() {
    QuitRules rules;
    // Batch form never ends by itself, even with automatic quitting on.
    rules.mayEndItself = mAutoQuit && !mBatchMode;
    while (true) {
        // Asked again before each buffer, and only when the loop may end itself.
        rules.earlyStop = rules.mayEndItself && mPostProcessor->CheckQuit();
        {
            // The lease ends with this inner block, so the buffer is no longer held when
            // PostDecode may drop data.
            const BufferLease buffer = NextSampleBuffer(rules);
            if (!buffer) {
                break;
            }
            // With the GRU computer a recognition begins with 20 ms of silence.
            if (!mFirstBufferSeen && mNnetParams.mComputeType == Utils::NNET_COMPUTE_GRU_CPU) {
                // Done before the pushes below, so that the report and chunk buffers get the
                // silence too.
                std::memset(buffer->mData.get(), 0, std::min(buffer->mLength, kHopBytes));
            }
            mFirstBufferSeen = true;
            mReport.Push(*buffer);
            mChunkBuf->PushBuf(buffer.get());
            mDecodedBytes += buffer->mLength;
            // Updated before Decode, so that the buffer which completes a chunk also triggers its
            // decoding. With chunks of 25600 bytes and buffers of 2560, the ninth buffer leaves
            // the count at 0 and the tenth makes it 1.
            mReceivedChunks = static_cast<uint32_t>(mDecodedBytes / mChunkBytes);
            mNNDecoder->Decode(buffer->mData.get(), buffer->mLength);
        }
        PostDecode(*mNNDecoder);
    }
}

void E2EDecoder::PostDecode(Decoder& mode) {
    ResetSyncChunk(mode);
    if (IsDecodingDelayed(mDecodedChunks)) {
        // The bytes returned count as received, so that the chunk number keeps to the position in
        // the audio. The mode is reset because the audio after the gap does not continue what it
        // has seen.
        mDecodedBytes += DropDataAndChaseUp(mDecodedChunks, 0);
        mReceivedChunks = static_cast<uint32_t>(mDecodedBytes / mChunkBytes);
        mode.Reset();
    }
}

// The point is taken and cleared before the answer goes out, so that one set meanwhile is kept.
void E2EDecoder::ResetSyncChunk(Decoder& mode) {
    if (!TakeSyncChunk(mDecodedChunks)) {
        return;
    }
    // The answer is the latest judgement, or an empty text while there is no valid one.
    NotifySyncChunk(Text(mLastResult));
    mode.Reset();
}

// ---- What the modes use ----

// The window holds the newest frame last; frames not yet computed are zeros in front.
bool E2EDecoder::NnetCompute(std::vector<float>& outputs) {
    if (mNnetComputer == nullptr) {
        LOGW("nn computer is nullptr");
        return false;
    }
    const size_t frameFloats = size_t{kWindowFrames} * mDimension;
    mNnetInput.assign(frameFloats, 0.0F);
    // The count includes the priming hop and so runs one ahead of the frames: counts 0 and 1 mean
    // no frame, 2 means one.
    const uint32_t computed = mMfccCount > 0 ? mMfccCount - 1 : 0;
    const uint32_t frames = std::min(computed, kWindowFrames);
    // With 30 frames the first 69 rows stay zero and the frames fill the rest.
    auto to = mNnetInput.begin() + static_cast<std::ptrdiff_t>(size_t{kWindowFrames - frames} * mDimension);
    // Reads the ring from oldest to newest. With 120 frames computed it takes 21 to 119: slots 21
    // to 98, then 0 to 20.
    for (uint32_t frame = computed - frames; frame < computed; ++frame, to += mDimension) {
        const auto from =
            mMfccFrames.begin() + static_cast<std::ptrdiff_t>(size_t{frame % kWindowFrames} * mDimension);
        std::copy_n(from, mDimension, to);
    }
    // The tensor borrows mNnetInput, so the vector must not change or be resized before Compute
    // returns.
    const Utils::NnetTensorList inputs{Utils::BorrowTensor(mNnetInput)};
    Utils::NnetTensorList results;
    mNnetComputer->Compute(inputs, results, Utils::kNnetRunTimeoutMs, Utils::kNnetLoadTimeoutMs);
    // Success is judged by the first output tensor: it has to exist and hold data.
    if (results.empty() || results[0].first == nullptr || results[0].second == 0) {
        LOGE("NpuCompute nnetVector null pointer");
        return false;
    }
    Utils::ReadTensor(results[0], outputs);
    return true;
}

E2EPostProcessor& E2EDecoder::Processor() const {
    // The cast is unchecked, so whatever SetPostProcessor makes must derive from E2EPostProcessor.
    // The pointer must not be null; Text tests it before it calls this.
    return static_cast<E2EPostProcessor&>(*mPostProcessor);
}

std::string E2EDecoder::Text(const E2EResult& result) const {
    std::string text;
    if (result.valid && mPostProcessor != nullptr) {
        Processor().WriteResult(result, text);
    }
    return text;
}

void E2EDecoder::GetPostProcessResult(const std::vector<float>& outputs, E2EResult& result) {
    mPostInfo.channel = mChannel;
    mPostInfo.trunksDecoded = mDecodedChunks;
    mPostInfo.decoderId = mDecoderId;
    mPostInfo.outputs.assign(outputs.begin(), outputs.end());
    {
        // Held for the judgement alone, so that the engine parameters are not rewritten while it
        // reads them.
        const auto lock = mEngineParams->LockForReading();
        Processor().Judge(mPostInfo, result);
    }
    // Kept for ResetSyncChunk, which may have to answer with it later.
    mLastResult = result;
}

void E2EDecoder::CallbackResult(const E2EResult* result) {
    if (result != nullptr && result->valid) {
        Notify(ASR_EVENT_RESULT, Text(*result));
        return;
    }
    LOGI("result is null");
    Json::Value root;
    root["result_type"] = "no_speech";
    root["channel"] = mChannel;
    // The score goes out with a no-speech result too, as 0 when there is no post processor.
    root["E2EScore"] = mPostProcessor != nullptr ? mPostProcessor->GetScore() : 0.0F;
    Notify(ASR_EVENT_RESULT, root.toStyledString());
}

// The report's text is written when it is taken on, for it is sent as it is then.
void E2EDecoder::ReportChunk(const E2EResult* wanted) {
    std::string text;
    // While one report is waiting, further ones are ignored.
    if (wanted != nullptr && wanted->valid && !mReport.IsPending()) {
        // A copy, because marking the rows overwrites their types, and the caller's result must
        // keep its own.
        E2EResult report = *wanted;
        if (report.batch) {
            MarkReportRows(report.verdicts);
        }
        text = Text(report);
    }
    // Called with an empty text as well, since a waiting report advances by one with each call.
    const std::string due = mReport.AdvanceChunk(text);
    if (!due.empty()) {
        Notify(ASR_EVENT_RESULT, due);
    }
}

// ---- The sliding window's front end: one frame per 20 ms hop ----

bool E2EDecoder::MfccCompute(const unsigned char* data, uint32_t length) {
    uint32_t offset = 0;
    uint32_t remaining = length;
    if (!HandleRemainBuf(data, offset, remaining) || remaining == 0) {
        return false;
    }
    // Each hop is written from the start of the hop buffer, which requires mShiftLen to be 0 here;
    // HandleRemainBuf sees to that. A buffer of 1600 bytes gives two hops and leaves 320 bytes.
    for (; remaining >= kHopBytes; offset += kHopBytes, remaining -= kHopBytes) {
        if (!WriteSampleBuf2ShiftMem(data + offset, kHopBytes)) {
            LOGE("WriteSampleBuf2ShiftMem failed, ret %{public}d, len %{public}u", -1, kHopBytes);
            return false;
        }
        MfccRun();
    }
    if (remaining > 0) {
        if (!WriteSampleBuf2ShiftMem(data + offset, remaining)) {
            LOGE("%{public}s %{public}d, WriteSampleBuf2ShiftMem failed, ret %{public}d, len %{public}u",
                 "MfccCompute", __LINE__, -1, remaining);
            return false;
        }
        // Set after the write, because WriteSampleBuf2ShiftMem takes mShiftLen as the place to
        // append at.
        mShiftLen = remaining;
    }
    return true;
}

// Completes a hop that an earlier buffer began.
bool E2EDecoder::HandleRemainBuf(const unsigned char* data, uint32_t& offset, uint32_t& remaining) {
    if (mShiftLen == 0 || mShiftLen >= kHopBytes) {
        return true;
    }
    // With 320 bytes waiting, a buffer of 1600 gives up its first 320; the other 1280 make two
    // whole hops.
    const uint32_t missing = kHopBytes - mShiftLen;
    const uint32_t taken = std::min(missing, remaining);
    if (!WriteSampleBuf2ShiftMem(data + offset, taken)) {
        LOGE("%{public}s %{public}d, WriteSampleBuf2ShiftMem failed, ret %{public}d, len %{public}u",
             "HandleRemainBuf", __LINE__, -1, taken);
        return false;
    }
    offset += taken;
    remaining -= taken;
    // The buffer was too short to complete the hop, so it is used up and the hop goes on waiting.
    if (taken < missing) {
        mShiftLen += taken;
        return true;
    }
    // The hop buffer is full and about to be used, so the next write starts at its front again.
    mShiftLen = 0;
    MfccRun();
    return true;
}

// Appends behind the samples already in the hop buffer, scaled by the gain and clamped to 16 bits.
bool E2EDecoder::WriteSampleBuf2ShiftMem(const unsigned char* data, uint32_t length) {
    if (length >= kHopBytes + sizeof(int16_t)) {
        LOGE("%{public}s %{public}d, sample len %{public}u invalid", "WriteSampleBuf2ShiftMem", __LINE__,
             length);
        return false;
    }
    const uint32_t samples = length / sizeof(int16_t);
    const uint32_t filled = mShiftLen / sizeof(int16_t);
    // Bounds the write below: 160 samples waiting leave room for 160 more.
    if (filled + samples > kHopSamples) {
        LOGE("%{public}s %{public}d, shift len invalid, %{public}u, %{public}u", "WriteSampleBuf2ShiftMem",
             __LINE__, samples, filled);
        return false;
    }
    for (uint32_t i = 0; i < samples; ++i) {
        int16_t sample = 0;
        // Copied bytewise, as the data need not be aligned for 16-bit reads.
        std::memcpy(&sample, data + i * sizeof(int16_t), sizeof(sample));
        // Widened first: at gain 10 a sample of 4000 becomes 40000, which is clamped to 32767. The
        // largest product, 327680, fits easily in 32 bits.
        const int32_t scaled = int32_t{sample} * mSampleGain;
        mShiftMem[filled + i] = static_cast<int16_t>(std::clamp<int32_t>(scaled, INT16_MIN, INT16_MAX));
    }
    return true;
}

// The first hop after a reset only primes the count; each later one shifts into the window and gives a
// frame. Frame i goes to slot i mod 99 of the ring, so that beyond 99 frames the oldest is overwritten.
void E2EDecoder::MfccRun() {
    if (mMfccCount == 0) {
        mMfccCount = 1;
        return;
    }
    if (!SlideWindow()) {
        return;
    }
    mSamples.assign(mWindow.begin(), mWindow.end());
    if (!mMfccProcessor->Compute(mSamples, kWindowSamples, mFrame) || mFrame.size() != mDimension) {
        LOGE("mfcc calc failed:ret(%{public}u), size(%{public}u)", 0U, static_cast<unsigned>(mFrame.size()));
        // The count stays as it was, so the next hop's frame takes this index instead.
        return;
    }
    const uint32_t index = mMfccCount - 1;
    if (index >= kWindowFrames) {
        LOGI("mfcc calc cnt(%{public}u) exceed 99", index);
    }
    // Frame 100 goes to slot 1, which at 10 coefficients starts at float 10.
    const size_t slot = size_t{index % kWindowFrames} * mDimension;
    std::copy(mFrame.begin(), mFrame.end(), mMfccFrames.begin() + static_cast<std::ptrdiff_t>(slot));
    // Raised only once the frame is stored, so that NnetCompute never counts a frame that is not
    // in the ring.
    ++mMfccCount;
}

bool E2EDecoder::SlideWindow() {
    // The newer half moves to the front before the hop overwrites it, so consecutive windows share
    // 20 ms: hops 4 and 5, then 5 and 6.
    std::copy(mWindow.begin() + kHopSamples, mWindow.end(), mWindow.begin());
    std::copy(mShiftMem.begin(), mShiftMem.end(), mWindow.begin() + kHopSamples);
    return true;
}

}  // namespace AudioEngine::Speech::Asr
