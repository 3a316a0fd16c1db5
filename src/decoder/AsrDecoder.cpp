#include "decoder/AsrDecoder.h"

#include <algorithm>
#include <fstream>

#include <murmel/EngineTypes.h>

#include "decoder/PostProcessor.h"
#include "decoder/PostProcessorFactory.h"
#include "kaldi_ext/nnet2/DecodableNnet2Online.h"
#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "AsrDecoder";

constexpr int32_t kMaxChunkMs = 2000;  // of all data channels together
constexpr uint32_t kBytesPerMs = 32;   // 16-bit samples at 16 kHz

// The backlog, in chunks, beyond which the decoder drops audio, by mDecodeMode.
constexpr uint64_t kBacklogLimits[] = {100, 3};

}  // namespace

AsrDecoder::AsrDecoder(unsigned decoderId, int channel, int channelCnt, uint32_t bufferSize)
    : mDecoderId(decoderId), mChannel(channel), mChannelCnt(channelCnt), mBufferSize(bufferSize) {}

void AsrDecoder::SetDataChannelNum(int channelNum) {
    mDataChannelNum = std::max(channelNum, 1);
}

int AsrDecoder::InitBufferQueue(unsigned count) {
    if (mIntake.IsInited()) {
        return 0;
    }
    const uint32_t bufferSize = mBufferSize * static_cast<uint32_t>(mDataChannelNum);
    if (!mIntake.Init(bufferSize, count)) {
        return ENGINE_ERROR_NO_MEMORY;
    }
    mBufferSize = bufferSize;  // from now on one buffer holds a block of every channel
    return 0;
}

void AsrDecoder::SetVoiceDetector(std::shared_ptr<VoiceDetector> detector) {
    mVoiceDetector = std::move(detector);
}

void AsrDecoder::SetListener(std::shared_ptr<AsrDecoderListener> listener) {
    mListener = std::move(listener);
}

bool AsrDecoder::SetPostProcessor(int scenario) {
    std::shared_ptr<PostProcessor> processor = PostProcessorFactory::CreatePostProcessor(scenario);
    if (processor == nullptr) {
        LOGE("post processor is null");
        return false;
    }
    mPostProcessor = std::move(processor);
    return true;
}

bool AsrDecoder::InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) {
    if (params == nullptr || mListener == nullptr || mVoiceDetector == nullptr || mPostProcessor == nullptr) {
        LOGE("init decoder failed, invalid params");
        return false;
    }
    InitParams();
    if (!mVoiceDetector->Init(params)) {
        LOGE("init detector failed");
        return false;
    }

    // A chunk is a whole number of buffers, and at least one: the backlog is counted in chunks.
    const int64_t chunkMs = int64_t{mDataChannelNum} * params->chunk_length_ms_;
    const uint64_t chunkBytes =
        chunkMs >= 1 && chunkMs <= kMaxChunkMs ? chunkMs * kBytesPerMs / mBufferSize * mBufferSize : 0;
    if (chunkBytes == 0) {
        LOGE("chunk length is invalid, init decoder fail");
        return false;
    }
    mChunkBytes = static_cast<uint32_t>(chunkBytes);
    mChunkSamples = mChunkBytes / sizeof(int16_t);
    LOGI("chunk length: %{public}u samples", mChunkSamples);
    mEngineParams = std::move(params);
    return true;
}

void AsrDecoder::SetAutoQuit(bool autoQuit) {
    LOGI("autoQuit flag %{public}d", autoQuit);
    mAutoQuit = autoQuit;
}

void AsrDecoder::WriteAudio(const unsigned char* data, int len, int offset, int n) {
    if (!mIntake.Write(data, len, offset, n)) {
        LOGW("buffer full, decoder id: %{public}u, channel:%{public}d", GetDecoderId(), mChannel);
    }
}

void AsrDecoder::ClearBufferQueue() {
    LOGI("clear buffer queue");
    mIntake.Clear();
}

void AsrDecoder::SetSkipFrame(bool skip) {
    LOGI("is skip frame %{public}d", skip);
    kaldi::nnet2::SkipFrameFlag = skip;
}

void AsrDecoder::EnableDBNorm(uint16_t max) {
    LOGI("enable dbnorm, max %{public}u", static_cast<unsigned>(max));
    mIntake.EnableDBNorm(max);
}

bool AsrDecoder::SetSyncChunk(unsigned chunk, unsigned decoderType) {
    mSyncChunk = uint64_t{decoderType} << 32U | chunk;
    LOGI("sync chunk: %{public}u, channel: %{public}d, decoder type: %{public}u", chunk, mChannel,
         decoderType);
    return true;
}

void AsrDecoder::InitParams() {
    mAutoQuit = true;
    mIntake.DisableDBNorm();
    mSyncChunk = kNoSyncChunk;
}

void AsrDecoder::Notify(AsrEventType event, const std::string& text) const {
    if (mListener != nullptr) {
        mListener->Notify(event, 0, 0, text);
    }
}

std::optional<unsigned> AsrDecoder::TakeSyncChunk(unsigned decodedChunks) {
    uint64_t sync = mSyncChunk.load();
    if (sync == kNoSyncChunk || decodedChunks < static_cast<uint32_t>(sync)) {
        return std::nullopt;
    }
    // A composite may set a new point meanwhile; that one stays.
    if (!mSyncChunk.compare_exchange_strong(sync, kNoSyncChunk)) {
        return std::nullopt;
    }
    return static_cast<unsigned>(sync >> 32U);
}

void AsrDecoder::NotifySyncChunk(const std::string& result) const {
    Notify(ASR_EVENT_RESULT, result);
    Notify(ASR_EVENT_SYNC_CHUNK);
}

uint64_t AsrDecoder::Backlog(unsigned decodedChunks) const {
    if (mChunkBytes == 0) {
        return 0;
    }
    const uint64_t written = mIntake.WrittenBytes() / mChunkBytes;
    return written > decodedChunks ? written - decodedChunks : 0;
}

bool AsrDecoder::IsDecodingDelayed(unsigned decodedChunks) const {
    const uint64_t backlog = Backlog(decodedChunks);
    if (backlog == 0) {
        return false;
    }
    if (mDecodeMode < 0 || mDecodeMode >= static_cast<int>(std::size(kBacklogLimits))) {
        LOGW("unknown decode mode %{public}d", mDecodeMode);
        return false;
    }
    if (backlog <= kBacklogLimits[mDecodeMode]) {
        return false;
    }
    LOGI("decoding progress accumulated %{public}u chunks", static_cast<unsigned>(backlog));
    return true;
}

unsigned AsrDecoder::DropDataAndChaseUp(unsigned& decodedChunks, unsigned bufferedBytes) {
    const uint64_t backlog = Backlog(decodedChunks);
    if (backlog == 0) {
        return 0;
    }
    // The newest chunk stays.
    const uint64_t droppedChunks = backlog - 1;
    const int64_t buffers = static_cast<int64_t>(droppedChunks * mChunkBytes / mBufferSize) -
                            static_cast<int64_t>(bufferedBytes / mBufferSize);
    LOGI(
        "buffer size: %{public}u, already buffered size %{public}u, drop %{public}d chunks, %{public}d "
        "sample "
        "buffs",
        mBufferSize, bufferedBytes, static_cast<int>(droppedChunks), static_cast<int>(buffers));
    for (int64_t i = 0; i < buffers; ++i) {
        if (mIntake.ReadSampleBuffer() == nullptr) {  // the lease hands the buffer straight back
            break;
        }
    }
    decodedChunks += static_cast<unsigned>(droppedChunks);
    return static_cast<unsigned>(std::max<int64_t>(buffers, 0) * mBufferSize);
}

std::string AsrDecoder::GetSelfDefWakeupWords(const std::string& path) {
    if (!Utils::FileUtil::FileExist(path)) {
        LOGE("self words file not exist, path:%{public}s", path.c_str());
        return "";
    }
    std::ifstream file(path);
    if (!file) {
        LOGE("cannot open self words file");
        return "";
    }
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace AudioEngine::Speech::Asr
