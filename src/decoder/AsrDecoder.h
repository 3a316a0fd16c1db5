#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/AsrDecoderListener.h"
#include "config/DecExtFunction.h"
#include "config/DecoderResourceConfigs.h"
#include "config/LocalAsrEngineParams.h"
#include "decoder/AudioIntake.h"
#include "decoder/DecoderResource.h"
#include "decoder/ReportRecorder.h"
#include "decoder/VoiceDetector.h"

namespace AudioEngine::Speech::Asr {

class PostProcessor;

// What the engine sees of its decoder, and a composite of its children. Decoders that decode audio
// themselves derive from ThreadedDecoder.
//
//     once:              composite settings, InitBufferQueue, SetVoiceDetector, SetListener
//     each recognition:  SetDecExtFunction, SetPostProcessor, LoadResource or SetLoadResource,
//                        InitDecoder, SetAutoQuit, StartDecoding, WriteAudio...,
//                        StopDecoding or CancelDecoding, ReleaseDecoder, UnloadResource
//
// The owner makes these calls one at a time. WriteAudio() and GetCloudReportData() may come from any
// thread at any time. A setting that does not concern a decoder is ignored by it.
class AsrDecoder {
public:
    static constexpr uint32_t kDefaultBufferSize = 1280;  // 40 ms of one channel.

    virtual ~AsrDecoder() = default;

    // ---- Set-up, once in the decoder's life ----

    virtual void SetCompositeNum(int /*channelCnt*/, int /*compositeNum*/) {}
    virtual void SetCompositeFeature(bool /*supportE2E*/) {}
    virtual void SetDecoderInfos(const std::vector<DecoderInfo>& /*infos*/) {}
    virtual void SetNormalDecoderType(int /*type*/) {}
    virtual void SetPlatformFeature(bool /*on*/) {}

    // Channels whose blocks follow each other in every buffer. Call before InitBufferQueue().
    virtual void SetDataChannelNum(int channelNum);

    // Builds the pool of `count` sample buffers; a second call changes nothing. Returns 0 or an
    // EngineErrorType.
    virtual int InitBufferQueue(unsigned count);
    virtual void SetVoiceDetector(std::shared_ptr<VoiceDetector> detector);
    virtual void SetListener(std::shared_ptr<AsrDecoderListener> listener);

    // ---- One recognition ----

    virtual void SetDecExtFunction(const DecExtFunction& ext) = 0;

    // False, keeping the previous one, when the scenario has no post-processor.
    virtual bool SetPostProcessor(int scenario);

    virtual bool LoadResource(const DecoderResourceConfigs& /*configs*/,
                              const std::shared_ptr<LocalAsrEngineParams>& /*params*/) {
        return true;
    }

    // Uses a resource that a composite has loaded. An empty pointer detaches it.
    virtual void SetLoadResource(const std::shared_ptr<DecoderResource>& /*resource*/,
                                 const DecoderResourceConfigs& /*configs*/) {}
    virtual bool LoadDecodableInfo() { return true; }

    // Checks the wiring, sizes the chunk, turns auto-quit on and dB normalisation off. A chunk of
    // less than one buffer, or of more than 2 s of all channels, is refused. An override calls this
    // first.
    virtual bool InitDecoder(std::shared_ptr<LocalAsrEngineParams> params);
    virtual bool InitDecoder(const std::shared_ptr<LocalAsrEngineParams>& /*params*/, bool /*addPitch*/) {
        return true;
    }

    // Whether the decoder may end the recognition before the input ends.
    virtual void SetAutoQuit(bool autoQuit);
    virtual bool StartDecoding() = 0;

    // Queues the `n` bytes at `data + offset` of a buffer of `len` bytes; `n` <= 0 marks the end of
    // the input. Never waits: what the pool cannot hold is dropped.
    virtual void WriteAudio(const unsigned char* data, int len, int offset, int n);

    // Both return when the last notification has been sent, and leave queued audio undecoded. Only a
    // stop gives a final result.
    virtual void StopDecoding() = 0;
    virtual void CancelDecoding() = 0;

    // Drops the objects of the recognition. Harmless after a failed start, and when repeated.
    virtual void ReleaseDecoder() = 0;
    virtual void UnloadResource() {}

    // Forgets the queued audio and the end of the input.
    virtual void ClearBufferQueue();

    // ---- Settings that may change while the decode thread runs ----

    // Makes every nnet2 network of the process compute only every other frame.
    virtual void SetSkipFrame(bool skip);
    virtual void EnableDBNorm(uint16_t max);
    virtual void SetLowThresReportFlag(int /*channel*/, bool /*on*/) {}
    virtual void SetNativeBind(bool bind) { mNativeBind = bind; }
    virtual void SetDecoderMode(int /*mode*/) {}
    virtual void SetEnableWriteE2E(bool /*on*/) {}
    virtual void SetKws1WakeupType(int /*type*/) {}
    virtual void SetSupportUnconfWord(bool /*on*/) {}

    // Puts the word threshold back to its configured value.
    virtual void UpdateWordConfThres() {}

    // The first chooses the back-up graph; the second has it loaded before the next buffer.
    virtual void UpdateResourceScenario(int /*scenario*/, int /*updateIndex*/) {}
    virtual void SetReloadFstRes() { mReloadFstRes = true; }

    // Asks for the decoder's result once it has decoded `chunk` chunks, because a sibling of type
    // `decoderType` woke there. The answer is event 16, after the result as event 10. False when no
    // answer will come, for the decoding has ended by itself; the request is then withdrawn.
    virtual bool SetSyncChunk(unsigned chunk, unsigned decoderType);

    // ---- Large-vocabulary resources, which no decoder has at present ----

    virtual void UnloadDecodableInfo() {}
    virtual void LoadRescoreRes() {}
    virtual void UnloadRescoreRes() {}
    virtual bool LoadUpdateRes(const std::string& /*folder*/,
                               std::vector<std::pair<void*, void*>>& /*graphs*/) {
        return true;
    }

    // ---- Report audio ----

    // A copy of what a child saved for its last report; empty, with `length` untouched, without one.
    virtual std::shared_ptr<unsigned char> GetCloudReportData(unsigned /*decoderId*/, int /*channel*/,
                                                              int& /*length*/) {
        return nullptr;
    }
    virtual void ClearReportData() { mReport.ClearSavedPcm(); }

    // What this decoder saved for its last report, with the blocks of all its channels interleaved.
    ReportPcm GetReportPcm() const { return mReport.SavedPcm(); }

    virtual unsigned GetDecoderId() const { return mDecoderId; }
    virtual unsigned GetChannelBufferSize() const { return mBufferSize / mDataChannelNum; }
    int GetDataChannelNum() const { return mDataChannelNum; }

protected:
    AsrDecoder() = default;
    AsrDecoder(unsigned decoderId, int channel, int channelCnt, uint32_t bufferSize);

    // The part of InitDecoder() that resets auto-quit, dB normalisation and the synchronisation point.
    void InitParams();

    // Called after each chunk by the decoders that report audio; see ReportRecorder::AdvanceChunk().
    virtual void HandleReportPcm(const std::string& /*info*/) {}

    void Notify(AsrEventType event, const std::string& text = {}) const;

    // When the chunk of SetSyncChunk() has been reached: clears it, and gives the type of the decoder
    // that woke. The caller then answers with NotifySyncChunk(). kAnySyncChunk takes any request, for
    // a decoder that has nothing to decode before it answers.
    static constexpr unsigned kAnySyncChunk = UINT32_MAX;
    std::optional<unsigned> TakeSyncChunk(unsigned decodedChunks);
    void NotifySyncChunk(const std::string& result) const;

    // Whether the host is further ahead than mDecodeMode allows.
    bool IsDecodingDelayed(unsigned decodedChunks) const;

    // Drops all but the newest chunk of the backlog, and counts the dropped chunks as decoded.
    // `bufferedBytes` is audio that the caller holds and discards itself. Returns the bytes by which
    // the stream has moved on besides those.
    unsigned DropDataAndChaseUp(unsigned& decodedChunks, unsigned bufferedBytes);

    // The first line of the file, or an empty text.
    static std::string GetSelfDefWakeupWords(const std::string& path);

    AudioIntake mIntake;
    ReportRecorder mReport;
    std::shared_ptr<LocalAsrEngineParams> mEngineParams;
    std::shared_ptr<AsrDecoderListener> mListener;
    std::shared_ptr<VoiceDetector> mVoiceDetector;
    std::shared_ptr<PostProcessor> mPostProcessor;
    DecoderResourceConfigs mResourceConfigs;

    const unsigned mDecoderId = 0;
    const int mChannel = 0;  // The first one, when there are several.
    const int mChannelCnt = 0;
    int mDataChannelNum = 1;
    uint32_t mBufferSize = kDefaultBufferSize;  // Of all data channels, once the pool is built.
    uint32_t mChunkBytes = 0;                   // A whole number of buffers.
    uint32_t mChunkSamples = 0;
    int mDecodeMode = 0;  // 0 allows a backlog of 100 chunks, 1 of three.

    std::atomic<bool> mAutoQuit{true};
    std::atomic<bool> mReloadFstRes{false};
    std::atomic<bool> mNativeBind{false};

private:
    static constexpr uint64_t kNoSyncChunk = UINT64_MAX;

    uint64_t Backlog(unsigned decodedChunks) const;

    std::atomic<uint64_t> mSyncChunk{kNoSyncChunk};  // The decoder type above, the chunk below.
};

}  // namespace AudioEngine::Speech::Asr
