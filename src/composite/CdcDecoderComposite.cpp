#include "composite/CdcDecoderComposite.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

#include <murmel/EngineTypes.h>

#include "composite/CompositeDecoderFactory.h"
#include "composite/DecoderCompositeListener.h"
#include "compute/ModelCrypto.h"
#include "config/AsrEventType.h"
#include "conformer/ConformerDecoderResource.h"
#include "decoder/AudioIntake.h"
#include "decoder/PostProcessor.h"
#include "decoder/PostProcessorFactory.h"
#include "decoder/tdnn/TdnnNnet2DecoderResource.h"
#include "decoder/tdnn/TdnnNnet3DecoderResource.h"
#include "support/CdcCloudDataUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "CdcDecoderComposite";

constexpr uint32_t kQueueCapacity = 100;
constexpr int kBlockBytes = 640;                // 20 ms of one channel
constexpr int32_t kCompositeReportBlocks = 75;  // 3 s of report audio for each TDNN child
constexpr char kAlwaysMistaken[] = "声音小一点";

// A write as the host made it, and the bytes of each channel's block in it.
struct BlockedWrite {
    const unsigned char* data;
    int len;
    int offset;
    int blockBytes;
};

// Hands `child` `count` blocks from block `first` on. A block's place grows with the host's offset and
// count, so it is reckoned in 64 bits; one that an int cannot hold lies past the end of the buffer, and
// is refused here as the child's intake refuses any other.
void WriteBlocks(AsrDecoder& child, const BlockedWrite& write, int64_t first, int64_t count) {
    using Limits = std::numeric_limits<int>;
    const int64_t start = write.offset + first * write.blockBytes;
    const int64_t bytes = count * write.blockBytes;
    if (start < Limits::min() || start > Limits::max() || bytes < Limits::min() || bytes > Limits::max()) {
        LOGW("offset error: block %{public}lld of %{public}d bytes at offset %{public}d, length %{public}d",
             static_cast<long long>(first), write.blockBytes, write.offset, write.len);
        return;
    }
    child.WriteAudio(write.data, write.len, static_cast<int>(start), static_cast<int>(bytes));
}

}  // namespace

CdcDecoderComposite::CdcDecoderComposite() = default;

CdcDecoderComposite::~CdcDecoderComposite() {
    InternalRelease();
    mDecoderMap.clear();
    mDecoderInfos.clear();
    mIsDecodersCreated = false;
    ModelCrypto::ReleaseModelCrypto();
}

template <typename Call>
void CdcDecoderComposite::ForEachChild(Call call) const {
    for (const auto& [key, info] : mDecoderMap) {
        call(*info.decoder);
    }
}

// ---- Set-up ----

void CdcDecoderComposite::SetCompositeNum(int channelCnt, int compositeNum) {
    mCompositeNum = std::min(channelCnt, compositeNum);
    mMaxCompositeNum = compositeNum;
    LOGI("SetCompositeNum, %{public}d, maxNum: %{public}d", mCompositeNum, mMaxCompositeNum);
}

void CdcDecoderComposite::SetDecoderInfos(const std::vector<DecoderInfo>& infos) {
    mDecoderInfos = infos;
}

int CdcDecoderComposite::InitBufferQueue(unsigned count) {
    if (!CreateDecoders()) {
        return ENGINE_ERROR_FAILED;
    }
    for (const auto& [key, info] : mDecoderMap) {
        if (info.decoder->InitBufferQueue(count) != 0) {
            return ENGINE_ERROR_FAILED;
        }
    }
    return 0;
}

bool CdcDecoderComposite::CreateDecoders() {
    if (mCompositeNum < 1 || mCompositeNum > mMaxCompositeNum) {
        LOGE("Invalid composite num %{public}d", mCompositeNum);
        return false;
    }
    if (mIsDecodersCreated) {
        LOGW("decoders has created, no need create again");
        return true;
    }
    int32_t decoders = 0;
    bool ok = true;
    for (const DecoderInfo& info : mDecoderInfos) {
        const bool made = info.isBatch ? CreateBatchDecoder(info) : CreateSingleDecoders(info);
        if (!made) {
            LOGE("Create decoder failed decoderType %{public}d", info.type);
            ok = false;
            break;
        }
        decoders += info.isBatch ? 1 : std::max(info.channelCount, 0);
        mChannelNum += info.channelCount;
    }
    if (!ok) {
        return false;
    }
    mDecoderNum = decoders;
    mSyncDecoderNum = static_cast<int32_t>(std::count_if(
        mDecoderMap.begin(), mDecoderMap.end(), [](const auto& entry) { return entry.second.synchronises; }));
    LOGI("create decoders cmpl, %{public}u", static_cast<unsigned>(mDecoderNum));
    mIsDecodersCreated = true;
    mRecognizedWords.assign(static_cast<size_t>(std::max(mChannelNum, 0)), std::string());
    return true;
}

int CdcDecoderComposite::TakeDecoderId() {
    for (int id = 0; id < kMaxChildren; ++id) {
        if (!mDecoderIdUsed[static_cast<size_t>(id)]) {
            mDecoderIdUsed[static_cast<size_t>(id)] = true;
            return id;
        }
    }
    return -1;
}

// Only the first mCompositeNum children of a single row get audio, and the semantic decoder never
// answers a synchronisation point.
bool CdcDecoderComposite::CreateSingleDecoders(const DecoderInfo& info) {
    for (int32_t i = 0; i < info.channelCount; ++i) {
        const int32_t channel = info.channel + i;
        const int id = TakeDecoderId();
        if (id < 0) {
            LOGE("create single decoder failed, invalid decoder id");
            return false;
        }
        std::shared_ptr<AsrDecoder> decoder = CompositeDecoderFactory::CreateDecoder(
            static_cast<DecoderType>(info.type), static_cast<unsigned>(id), channel, 1);
        if (decoder == nullptr) {
            return false;
        }
        const bool answers = info.type != DECODER_TYPE_SEMANTIC_CMD && i < mCompositeNum;
        mDecoderMap.emplace(DecoderMapKey{channel, info.type},
                            DecoderCompInfo{std::move(decoder), false, answers});
        LOGI("create single decoder: decoder id: %{public}u, channel %{public}d, decoderType %{public}d",
             static_cast<unsigned>(id), channel, info.type);
    }
    return true;
}

bool CdcDecoderComposite::CreateBatchDecoder(const DecoderInfo& info) {
    const int id = TakeDecoderId();
    if (id < 0) {
        LOGE("create batch decoder failed, invalid decoder id");
        return false;
    }
    std::shared_ptr<AsrDecoder> decoder = CompositeDecoderFactory::CreateDecoder(
        static_cast<DecoderType>(info.type), static_cast<unsigned>(id), info.channel, info.channelCount);
    if (decoder == nullptr) {
        return false;
    }
    decoder->SetDataChannelNum(info.channelCount);
    const bool answers = info.type != DECODER_TYPE_SEMANTIC_CMD;
    mDecoderMap.emplace(DecoderMapKey{info.channel, info.type},
                        DecoderCompInfo{std::move(decoder), true, answers});
    LOGI("create batch decoder succ, decoder id: %{public}u, channel %{public}d, decoderType %{public}d",
         static_cast<unsigned>(id), info.channel, info.type);
    return true;
}

void CdcDecoderComposite::SetVoiceDetector(std::shared_ptr<VoiceDetector> detector) {
    ForEachChild([&](AsrDecoder& child) { child.SetVoiceDetector(detector); });
}

void CdcDecoderComposite::SetAutoQuit(bool autoQuit) {
    ForEachChild([&](AsrDecoder& child) { child.SetAutoQuit(autoQuit); });
}

void CdcDecoderComposite::EnableDBNorm(uint16_t max) {
    ForEachChild([&](AsrDecoder& child) { child.EnableDBNorm(max); });
}

void CdcDecoderComposite::SetLowThresReportFlag(int channel, bool on) {
    for (const auto& [key, info] : mDecoderMap) {
        info.decoder->SetLowThresReportFlag(channel, on && key.channel == channel);
    }
}

void CdcDecoderComposite::SetDecExtFunction(const DecExtFunction& ext) {
    ForEachChild([&](AsrDecoder& child) { child.SetDecExtFunction(ext); });
}

void CdcDecoderComposite::UpdateWordConfThres() {
    ForEachChild([](AsrDecoder& child) { child.UpdateWordConfThres(); });
}

// ---- One recognition ----

bool CdcDecoderComposite::SetPostProcessor(int scenario) {
    mPostProcessor = PostProcessorFactory::CreatePostProcessor(scenario);
    bool ok = mPostProcessor != nullptr;
    if (!ok) {
        LOGE("post processor is null");
    }
    for (auto it = mDecoderMap.begin(); ok && it != mDecoderMap.end(); ++it) {
        if (!it->second.decoder->SetPostProcessor(scenario)) {
            LOGE("set post processor failed");
            ok = false;
        }
    }
    if (!ok) {
        mDecoderListener.reset();
        ReleaseDecoder();
    }
    return ok;
}

bool CdcDecoderComposite::LoadResource(const DecoderResourceConfigs& configs,
                                       const std::shared_ptr<LocalAsrEngineParams>& params) {
    mResourceConfigs = configs;
    if (!GetDecoderResource()) {
        return false;
    }
    if (!mDecoderResource->LoadResource(params)) {
        return false;
    }
    ForEachChild([&](AsrDecoder& child) { child.SetLoadResource(mDecoderResource, configs); });
    return true;
}

bool CdcDecoderComposite::GetDecoderResource() {
    mDecoderResource.reset();
    int32_t kind = DECODER_TYPE_TDNN_NNET2;
    for (const DecoderInfo& info : mDecoderInfos) {
        if (info.type == DECODER_TYPE_TDNN_NNET3 || info.type == DECODER_TYPE_STREAM_CONFORMER) {
            kind = info.type;
            break;
        }
    }
    if (kind == DECODER_TYPE_TDNN_NNET3) {
        mDecoderResource = MakeSharedNoThrow<TdnnNnet3DecoderResource>(mResourceConfigs);
    } else if (kind == DECODER_TYPE_STREAM_CONFORMER) {
        mDecoderResource = MakeSharedNoThrow<ConformerDecoderResource>(mResourceConfigs);
    } else {
        mDecoderResource = MakeSharedNoThrow<TdnnNnet2DecoderResource>(mResourceConfigs);
    }
    if (mDecoderResource == nullptr) {
        LOGE("creat DecoderResource fail");
        return false;
    }
    return true;
}

void CdcDecoderComposite::UnloadResource() {
    if (mDecoderResource == nullptr) {
        return;
    }
    ForEachChild([&](AsrDecoder& child) { child.SetLoadResource(nullptr, mResourceConfigs); });
    mDecoderResource->UnloadResource();
    mDecoderResource.reset();
}

bool CdcDecoderComposite::InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) {
    if (mLoop.Queue() != nullptr) {
        InternalRelease();  // a start without the release of the one before
    }
    if (params != nullptr) {
        InitEventProcessFunc(*params);
        mReportHoldWrites = static_cast<int32_t>(params->mCloudReportParams.reportWaitWrites);
        InitMistakeCmdWordSet(*params);
        const auto lock = params->LockForWriting();
        params->mReportBlockNum = kCompositeReportBlocks;
    } else {
        mEventProcessFunc = &CdcDecoderComposite::HandleWhatResultMsg;
        mSyncProcessFunc = &CdcDecoderComposite::HandleSyncMsg;
    }
    // The queue comes first, for the listener posts into it.
    mDecoderListener =
        mLoop.Open(kQueueCapacity) ? MakeSharedNoThrow<DecoderCompositeListener>(mLoop.Queue()) : nullptr;
    if (mDecoderListener == nullptr) {
        LOGE("creat DecoderListener fail");
        mLoop.Stop();
        return false;
    }
    for (const auto& [key, info] : mDecoderMap) {
        info.decoder->SetListener(mDecoderListener);
        if (!info.decoder->InitDecoder(params)) {
            mDecoderListener.reset();
            ReleaseDecoder();
            return false;
        }
    }
    if (!mLoop.Start([this](const MessagePtr& message) { ProcessDecoderEvents(message); })) {
        mDecoderListener.reset();
        ReleaseDecoder();
        return false;
    }
    mHighestScoreResult.ClearResult();
    mEngineParams = std::move(params);
    mChildrenInited = true;
    return true;
}

void CdcDecoderComposite::InitEventProcessFunc(const LocalAsrEngineParams& params) {
    if (params.mCompositeWakeupStrategy == 1) {
        mEventProcessFunc = &CdcDecoderComposite::HandleWhatResultMsgStrategy1;
        mSyncProcessFunc = &CdcDecoderComposite::HandleSyncMsgStrategy1;
    } else {
        mEventProcessFunc = &CdcDecoderComposite::HandleWhatResultMsg;
        mSyncProcessFunc = &CdcDecoderComposite::HandleSyncMsg;
    }
}

void CdcDecoderComposite::InitMistakeCmdWordSet(const LocalAsrEngineParams& params) {
    mMistakeCmdWords.clear();
    if (!params.mMistakeCmdWords.empty()) {
        mMistakeCmdWords = params.mMistakeCmdWords;
    } else {
        for (const auto& [word, keys] : params.mMistakeCmdWordsMap) {
            mMistakeCmdWords.insert(word);
        }
    }
    mMistakeCmdWords.insert(kAlwaysMistaken);
}

bool CdcDecoderComposite::StartDecoding() {
    std::vector<AsrDecoder*> started;
    for (const auto& [key, info] : mDecoderMap) {
        if (!info.decoder->StartDecoding()) {
            // The engine releases the children next; none of them may still be decoding then.
            for (AsrDecoder* child : started) {
                child->CancelDecoding();
            }
            return false;
        }
        started.push_back(info.decoder.get());
    }
    return true;
}

void CdcDecoderComposite::StopDecoding() {
    ForEachChild([](AsrDecoder& child) { child.StopDecoding(); });
}

void CdcDecoderComposite::CancelDecoding() {
    ForEachChild([](AsrDecoder& child) { child.CancelDecoding(); });
}

void CdcDecoderComposite::ReleaseDecoder() {
    InternalRelease();
}

void CdcDecoderComposite::InternalRelease() {
    mLoop.Stop();
    if (mPostProcessor != nullptr) {
        mPostProcessor->ReleaseProcessor();
    }
    ForEachChild([](AsrDecoder& child) { child.ReleaseDecoder(); });
    mDecoderListener.reset();
    ResetResult();
}

// ---- Audio ----

int CdcDecoderComposite::GetDataLenOfPerChannel(int length) const {
    if (length % mCompositeNum != 0) {
        LOGW("missing %{public}d byte data", length % mCompositeNum);
    }
    if (length < 1) {
        return 0;
    }
    const int blocks = length / kBlockBytes;
    return blocks == mCompositeNum ? length / blocks : kBlockBytes;
}

void CdcDecoderComposite::WriteAudio(const unsigned char* data, int len, int offset, int n) {
    if (mCompositeNum == 0) {
        LOGE("Invalid composite num %{public}d", 0);
        return;
    }
    // Checked as a child's intake checks, before any block's place is reckoned from them: a refused
    // write reaches no child and counts for no hold.
    if (!AudioIntake::IsWriteInBuffer(data, len, offset, n)) {
        return;
    }
    const int perBlock = GetDataLenOfPerChannel(n);
    for (const DecoderInfo& info : mDecoderInfos) {
        if (info.isBatch) {
            auto it = mDecoderMap.find({info.channel, info.type});
            if (it != mDecoderMap.end()) {
                WriteBlocks(*it->second.decoder, {data, len, offset, perBlock}, info.blockIndex,
                            info.channelCount);
            }
            continue;
        }
        const int32_t fed = std::min(mCompositeNum, info.channelCount);
        for (int32_t i = 0; i < fed; ++i) {
            auto it = mDecoderMap.find({info.channel + i, info.type});
            if (it == mDecoderMap.end()) {
                LOGI("writeAudio decoder not exist channel %{public}d", info.channel + i);
                continue;
            }
            WriteBlocks(*it->second.decoder, {data, len, offset, perBlock}, int64_t{info.blockIndex} + i, 1);
        }
    }
    HoldPreWakeup();
    HoldReports();
}

// ---- The composite's thread ----

void CdcDecoderComposite::ProcessDecoderEvents(const MessagePtr& message) {
    Handler handler = nullptr;
    switch (message->mId) {
        case ASR_EVENT_SYNC_CHUNK:
            handler = mSyncProcessFunc;
            break;
        case ASR_EVENT_RESULT:
            handler = mEventProcessFunc;
            break;
        default:
            return;  // the children's other notifications stay here
    }
    if (handler == nullptr) {
        LOGE("decoder msg proc func is null");
        return;
    }
    (this->*handler)(message);
}

unsigned CdcDecoderComposite::GetDecoderTypeByDecoderId(unsigned decoderId) const {
    for (const auto& [key, info] : mDecoderMap) {
        if (info.decoder->GetDecoderId() == decoderId) {
            return static_cast<unsigned>(key.type);
        }
    }
    return 9;
}

// ---- Report audio ----

std::shared_ptr<unsigned char> CdcDecoderComposite::GetCloudReportData(unsigned decoderId, int channel,
                                                                       int& length) {
    LOGI("get cloud report data, decoder id: %{public}u, channel id: %{public}d", decoderId, channel);
    if (!mChildrenInited || channel < 0) {
        return nullptr;
    }
    for (const auto& [key, info] : mDecoderMap) {
        if (info.decoder->GetDecoderId() != decoderId) {
            continue;
        }
        const ReportPcm pcm = info.decoder->GetReportPcm();
        if (pcm.data == nullptr || pcm.bytes == 0) {
            return nullptr;
        }
        const int channels = std::max(info.decoder->GetDataChannelNum(), 1);
        if (info.isBatch) {
            const int bytes = static_cast<int>(pcm.bytes) / channels;
            auto copy = Utils::CdcCloudDataUtil::GetCloudReportDataForBatch(
                pcm.data, channel % channels, bytes, static_cast<unsigned>(channels));
            if (copy != nullptr) {
                length = bytes;
            }
            return copy;
        }
        if (channel != key.channel) {
            return nullptr;
        }
        auto copy = Utils::CdcCloudDataUtil::GetCloudReportData(pcm.data, static_cast<int>(pcm.bytes));
        if (copy != nullptr) {
            length = static_cast<int>(pcm.bytes);
        }
        return copy;
    }
    return nullptr;
}

}  // namespace AudioEngine::Speech::Asr
