/*
 * Turns the audio blocks of several channels into wake-up results on a thread of its own. Blocks
 * are cut into 10 ms frames, whose features and energies queue up until a chunk can be inferred;
 * the log-probabilities then go through a beam search and a post process that accepts or rejects
 * words. Two pipelines share the model and the queued frames but keep separate state: the
 * back-trace one starts clean near the end of a window and replaces the primary one, which bounds
 * the history. An accepted word is sent to the listener and resets both. InitDecoder() must
 * succeed before StartDecoding().
 */
#include "conformer/StreamConformerDecoder.h"

#include <sys/prctl.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <json/json.h>

#include "compute/ModelCrypto.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

// Linux keeps at most 15 characters of a thread name, which this one fills exactly.
constexpr char kThreadName[] = "ConformerThread";
constexpr uint32_t kFrameBytes = 320;       // 10 ms of one channel, what the front end takes at a time
constexpr uint32_t kReferenceBlock = 1280;  // pools and rings are sized as if blocks were this long
constexpr uint32_t kNoChunk = UINT32_MAX;   // the chunk half of a cleared synchronisation point
constexpr unsigned kE2EDecoderType = 4;     // a sibling whose wake-up a pending short word holds back
constexpr char kDefaultWakeupWord[] = "柯瓦柯瓦";
constexpr char kSelfDefWakeupFile[] = "wakeup_word.txt";

// Raises a count given for 1280-byte blocks when the blocks are shorter: 10 blocks of 640 bytes
// become 10 * (1280 / 640) = 20. The division is whole, so 960-byte blocks keep a factor of 1. A
// zero length returns the count unchanged and never reaches the division.
uint32_t ScaledToReference(uint32_t count, uint32_t blockBytes) {
    return blockBytes > 0 && blockBytes < kReferenceBlock ? count * (kReferenceBlock / blockBytes) : count;
}

}  // namespace

// A negative byte count becomes 0 here, since the cast alone would turn it into a huge unsigned
// size.
StreamConformerDecoder::StreamConformerDecoder(unsigned decoderId, int firstChannel, int channelCnt,
                                               int bytesPerChannel)
    : ThreadedDecoder(kLogTag, decoderId, firstChannel, channelCnt,
                      static_cast<uint32_t>(std::max(bytesPerChannel, 0))) {
    InitConformerParams();
}

StreamConformerDecoder::~StreamConformerDecoder() {
    // The thread has to end here, while this class's members still exist; they are destroyed
    // before the base destructor runs.
    InternalRelease();
}

int StreamConformerDecoder::InitBufferQueue(unsigned count) {
    const unsigned scaled = ScaledToReference(count, mBufferSize);
    LOGI("init buffer queue, decode id: %{public}u, %{public}u", mDecoderId, scaled);
    return ThreadedDecoder::InitBufferQueue(scaled);
}

void StreamConformerDecoder::EnableDBNorm(uint16_t /*max*/) {
    mIntake.DisableDBNorm();
}

void StreamConformerDecoder::SetDecExtFunction(const DecExtFunction& ext) {
    LOGI("SetDecExtFunction");
    // The decode thread reads this flag once, when it starts, so a later change has no effect on a
    // running recognition.
    mNoAutoQuit = ext.mFlags[DecExtFunction::kFullReset];
    mDecodeMode = ext.mDecodeMode;
}

// Has to come before InitDecoder(), which reads the folders and fails without a conformer
// resource. A resource of another type leaves the pointer null after the cast, just as a null
// argument does.
void StreamConformerDecoder::SetLoadResource(const std::shared_ptr<DecoderResource>& resource,
                                             const DecoderResourceConfigs& configs) {
    if (resource == nullptr) {
        mResource.reset();
        LOGI("set load resource, res is null");
    } else {
        mResource = std::dynamic_pointer_cast<ConformerDecoderResource>(resource);
        if (mResource == nullptr) {
            LOGE("set load resource failed, can not cast");
        }
    }
    mResourceConfigs = configs;
    LOGI("set load resource succ");
}

// Returns the counters, the last result and the searches to their state before initialisation. The
// decode thread uses all of these, so it must not be running.
void StreamConformerDecoder::InitConformerParams() {
    mInited = false;
    mEndOfUtterance = false;
    mDecodeChunkCnt = 0;
    mFrameCnt = 0;
    mBacktraceChunkCnt = 0;
    mHasLastResult = false;
    mLastRecords.clear();
    mCloudSwitch = false;
    mPrimary.search.reset();
    mBacktrace.search.reset();
    mPrimary.postProcess.reset();
    mBacktrace.postProcess.reset();
}

// Builds everything a recognition needs, in order of dependence, and sets mInited last. A decoder
// that is already initialised returns true without looking at the new parameters; it must be
// released first for them to apply.
bool StreamConformerDecoder::InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) {
    LOGI("Conformer InitDecoder enter");
    if (mInited) {
        LOGI("decoder has inited");
        return true;
    }
    if (IsDecodeThreadRunning()) {  // what follows belongs to the thread until it ends
        CancelDecoding();
    }
    InitConformerParams();
    // The parameters are checked before the base class receives them. A failure here returns
    // directly because neither pipeline has been built yet.
    if (!CheckDecoderParams(params) || !ThreadedDecoder::InitDecoder(params) || !CreateBuffer()) {
        return false;
    }
    const StreamConformerConfig& config = mEngineParams->mStreamConformerConfig;
    mChunkLimit = config.mDecoderParms.chunkLimit;
    mBacktraceLead = config.mDecoderParms.backTraceLead;
    mShortWordsAllowed = config.mShortWordsEnable;
    mInterceptEnable = config.mShortWordsWakeupConfig.mShortWordsParams.interceptEnable;
    mFeature = MakeUniqueNoThrow<StreamConformerVoiceFeature>();
    // From here on, each step runs only if the earlier ones succeeded, and a single
    // InternalRelease() below undoes whatever was built.
    bool built = CreateBeamSearch(config);
    if (!built) {
        LOGE("CreateBeamSearch allocate failed");
    }
    if (built && (!mFeature || !mFeature->Init(static_cast<unsigned>(mChannelCnt)))) {
        LOGE("Init feature processor fail");
        built = false;
    }
    built = built && CreateNNInfer(config) && CreatePostProcess(mEngineParams);
    if (!built) {
        InternalRelease();
        return false;
    }
    mInited = true;
    // Words the user defined switch short words off and make RemoveUnsatisfiedWords() drop the
    // default word. The permission was read afresh from the configuration above, so a former
    // initialisation with such words leaves no trace.
    mSelfDefWakeup = !GetSelfDefWakeupWords(mResourceConfigs.mFstFolder + "/" + kSelfDefWakeupFile).empty();
    mShortWordsAllowed = mShortWordsAllowed && !mSelfDefWakeup;
    LOGI("Conformer InitDecoder success, %{public}d", mSelfDefWakeup);
    return true;
}

// Rejects values that later code relies on without checking again. In particular, chunkLimit must
// not be below backTraceLead, because IsBacktraceActive() subtracts them unsigned and the
// difference would wrap.
bool StreamConformerDecoder::CheckDecoderParams(const std::shared_ptr<LocalAsrEngineParams>& params) const {
    if (params == nullptr) {
        LOGE("params is invalid");
        return false;
    }
    const StreamConformerConfig& config = params->mStreamConformerConfig;
    const ConformerDecoderParms& p = config.mDecoderParms;
    LOGI(
        "stream conformer decoder params: [%{public}u, %{public}u, %{public}u, %{public}u, %{public}u, "
        "%{public}u, %{public}u, %{public}u, %{public}u, %{public}u, %{public}f, %{public}u, %{public}u, "
        "%{public}u, %{public}u, %{public}d, %{public}d, %{public}d, %{public}d, %{public}u, %{public}u, "
        "%{public}u]",
        p.channelCount, p.chunkFrames, p.cachedChunks, p.subsamplingFactor, p.inputFramesPerOutput,
        p.reserved[0], p.reserved[1], p.reserved[2], p.reserved[3], p.reserved[4], p.contextScore,
        p.chunkLimit, p.backTraceLead, p.listedWordCount, p.searchType, static_cast<int>(p.useMask),
        p.defaultTimeInterval, p.prefixSimilarTolerance, p.energyFrameOffset, p.leftContext, p.rightContext,
        p.topK);
    // No chunk frames or no subsampling would leave a window that never advances.
    bool valid = p.channelCount == static_cast<uint32_t>(mChannelCnt) && p.chunkLimit != 0 &&
                 p.chunkLimit >= p.backTraceLead && p.searchType <= 1 && p.listedWordCount != 0 &&
                 p.chunkFrames != 0 && p.subsamplingFactor != 0;
    if (valid && p.searchType == 0 && config.mCtcPrefixDecodeParams.beam == 0) {
        LOGE("ctc prefix beam is invalid");
        valid = false;
    }
    // Written as a negated comparison so that a NaN is rejected along with values below 1.
    if (valid && p.searchType == 1 && !(config.mCtcWfstDecodeParams.nbest >= 1.0F)) {
        LOGE("ctc wfst nbest is invalid");
        valid = false;
    }
    // Thresholds are optional, but a list that is present must be long enough: 3 listed words need
    // at least 7 entries. The sum is taken in 64 bits so that a large word count cannot wrap and
    // pass.
    if (valid && !config.mCtcWordsThres.empty() &&
        config.mCtcWordsThres.size() < uint64_t{p.listedWordCount} + 4) {
        LOGE("conformer words thres cfg is invalid");
        valid = false;
    }
    if (!valid) {
        LOGE("stream conformer decoder params is invalid");
    }
    return valid;
}

bool StreamConformerDecoder::CreateBuffer() {
    // The configured number counts reference blocks, so shorter blocks need proportionally more of
    // them to hold the same audio. A negative number is taken as 0.
    const uint32_t blockNum = ScaledToReference(
        static_cast<uint32_t>(std::max(mEngineParams->mReportBlockNum, 0)), GetChannelBufferSize());
    LOGI("create conformer buffer: %{public}u, %{public}u", blockNum, mBufferSize);
    if (!mReport.Init(blockNum, mBufferSize)) {
        LOGE("create conformer backtrace buffer failed");
        return false;
    }
    return true;
}

// Gives both pipelines a search with the same options and the same resource. They must stay
// separate objects, as one is reset while the other keeps its hypotheses.
bool StreamConformerDecoder::CreateBeamSearch(const StreamConformerConfig& config) {
    if (mResource == nullptr) {
        LOGE("conformer resource null");
        return false;
    }
    if (!InitConformerCtcBeamSearchOpts(config)) {
        LOGE("init beam search options err");
        return false;
    }
    const auto channels = static_cast<unsigned>(mChannelCnt);
    mPrimary.search = MakeSharedNoThrow<ConformerCtcBeamSearch>(channels, mResource);
    if (!mPrimary.search) {
        LOGE("create beam search failed");
        return false;
    }
    if (!mPrimary.search->Init(mSearchOptions, nullptr)) {
        LOGE("beam search init failed");
        return false;
    }
    mBacktrace.search = MakeSharedNoThrow<ConformerCtcBeamSearch>(channels, mResource);
    if (!mBacktrace.search) {
        LOGE("create backtrace beam search failed");
        return false;
    }
    if (!mBacktrace.search->Init(mSearchOptions, nullptr)) {
        LOGE("backtrace beam search init failed");
        return false;
    }
    return true;
}

// Starts from default options, so nothing of an earlier initialisation with the other search type
// remains. On the WFST route the number of hypotheses to inspect is the lattice beam cut to a
// whole number: 6.5 gives 6, and zero or less gives 0, which also avoids converting a negative
// float to unsigned.
bool StreamConformerDecoder::InitConformerCtcBeamSearchOpts(const StreamConformerConfig& config) {
    mSearchOptions = ConformerCtcBeamSearchOptions();
    if (config.mDecoderParms.searchType == 0) {
        const CtcPrefixDecodeParams& prefix = config.mCtcPrefixDecodeParams;
        mSearchOptions.searchType = SearchType::kPrefix;
        mSearchOptions.prefixOptions.blankId = 0;
        mSearchOptions.prefixOptions.beamSize = static_cast<int32_t>(prefix.beam);
        mHypothesesToInspect = prefix.hypothesesToInspect;
        LOGI("stream conformer decoder ctc prefix params: [%{public}u, %{public}u, %{public}d]", prefix.beam,
             prefix.hypothesesToInspect, static_cast<int>(prefix.contextBiasing));
    } else if (config.mDecoderParms.searchType == 1) {
        const CtcWfstDecodeParams& wfst = config.mCtcWfstDecodeParams;
        mSearchOptions.searchType = SearchType::kWfst;
        CtcWfstBeamSearchOptions& options = mSearchOptions.wfstOptions;
        options.nbest = wfst.nbest;
        options.acousticScale = wfst.acousticScale;
        options.blankSkipThreshold = wfst.blankSkipThres;
        options.blankScale = wfst.blankScale;
        options.decoderConfig.beam = wfst.beam;
        options.decoderConfig.max_active = wfst.maxActive;
        options.decoderConfig.min_active = wfst.minActive;
        options.decoderConfig.lattice_beam = wfst.latticeBeam;
        // The lattice beam also sets how many hypotheses the decision inspects on this route.
        mHypothesesToInspect = wfst.latticeBeam > 0.0F ? static_cast<unsigned>(wfst.latticeBeam) : 0;
        LOGI(
            "stream conformer decoder ctc wfst params: [%{public}f, %{public}f, %{public}f, %{public}f, "
            "%{public}f, %{public}d, %{public}d, %{public}f, %{public}f]",
            wfst.nbest, wfst.acousticScale, wfst.blankSkipThres, wfst.blankScale, wfst.beam, wfst.maxActive,
            wfst.minActive, wfst.latticeBeam, wfst.reserved);
    } else {
        LOGE("create beam search failed, search type is invalid");
        return false;
    }
    return true;
}

// Sets up the model, the caches of both pipelines and their energy histories. The options must be
// complete before the objects below are made; StreamConformerCaches, for one, keeps its own copy.
bool StreamConformerDecoder::CreateNNInfer(const StreamConformerConfig& config) {
    const NevoAiConfParams& nnet = config.mNnetParams;
    ModelConfig model;
    model.inputSizes = config.mInputSizes;
    model.outputSizes = config.mOutputSizes;
    model.cacheSizes = config.mCacheSizes;
    model.computeType = nnet.mComputeType;
    model.initType = nnet.mInitType;
    model.computeAsyn = nnet.mComputeAsyn;
    // All channels go through the model as one batch, which is why each cache buffer holds one
    // slice per channel.
    model.modelBatchNum = config.mDecoderParms.channelCount;
    model.modelPath = mResourceConfigs.mResFolder + "/" + nnet.mModelName;
    model.modelId = nnet.mModelId;
    model.inputTensorNames = nnet.mInputTensorNames;
    model.outputTensorNames = nnet.mOutputTensorNames;
    if (nnet.mDecryptConfig.enable) {
        ModelCrypto::CreateModelCrypto();
        model.decryptConfig.enable = true;
        ModelCrypto::InitNnetDecryptConfig(model.decryptConfig);
    } else {
        LOGW("conformer decrypt is disable");
    }
    // Without output sizes the first output, the log-probabilities, would come back as the first cache.
    if (config.mInputSizes.empty() || config.mOutputSizes.empty() || config.mDecoderParms.channelCount == 0) {
        LOGE("check stream conformer config failed");
        return false;
    }
    mOpts = StreamConformerDecoderOpts(config.mDecoderParms);
    mCaches = MakeUniqueNoThrow<StreamConformerCaches>(mResource, mOpts);
    if (!mCaches) {
        LOGE("create infer cache failed");
        return false;
    }
    if (!InitInferCacheBuffer(config)) {
        return false;
    }
    mInfer = MakeUniqueNoThrow<StreamConformerInfer>(mResourceConfigs.mDataFolder);
    if (!mInfer || !mInfer->Init(model, mOpts, nullptr)) {
        LOGE("init infer failed");
        return false;
    }
    // Each pipeline has its own energy history because the two are reset at different chunks, and
    // token times count from the pipeline's own reset.
    mPrimary.energy = MakeSharedNoThrow<StreamConformerEnergy>(mOpts);
    if (!mPrimary.energy) {
        LOGE("create energy process failed");
        return false;
    }
    mBacktrace.energy = MakeSharedNoThrow<StreamConformerEnergy>(mOpts);
    if (!mBacktrace.energy) {
        LOGE("create backtrace energy process failed");
        return false;
    }
    // One empty queue per channel. UpdateEnergyVecQ() refuses energies whose channel count differs
    // from this size.
    mEnergyVecQ.assign(static_cast<size_t>(mChannelCnt), {});
    return true;
}

// Without caches the encoder would run every chunk without the history it was trained to carry.
bool StreamConformerDecoder::InitInferCacheBuffer(const StreamConformerConfig& config) {
    if (config.mCacheSizes.empty()) {
        LOGE("cache is empty");
        return false;
    }
    // Both pipelines begin with the same masks and offsets, but each needs its own, since it
    // advances through a different stretch of audio.
    for (Pipeline* pipeline : {&mPrimary, &mBacktrace}) {
        mCaches->GenerateCacheMask(pipeline->cacheMasks);
        mCaches->GenerateCacheOffset(pipeline->cacheOffsets);
    }
    if (!mCaches->CreateInferCacheBuffer(mPrimary.caches, config.mCacheSizes)) {
        LOGE("create cache buffer failed");
        return false;
    }
    if (!mCaches->CreateInferCacheBuffer(mBacktrace.caches, config.mCacheSizes)) {
        LOGE("create backtrace cache buffer failed");
        return false;
    }
    LOGI("init infer cache buffer succ");
    return true;
}

// Each pipeline needs its own post process, because this object remembers the short words found so
// far and is reset together with its search. GetBestResult() lets the back-trace pass consult the
// primary one.
bool StreamConformerDecoder::CreatePostProcess(const std::shared_ptr<LocalAsrEngineParams>& params) {
    mPrimary.postProcess = MakeSharedNoThrow<StreamConformerPostProcess>(mDecoderId, mChannel, mChannelCnt);
    if (!mPrimary.postProcess) {
        LOGE("create post process failed");
        return false;
    }
    if (!mPrimary.postProcess->InitProcessor(mResource, params)) {
        LOGE("post process init failed");
        return false;
    }
    LOGI("create post process succ");
    mBacktrace.postProcess = MakeSharedNoThrow<StreamConformerPostProcess>(mDecoderId, mChannel, mChannelCnt);
    if (!mBacktrace.postProcess) {
        LOGE("create backtrace post process failed");
        return false;
    }
    if (!mBacktrace.postProcess->InitProcessor(mResource, params)) {
        LOGE("backtrace post process init failed");
        return false;
    }
    LOGI("create backtrace post process succ");
    return true;
}

// Fails without a completed InitDecoder(), since the thread uses the feature, inference and search
// objects without testing each for null.
bool StreamConformerDecoder::StartDecoding() {
    if (!mInited) {
        LOGW("Decoder is not inited");
        return false;
    }
    if (!StartDecodeThread()) {
        LOGE("create decode thread failed");
        return false;
    }
    return true;
}

void StreamConformerDecoder::ReleaseDecoder() {
    InternalRelease();
}

// The thread is cancelled and joined before anything it uses goes.
void StreamConformerDecoder::InternalRelease() {
    ReleaseRecognition();
    // The null checks here let the release run after an initialisation that stopped half way, and
    // again from the destructor after ReleaseDecoder().
    if (mFeature) {
        mFeature->Uninit();
        mFeature.reset();
    }
    if (mInfer) {
        mInfer->Uninit();
        mInfer.reset();
    }
    for (Pipeline* pipeline : {&mPrimary, &mBacktrace}) {
        pipeline->caches.clear();
        pipeline->cacheMasks.clear();
        pipeline->cacheOffsets.clear();
        pipeline->postProcess.reset();
    }
    mCaches.reset();
    mEndOfUtterance = false;
    mPrimary.search.reset();
    mInited = false;
}

void StreamConformerDecoder::DecodeThreadMain() {
    prctl(PR_SET_NAME, kThreadName);
    LOGI("start stream conformer decode thread");
    {
        const AccelerationHint hint(*mListener);
        QuitRules rules;
        // Fixed for the whole run: the thread may end by itself only if automatic quitting is on
        // and the full-reset flag did not forbid it.
        rules.mayEndItself = mAutoQuit && !mNoAutoQuit;
        // Either ends the thread without a final decode; the base reports the failure.
        try {
            while (true) {
                {
                    // The lease lives in this inner block, so it has ended before PostDecode()
                    // runs. An empty lease is the regular end of the loop and leads on to the
                    // final decode.
                    const BufferLease buffer = NextSampleBuffer(rules);
                    if (!buffer) {
                        break;
                    }
                    // Pushed before decoding, so that the audio of this block is already there
                    // when one of its chunks asks for a report.
                    mReport.Push(*buffer);
                    // A block that cannot be decoded is logged and the loop goes on; one bad block
                    // does not end the recognition.
                    if (!Decode(*buffer)) {
                        LOGE("decode failed");
                    }
                }
                PostDecode();
            }
        } catch (const std::length_error&) {
            LOGE("decode length error");
            throw;
        } catch (const Json::LogicError&) {
            LOGE("decode json logic error");
            throw;
        }
        // Inside the hint, so that its end tells the host that nothing more will come.
        FinalDecodeProcess();
    }
    LOGI("exit stream conformer decode thread");
}

// Feeds one buffer to the front end in 10 ms steps, all channels side by side, and decodes
// whenever features come out. A buffer of any length other than mBufferSize is refused, because
// the channel blocks are located from that length.
bool StreamConformerDecoder::Decode(const Utils::SampleBuffer& buffer) {
    if (!buffer.mData) {
        LOGE("invalid samplebuffer");
        return false;
    }
    if (buffer.mLength != mBufferSize) {
        LOGE("invalid samplebuffer size %{public}u", buffer.mLength);
        return false;
    }
    const auto channels = static_cast<uint32_t>(mChannelCnt);
    if (channels == 0) {
        LOGE("invalid mChannelCnt, %{public}d", mChannelCnt);
        return false;
    }
    // Block j of the buffer is channel j's; each block holds whole 10 ms frames.
    const uint32_t blockBytes = buffer.mLength / channels;
    // With 2 channels, 2560 bytes give blocks of 1280 bytes and 4 frames each; frame 1 of channel
    // 1 then starts at byte 1280 + 320 = 1600.
    const uint32_t frames = blockBytes / kFrameBytes;
    mPcm.resize(channels);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t j = 0; j < channels; ++j) {
            const unsigned char* at = buffer.mData.get() + j * blockBytes + i * kFrameBytes;
            mPcm[j].assign(at, at + kFrameBytes);
        }
        ++mFrameCnt;
        // Emptied for every frame, since DecodeFrame() queues whatever these hold and leftovers
        // would be queued twice.
        mFeatures.clear();
        mEnergies.clear();
        const FeatureResult result = mFeature->Compute(mPcm, mFeatures, mEnergies);
        // A failure gives up the rest of the block. A result that is neither failed nor ready just
        // moves on to the next 10 ms.
        if (result == FEATURE_FAILED) {
            return false;
        }
        if (result == FEATURE_READY && !DecodeFrame()) {
            return false;
        }
    }
    return true;
}

// Queues one step of features and energies and, once the inference has enough frames, runs a whole
// chunk: inference, decision, notification and report.
bool StreamConformerDecoder::DecodeFrame() {
    mInfer->InferPreProcess(mFeatures);
    // Energies have to be queued in step with the feature frames, or token times would point at
    // the energy of other audio.
    if (!UpdateEnergyVecQ(mEnergies)) {
        return false;
    }
    if (!mInfer->NeedInfer()) {
        return true;
    }
    // Counted before the inference so that the result and the log lines of this chunk carry its
    // own number.
    CountChunk();
    InferProcess();
    // Both queues advance only now, after InferProcess(), because the primary and the back-trace
    // pipeline read the same queued window.
    mInfer->InferPostProcess();
    PopEnergyVecQ();
    if (GetBestResult()) {
        // The reset leaves the last result in place, so ReportChunk() below and a later
        // synchronisation point can still send it.
        CallbackResult(LastResultText());
        ResetDecoder();
    }
    ReportChunk();
    return true;
}

bool StreamConformerDecoder::UpdateEnergyVecQ(const std::vector<std::vector<float>>& energies) {
    if (energies.size() != mEnergyVecQ.size() || energies.size() != static_cast<size_t>(mChannelCnt)) {
        LOGE("update energy vec queue failed, params invalid, %{public}zu, %{public}zu", energies.size(),
             mEnergyVecQ.size());
        return false;
    }
    for (size_t c = 0; c < energies.size(); ++c) {
        mEnergyVecQ[c].push_back(energies[c]);
    }
    return true;
}

// Drops the stride of F x S frames, as the inference does with its feature frames.
void StreamConformerDecoder::PopEnergyVecQ() {
    // With 16 chunk frames and a subsampling of 4, 64 frames go and the rest stays for the next
    // window. The smaller of stride and length is taken, so a short queue is emptied and never
    // erased past its end.
    const size_t stride = size_t{mOpts.chunkFrames} * mOpts.subsampling;
    for (StreamConformerEnergy::FrameQueue& queue : mEnergyVecQ) {
        queue.erase(queue.begin(),
                    queue.begin() + static_cast<std::ptrdiff_t>(std::min(stride, queue.size())));
    }
}

// Steps over kNoChunk, which must not appear as a real chunk number because it marks a cleared
// synchronisation point. From 4294967294 the count goes up by 2 and wraps to 0.
void StreamConformerDecoder::CountChunk() {
    mDecodeChunkCnt += mDecodeChunkCnt + 1 == kNoChunk ? 2 : 1;
}

// With a limit of 100 and a lead of 20, this holds for chunks 81 to 100 of the window. A lead of 0
// keeps the back-trace pipeline idle, as the counter does not exceed the limit once InferProcess()
// has adjusted it.
bool StreamConformerDecoder::IsBacktraceActive() const {
    return mBacktraceChunkCnt > mChunkLimit - mBacktraceLead;
}

// A chunk's energies are kept only once the encoder has consumed its frames, so that token times
// keep pointing at the audio under them.
bool StreamConformerDecoder::InferPipeline(Pipeline& pipeline) {
    // Both pipelines write to this one buffer, so a pipeline's search has to consume it before the
    // other is inferred.
    mLogp.clear();
    if (!mInfer->Infer(pipeline.caches, pipeline.cacheMasks, pipeline.cacheOffsets, mLogp)) {
        return false;
    }
    pipeline.energy->UpdateEnergyVec(mEnergyVecQ);
    return true;
}

// Runs the current chunk through the primary pipeline and, in the last part of the window, through
// the back-trace one as well. With a limit of 100 and a lead of 20, chunk 101 makes the pipelines
// change places first, so it is decoded with the history of chunks 81 to 100 only.
void StreamConformerDecoder::InferProcess() {
    if (++mBacktraceChunkCnt > mChunkLimit) {
        ResetBacktraceChunk();
    }
    // If the inference fails, the search keeps its former results and the back-trace pipeline
    // still gets its turn.
    if (InferPipeline(mPrimary)) {
        mPrimary.search->Search(mLogp);
        mPrimary.search->UpdateResult(false);
    }
    if (IsBacktraceActive()) {
        if (InferPipeline(mBacktrace)) {
            mBacktrace.search->Search(mLogp);
            mBacktrace.search->UpdateResult(false);
        }
        LOGI("process backtrace chunk, decode chunk cnt: %{public}u, time: %{public}f", mDecodeChunkCnt,
             TimeSec());
    }
}

// The back-trace pipeline, which ran from a clean state for the last chunks, becomes the primary one;
// the old primary one is cleaned and waits for the next window.
void StreamConformerDecoder::ResetBacktraceChunk() {
    // Set to 1, not 0, because the chunk being processed is already the first of the new window.
    mBacktraceChunkCnt = 1;
    mPrimary.search->Reset();
    mPrimary.postProcess->Reset();
    mPrimary.energy->Reset();
    // Everything moves together: search, post process, energies, caches, masks and offsets.
    // Exchanging only some of them would pair hypotheses with another pipeline's history.
    std::swap(mPrimary, mBacktrace);
    // After the swap, this name stands for the old primary pipeline. Clearing before the swap
    // would wipe the history that is about to take over.
    mCaches->ClearCacheBuffer(mBacktrace.caches);
    mCaches->GenerateCacheMask(mBacktrace.cacheMasks);
    mCaches->GenerateCacheOffset(mBacktrace.cacheOffsets);
    LOGI("reset backtrace chunk cmpl, decode chunk cnt: %{public}u, time: %{public}f", mDecodeChunkCnt,
         TimeSec());
}

// The chunk's records become the last result, which is written out only when it is sent.
bool StreamConformerDecoder::GetBestResult() {
    // The old result goes first, so a chunk that cannot be judged leaves none behind for a report
    // or a synchronisation point.
    mHasLastResult = false;
    mLastRecords.clear();
    if (!mPrimary.postProcess || !mBacktrace.postProcess || !mPrimary.search) {
        return false;
    }
    mHasLastResult = true;
    ConformerPostProcessInfo info;
    info.shortWordsAllowed = mShortWordsAllowed;
    info.searchType = static_cast<int>(mSearchOptions.searchType);
    info.hypothesesToInspect = mHypothesesToInspect;
    info.chunkCount = mDecodeChunkCnt;
    info.timeSec = TimeSec();
    info.route = "primary";
    info.remover = [this](std::vector<TargetWordsInfo>& candidates) { RemoveUnsatisfiedWords(candidates); };
    // Held until the method returns, so it covers the post processing passes as well as the switch
    // read below.
    const auto lock = mEngineParams->LockForReading();
    // The host may turn the report on or off at any time during a recognition.
    mCloudSwitch = mEngineParams->mReportJudgeParams.mCloudSwitch;
    // The primary pipeline decides first. The back-trace one is asked only if no word was accepted
    // here, so one chunk leads to at most one notification.
    if (mPrimary.postProcess->PostProcess(mPrimary.search->Results(), mPrimary.energy->GetBatchEnergyVec(),
                                          info, mLastRecords)) {
        return true;
    }
    if (!IsBacktraceActive()) {
        info.remover = nullptr;
        return MistakeWordsWakeupProcess(info);
    }
    info.route = "secondary";
    // The back-trace post process does not share the primary one's memory of short words, so this
    // lets it ask about a channel. The captured shared pointer keeps that object alive for as long
    // as the filter exists.
    info.candidateFilter = [primary = mPrimary.postProcess](int channel) {
        return primary->IsChannelShortWordsEmitExist(static_cast<size_t>(channel),
                                                     ShortWordRouteType::kWakeup);
    };
    // The rejected primary pass may have left records behind, which must not mix with those of the
    // second pass.
    mLastRecords.clear();
    if (mBacktrace.postProcess->PostProcess(mBacktrace.search->Results(),
                                            mBacktrace.energy->GetBatchEnergyVec(), info, mLastRecords)) {
        return true;
    }
    info.route = "primary";
    return MistakeWordsWakeupProcess(info);
}

// Every chunk without an accepted word still leaves a complete result, for the cloud report and for a
// synchronisation point.
bool StreamConformerDecoder::MistakeWordsWakeupProcess(ConformerPostProcessInfo& info) {
    mLastRecords.clear();
    return mPrimary.postProcess->MistakePostProcess(mPrimary.search->Results(),
                                                    mPrimary.energy->GetBatchEnergyVec(), info, mLastRecords);
}

// Builds the text on demand from the kept records. Without a last result it is empty, which
// CallbackResult() takes as nothing to send.
std::string StreamConformerDecoder::LastResultText() const {
    std::string text;
    if (mHasLastResult) {
        BuildResult(mLastRecords, text);
    }
    return text;
}

// While the user has wake words of their own, the default one is never accepted.
void StreamConformerDecoder::RemoveUnsatisfiedWords(std::vector<TargetWordsInfo>& candidates) const {
    if (!mSelfDefWakeup) {
        return;
    }
    // Compares the display text, not the key, and keeps the order of the remaining candidates.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const TargetWordsInfo& c) { return c.text == kDefaultWakeupWord; }),
                     candidates.end());
}

// Writes one entry per channel whatever the number of records; channels without a record get a
// plain "unconfident" entry. BatchNum therefore always matches the array length, which
// NeedCloudReport() insists on.
void StreamConformerDecoder::BuildResult(const std::vector<DecodeResultInfo>& records,
                                         std::string& text) const {
    Json::Value root;
    Json::Value& batch = root["BatchResultInfo"];
    // Made an array explicitly, because an untouched value would be written as null if there were
    // no channels.
    batch = Json::Value(Json::arrayValue);
    for (int i = 0; i < mChannelCnt; ++i) {
        Json::Value channel;
        const auto index = static_cast<size_t>(i);
        if (index < records.size()) {
            const DecodeResultInfo& r = records[index];
            channel["result_type"] = r.resultType;
            channel["pinyin"] = r.pinyin;
            channel["word"] = r.word;
            channel["score"] = r.score;
            channel["energy"] = r.energy;
            channel["trunk_cnt_decoded"] = mDecodeChunkCnt;
            channel["time_interval"] = r.timeInterval;
            channel["trigger_type"] = r.triggerType;
            channel["word_start_frame"] = r.wordStartFrame;
            channel["word_end_frame"] = r.wordEndFrame;
            channel["word_end_to_end_frame"] = 0;
            // The number counts from the decoder's first channel: with mChannel 4, record 1 is
            // reported as channel 5.
            channel["channel"] = mChannel + i;
            // Without the switch these fields are absent, so NeedCloudReport() finds no request in
            // the text and no report follows.
            if (mCloudSwitch) {
                channel["report_with_wakeup"] =
                    r.resultType == "wakeup" || r.resultType == "short_words_wakeup";
                channel["report_type"] = "conformer";
                channel["ReportResult"] = r.reportFlag;
                channel["ReportWord"] = r.word;
            }
        } else {
            channel["result_type"] = "unconfident";
            channel["score"] = 0.0;
            channel["energy"] = 0.0;
            channel["word_start_frame"] = 0;
            channel["word_end_frame"] = 0;
            channel["word_end_to_end_frame"] = 0;
            channel["channel"] = mChannel + i;
        }
        batch.append(channel);
    }
    root["BatchNum"] = mChannelCnt;
    root["decoder_trunk_cnt_decoded"] = mDecodeChunkCnt;
    root["DecoderId"] = mDecoderId;
    text = root.toStyledString();
}

void StreamConformerDecoder::CallbackResult(const std::string& text) const {
    if (text.empty()) {
        LOGI("result is null");
        return;
    }
    Notify(ASR_EVENT_RESULT, text);
}

// Returns one pipeline to the state before its first chunk. The cache buffers are rewritten in
// place, and parts that do not exist are passed over.
void StreamConformerDecoder::ResetPipeline(Pipeline& pipeline) {
    if (mCaches) {
        mCaches->ClearCacheBuffer(pipeline.caches);
        mCaches->GenerateCacheMask(pipeline.cacheMasks);
        mCaches->GenerateCacheOffset(pipeline.cacheOffsets);
    }
    if (pipeline.search) {
        pipeline.search->Reset();
    }
    if (pipeline.postProcess) {
        pipeline.postProcess->Reset();
    }
    if (pipeline.energy) {
        pipeline.energy->Reset();
    }
}

// Starts a new window in which the next chunk is number 1. mDecodeChunkCnt runs on, because
// synchronisation points are matched against it, and frames already queued are kept for the next
// chunk.
void StreamConformerDecoder::ResetDecoder() {
    mBacktraceChunkCnt = 0;
    ResetPipeline(mPrimary);
    ResetPipeline(mBacktrace);
}

// Runs after each block, once its lease has ended. A synchronisation point is answered before any
// audio is dropped, so the answer still reflects what was decoded.
void StreamConformerDecoder::PostDecode() {
    ResetSyncChunk();
    if (IsDecodingDelayed(mDecodeChunkCnt)) {
        DropDataAndChaseUp(mDecodeChunkCnt, 0);
        // Dropped audio leaves a gap, and the caches and hypotheses from before it would not fit
        // what comes next.
        ResetDecoder();
    }
}

// The point is taken and cleared before the answer goes out, so that one set meanwhile is kept.
void StreamConformerDecoder::ResetSyncChunk() {
    const std::optional<unsigned> requester = TakeSyncChunk(mDecodeChunkCnt);
    if (!requester) {
        return;
    }
    // For this requester a pending short word takes precedence. The answer goes out without a
    // reset, so the short word can still be completed by the following chunks.
    if (*requester == kE2EDecoderType && !IsShortWordsInterceptEmitEmpty()) {
        NotifySyncChunk(GenerateInterceptResult());
        LOGI("conformer reset sync chunk for intercept e2e, %{public}u, %{public}u", mDecoderId,
             mDecodeChunkCnt);
        return;
    }
    // Any other case gets the last result, possibly an empty text, and both pipelines then start
    // afresh.
    NotifySyncChunk(LastResultText());
    ResetDecoder();
}

// True also stands for "not applicable": if short words or interception are off, ResetSyncChunk()
// answers in the ordinary way. Otherwise both pipelines must be free of pending words, since
// either may have found one.
bool StreamConformerDecoder::IsShortWordsInterceptEmitEmpty() const {
    if (!mPrimary.postProcess || !mBacktrace.postProcess || !mShortWordsAllowed || !mInterceptEnable) {
        return true;
    }
    return mPrimary.postProcess->IsShortWordsEmitMapEmpty(ShortWordRouteType::kIntercept) &&
           mBacktrace.postProcess->IsShortWordsEmitMapEmpty(ShortWordRouteType::kIntercept);
}

// Only the first channel carries the intercept type; BuildResult() fills in the others as
// "unconfident". The last result is not touched.
std::string StreamConformerDecoder::GenerateInterceptResult() const {
    DecodeResultInfo record;
    record.resultType = "intercep_e2e_wakeup";
    std::string text;
    BuildResult({record}, text);
    return text;
}

// Decodes the frames left over when the utterance ended before another chunk was complete. After a
// cancel or stop nothing is decoded or sent.
void StreamConformerDecoder::FinalDecodeProcess() {
    if (!mInfer || !mPrimary.search) {
        LOGW("decoder is null");
        return;
    }
    if (mToCancel || mToStop) {
        LOGI("decoder finish, cancal: %{public}d, stop: %{public}d", mToCancel.load(), mToStop.load());
        return;
    }
    if (mEndOfUtterance && mInfer->QueuedFrames() > 0) {
        // Only the primary pipeline takes part, since no later window will need the back-trace
        // one. The chunk is counted after the inference, so a failed one does not use up a number.
        if (!InferPipeline(mPrimary)) {
            LOGE("end of utterance, infer fail");
            return;
        }
        CountChunk();
        LOGI("end of utterance, infer succ");
        mPrimary.search->Search(mLogp);
        // The search may be finalised only after the last frames have gone in, and the results are
        // read after that, so they reflect the finished search.
        mPrimary.search->FinalizeSearch();
        mPrimary.search->UpdateResult(true);
        if (GetBestResult()) {
            CallbackResult(LastResultText());
            ResetDecoder();
        }
    }
    // Also reached when no frames were left, so a point that is due at this chunk still gets its
    // answer.
    ResetSyncChunk();
}

// The report buffer is advanced for a chunk without a request too, with an empty text, so that a
// report held from an earlier chunk can come due.
void StreamConformerDecoder::HandleReportPcm(const std::string& result) {
    SendDueReport(mReport.AdvanceChunk(NeedCloudReport(result) ? result : std::string()));
}

// As HandleReportPcm() with the last result, which is written out only when it asks for a report.
void StreamConformerDecoder::ReportChunk() {
    SendDueReport(mReport.AdvanceChunk(LastResultWantsReport() ? LastResultText() : std::string()));
}

bool StreamConformerDecoder::LastResultWantsReport() const {
    if (!mHasLastResult || !mCloudSwitch) {
        return false;
    }
    // Records beyond the channel count are ignored because BuildResult() does not write them
    // either. The answer thus agrees with what NeedCloudReport() would read from the finished
    // text.
    const size_t channels = std::min(mLastRecords.size(), static_cast<size_t>(std::max(mChannelCnt, 0)));
    return std::any_of(mLastRecords.begin(), mLastRecords.begin() + static_cast<std::ptrdiff_t>(channels),
                       [](const DecodeResultInfo& record) { return record.reportFlag; });
}

// An empty text means that no report is due at this chunk. One that cannot be parsed is dropped
// without a notification.
void StreamConformerDecoder::SendDueReport(const std::string& due) {
    Json::Value report;
    if (!due.empty() && UpdateBestReport(due, report)) {
        Notify(ASR_EVENT_RESULT, report.toStyledString());
    }
}

// Looks for a channel that asks for a report. The types are tested before each access because
// JsonCpp throws on an unsuitable one, and its logic error would end the decode thread.
bool StreamConformerDecoder::NeedCloudReport(const std::string& text) const {
    Json::Value root;
    if (!Utils::StringUtil::ParseJsonStr(text, root) || !root.isObject()) {
        LOGW("fail to parse conformer report info");
        return false;
    }
    // A text without BatchNum is taken to describe one channel. If the count and the array length
    // disagree, the text is refused as a whole.
    const unsigned count =
        root.isMember("BatchNum") && root["BatchNum"].isIntegral() ? root["BatchNum"].asUInt() : 1;
    const Json::Value& batch = root["BatchResultInfo"];
    if (!batch.isArray() || batch.size() != count) {
        LOGW("conformer batch result is invalid");
        return false;
    }
    for (const Json::Value& channel : batch) {
        if (channel.isObject() && channel["ReportResult"].isBool() && channel["ReportResult"].asBool()) {
            return true;
        }
    }
    return false;
}

// The first channel that asked for the report is marked "report", later ones are blanked.
bool StreamConformerDecoder::UpdateBestReport(const std::string& held, Json::Value& out) {
    if (!Utils::StringUtil::ParseJsonStr(held, out) || !out["BatchResultInfo"].isArray()) {
        return false;
    }
    bool first = true;
    // If channels 1 and 2 of three asked, channel 1 becomes "report", channel 2 gets an empty type
    // and channel 0 keeps the type it had.
    for (Json::Value& channel : out["BatchResultInfo"]) {
        if (channel.isObject() && channel["ReportResult"].isBool() && channel["ReportResult"].asBool()) {
            channel["result_type"] = first ? "report" : "";
            first = false;
        }
    }
    return true;
}

}  // namespace AudioEngine::Speech::Asr
