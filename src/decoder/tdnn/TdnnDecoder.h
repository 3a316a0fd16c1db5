#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/KaldiDecoderResource.h"
#include "decoder/PostProcessor.h"
#include "decoder/ThreadedDecoder.h"
#include "decoder/tdnn/TdnnDecoderParams.h"
#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kaldi_ext/search/Lattice.h"
#include "kaldi_ext/search/SingleUtteranceNnetDecoder.h"
#include "support/SilenceBuf.h"

namespace AudioEngine::Speech::Asr {

// A Kaldi TDNN keyword or command decoder. Its thread takes the audio buffer by buffer, asks the voice
// detector about each, gathers speech into chunks, and feeds each chunk to the features, the network
// and the search. The best path of every chunk goes to the post-processor, whose texts it reports.
//
// It ends the recognition itself, unless auto-quit is off or the scenario resets fully: at the end of
// the input, at an end point after speech, after long silence or long stretches without words, after
// 5 s without audio, when the result text grows too long, or when the post-processor has its answer.
//
// A subclass supplies the acoustic model: the parameter set, the resource and the Kaldi objects.
class TdnnDecoder : public ThreadedDecoder {
public:
    ~TdnnDecoder() override;

    bool InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) override;

    // `addPitch` false leaves the pitch out of the features, for a model that has none.
    bool InitDecoder(const std::shared_ptr<LocalAsrEngineParams>& params, bool addPitch) override;

    void SetDecExtFunction(const DecExtFunction& ext) override;
    bool StartDecoding() override;
    void ReleaseDecoder() override;
    void UnloadResource() override;

    // Only a resource of the Kaldi kind is taken; anything else leaves the decoder without one.
    void SetLoadResource(const std::shared_ptr<DecoderResource>& resource,
                         const DecoderResourceConfigs& configs) override;

    // These act on the decode thread, before its next buffer.
    void SetLowThresReportFlag(int channel, bool on) override;
    void UpdateWordConfThres() override;
    void UpdateResourceScenario(int scenario, int updateIndex) override;

protected:
    // The decoder's frames are 10 ms of audio; a sample buffer holds 40 ms of one channel.
    static constexpr uint32_t kSamplesPerFrame = 160;
    static constexpr uint32_t kMsPerBuffer = 40;

    TdnnDecoder(const char* logTag, unsigned decoderId, int channel, int channelCnt, uint32_t bufferSize);

    // Makes the parameter set of the recognition into mDecoderParams.
    virtual bool LoadParams(bool addPitch) = 0;

    // Makes a feature pipeline and a Kaldi decoder with the resource's model on `graph`, and hands them
    // to SetKaldiObjects(). The graph is the resource's own, or a back-up set staged beside it; null
    // fails. On failure the objects in use stay. Called at each start, for a graph reload, and every
    // kRenewalChunks chunks; on the decode thread in the last two cases.
    virtual bool CreateDecoder(const fst::StdVectorFst* graph) = 0;
    virtual void AdjustEngineParams() {}

    // Around each chunk, for a subclass that moves the thread to the fast processors meanwhile.
    virtual void BindCore(bool /*fast*/) {}

    virtual void NofifyPartialRestult(const std::string& text);
    virtual void NofifyRmsChange(float measure);

    // The text of a chunk's best path, when it has one: a partial result.
    virtual void ParseMiddleResult(const std::string& text);

    // Every chunk's text, empty when there was none.
    virtual void ParseReportInfo(std::string& /*text*/) {}

    // Start the intervals after which the post-processor's lowered thresholds are put back.
    void RestartConfInterval() { mConfMark = mRecvBufCnt; }
    void RestartMultimodalInterval() { mMultimodalMark = mRecvBufCnt; }

    // Replaces the objects in use, and counts the frames that the old search had covered.
    void SetKaldiObjects(std::unique_ptr<kaldi::OnlineNnet2FeaturePipeline> pipeline,
                         std::shared_ptr<kaldi::SingleUtteranceNnetDecoder> decoder);
    const kaldi::OnlineNnet2FeaturePipeline* FeaturePipeline() const { return mFeaturePipeline.get(); }

    // Drops what the recognition made. Also from the destructor, and harmless when repeated.
    void InternalRelease();

    std::shared_ptr<TdnnDecoderParams> mDecoderParams;
    std::shared_ptr<KaldiDecoderResource> mDecoderResource;
    bool mUseCustNnet = false;  // of the engine parameters, as the recognition began

private:
    // What the loop decides about one buffer.
    enum class Point { SPEECH, NO_SPEECH_YET, END_POINT };

    // The settings of the engine parameters that stay for a recognition.
    struct Settings {
        uint32_t chunkMs = 0;
        uint32_t timeoutMs = 0;
        uint32_t sentenceLenThres = 0;
        uint32_t reportBlockNum = 0;
        uint32_t skipNoiseBufNum = 0;
        uint32_t frontPointBufNum = 0;
        uint32_t endPointBufNum = 0;
        uint32_t shortVoiceBufNum = 0;
    };

    void InitTdnnParams();
    bool CreateDecoder();  // on the resource's own graph
    bool CreateBuffer();
    void DecodeThreadMain() override;
    void DecodeLoop();
    QuitRules CurrentQuitRules();
    void ProcessBuffer(const Utils::SampleBuffer& buffer);
    void ApplyRequests();
    void CheckAndReloadFstRes();
    void UpdateConfThres();
    void UpdateMultimodalConfThres();

    Point DetectPoint(const Utils::SampleBuffer& buffer);
    Point EnhenceDetectPoint(const Utils::SampleBuffer& buffer);
    bool ProcessDetectedPoint(const Utils::SampleBuffer& buffer);
    void WriteSilBuf2Chunk();
    uint32_t WriteSampleBuf2Chunk(const Utils::SampleBuffer& buffer);

    void Decode();
    void DecodeOneChunk(uint32_t samples, bool final, bool inputFinished);
    bool GetFramesDecoded() const;
    void PostDecode();
    void AnswerSyncBeforeSpeech();
    void CatchUp();
    void ResetDecoder();
    void ForgetPaths();
    void RenewDecoder();

    // Results (TdnnDecoderResults.cpp).
    bool GetBestResult(bool final, std::string& text);
    void GetPostProcessResult(bool final, bool end, std::string& text);
    void FinalDecodeProcess();
    void CallbackResult(std::string& result);
    std::string ParseFinalResult(const std::string& result) const;

    Settings mSettings;
    std::unique_ptr<kaldi::OnlineNnet2FeaturePipeline> mFeaturePipeline;
    std::shared_ptr<kaldi::SingleUtteranceNnetDecoder> mKaldiDecoder;  // reads mFeaturePipeline
    bool mInputFinished = false;
    int64_t mFramesBeforeDecoder = 0;  // of the recognition, before the Kaldi decoder's frame 0

    std::vector<float> mChunkBuf;
    uint32_t mChunkFill = 0;
    uint32_t mDecodedChunks = 0;
    uint32_t mRecvBufCnt = 0;
    uint32_t mSilenceBufCnt = 0;
    uint32_t mNoWordsBufCnt = 0;
    uint32_t mShortVoiceCnt = 0;
    bool mVoiceOnset = false;
    bool mEarlyStop = false;
    std::unique_ptr<Utils::SilenceBuf> mSilenceBuf;  // the audio just before speech

    std::string mResultText;
    kaldi::Lattice mLattice;
    kaldi::Lattice mLattice2;
    kaldi::PathFollower mPathFollower;  // of mLattice, which mInfo.bestPath is made from
    PostProcessInfo mInfo;              // reused, so that a chunk allocates nothing once warm
    bool mInited = false;

    int mSampleGain = 1;
    bool mFullReset = false;
    uint32_t mConfMark = 0;
    uint32_t mConfIntervalSec = 60;
    uint32_t mMultimodalMark = 0;
    uint32_t mMultimodalIntervalSec = 60;

    // Requests from the engine's thread.
    std::atomic<bool> mLowThresReport{false};
    std::atomic<bool> mRestoreConfThres{false};
    std::atomic<uint64_t> mPendingScenario{kNoPendingScenario};  // the index above, the scenario below
    static constexpr uint64_t kNoPendingScenario = UINT64_MAX;
};

}  // namespace AudioEngine::Speech::Asr
