#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compute/INnetComputer.h"
#include "decoder/PostProcessor.h"
#include "decoder/ThreadedDecoder.h"
#include "frontend/MfccProcessor.h"
#include "kws/Decoder.h"
#include "kws/E2EResult.h"
#include "support/SilenceBuf.h"

namespace AudioEngine::Speech::Asr {

class E2EPostProcessor;

// Spots the wake phrase with a small end-to-end keyword network over MFCC frames, as a child of a
// composite, for one channel or for several interleaved ones (every buffer holds, per 20 ms, one block
// of each channel). Each recognition makes its own network computer (the NPU, or the GRU on the CPU,
// by "E2ENpuComputeType"), its front end and its post-processor, and the decode thread hands every
// buffer to a decoding mode:
//
//  - SlideWindowDecoder, outside batch form with "ModelType" 0: one network run over the last 99
//    frames when the utterance ends;
//  - DoubleStreamDecoder, in batch form or with another "ModelType": two staggered recurrent streams
//    on every chunk, reporting as soon as one finds the phrase.
//
// Results stay values (E2EResult) inside the decoder and are written as text only when they go to the
// listener, as ASR_EVENT_RESULT; a synchronisation point is answered with the latest result and
// ASR_EVENT_SYNC_CHUNK. Two chunks after a result that asks for a report, the latest audio
// is saved (GetReportPcm()) and the report sent. The host gets no end of recognition from this decoder.
//
// Control calls come from the owner's thread, audio from any thread.
class E2EDecoder : public ThreadedDecoder {
public:
    E2EDecoder(unsigned decoderId, int channel, int channelCnt, uint32_t bufferSize = kDefaultBufferSize);
    ~E2EDecoder() override;

    // Fails, besides the base's reasons, for a class count outside 1..50, an "OutConfig" row whose class
    // id is not below it, and in the double-stream mode for a "Dimension" other than 10 or a chunk that
    // is not a whole number of 200 ms. A network computer that cannot be made fails nothing: the
    // double-stream mode tries again at every chunk, the sliding window reports no speech.
    bool InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) override;
    using ThreadedDecoder::InitDecoder;

    // The batch form takes CdcPostProcessor, any other PhonePostProcessor. Call SetDecExtFunction()
    // first, for it sets the batch form.
    bool SetPostProcessor(int scenario) override;

    // Flag 5 is the batch form, the first int the gain of the sliding window, the second the backlog
    // policy.
    void SetDecExtFunction(const DecExtFunction& ext) override;

    // Keep the record for the model's folder; nothing is loaded here.
    bool LoadResource(const DecoderResourceConfigs& configs,
                      const std::shared_ptr<LocalAsrEngineParams>& params) override;
    void SetLoadResource(const std::shared_ptr<DecoderResource>& resource,
                         const DecoderResourceConfigs& configs) override;

    bool StartDecoding() override;
    void ReleaseDecoder() override;

    // With "NpuImplementorType" neither 0 nor 1, chooses the second NPU library.
    void SetPlatformFeature(bool on) override { mPlatformFeature = on; }

    // ---- For the decoding modes, on the decode thread ----

    bool NnetCompute(std::vector<float>& outputs);

    // Judges the network's outputs; the result is also kept as the latest one.
    void GetPostProcessResult(const std::vector<float>& outputs, E2EResult& result);

    // Sends the result, or the no-speech result for a null or invalid one.
    void CallbackResult(const E2EResult* result);

    // Call once per decoded chunk with the result that asks for a report, or null. Two chunks after
    // one, saves the audio and sends the report: in batch form the rows of the best score become
    // "report", the others blank.
    void ReportChunk(const E2EResult* wanted);

    bool MfccCompute(const unsigned char* data, uint32_t length);
    bool CreateNNComputer();
    bool HasNnetComputer() const { return mNnetComputer != nullptr; }
    bool IsStopping() const { return mToStop; }
    bool IsCancelling() const { return mToCancel; }

private:
    friend class DoubleStreamDecoder;
    friend class NnetStream;

    static constexpr char kLogTag[] = "E2EDecoder";  // hides the base's, for the logging macros

    bool IsDoubleStream() const { return mBatchMode || mModelType != 0; }
    void InitE2EParams();
    bool CheckModeParams() const;
    bool InitBuffer();
    bool CreateMfccProcessor();
    void InitModelCryptoCfg(Utils::ComputerConfig& config) const;
    void DropNnetComputer();
    void InternalRelease();

    // Only SetPostProcessor() sets the post-processor, always to one of these.
    E2EPostProcessor& Processor() const;
    std::string Text(const E2EResult& result) const;

    void DecodeThreadMain() override;
    bool CreateNNDecoder();
    void DecodeLoop();
    void PostDecode(Decoder& mode);
    void ResetSyncChunk(Decoder& mode);

    // The sliding window's front end.
    bool HandleRemainBuf(const unsigned char* data, uint32_t& offset, uint32_t& remaining);
    bool WriteSampleBuf2ShiftMem(const unsigned char* data, uint32_t length);
    void MfccRun();
    bool SlideWindow();

    std::shared_ptr<Utils::INnetComputer> mNnetComputer;
    std::shared_ptr<MfccProcessor> mMfccProcessor;
    int32_t mSampleGain = 1;
    bool mBatchMode = false;
    bool mPlatformFeature = false;

    // Copied from the settings at InitDecoder().
    NevoAiConfParams mNnetParams;
    uint32_t mDimension = 40;
    uint32_t mModelType = 0;
    uint32_t mLastStateSize = 300;

    // Of one recognition; the decode thread's while it runs.
    bool mInited = false;
    bool mHasSelfDefWords = false;
    bool mFirstBufferSeen = false;
    uint32_t mMfccCount = 0;  // hops seen by the sliding window since the reset
    uint32_t mShiftLen = 0;   // bytes in the hop buffer
    std::vector<int16_t> mShiftMem;
    std::vector<int16_t> mWindow;    // the last two hops
    std::vector<float> mMfccFrames;  // a ring of the latest 99 frames
    uint64_t mDecodedBytes = 0;      // taken from the queue, or dropped in a catch-up
    uint32_t mDecodedChunks = 0;     // run through the network (counted by the double stream)
    uint32_t mReceivedChunks = 0;
    bool mWakeupReported = false;
    std::shared_ptr<Utils::SilenceBuf> mChunkBuf;  // the buffers of the latest chunk
    E2EResult mLastResult;
    std::unique_ptr<Decoder> mNNDecoder;

    // Reused by every frame and run.
    std::vector<short> mSamples;
    std::vector<float> mFrame;
    std::vector<float> mNnetInput;
    PostProcessInfo mPostInfo;
};

}  // namespace AudioEngine::Speech::Asr
