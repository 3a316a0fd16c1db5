#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "conformer/ConformerCtcBeamSearch.h"
#include "conformer/ConformerDecoderResource.h"
#include "conformer/StreamConformerCaches.h"
#include "conformer/StreamConformerDecoderOpts.h"
#include "conformer/StreamConformerEnergy.h"
#include "conformer/StreamConformerInfer.h"
#include "conformer/StreamConformerPostProcess.h"
#include "decoder/ThreadedDecoder.h"
#include "frontend/StreamConformerVoiceFeature.h"

namespace AudioEngine::Speech::Asr {

// Spots wake words in several channels of one stream at once with a streaming conformer. Every buffer
// holds one block per channel, channel after channel. Per 10 ms each channel gives a filter-bank frame;
// once a window of frames is queued, the encoder runs once for all channels and each channel's CTC
// search and the post-processing decide.
//
// To keep the encoder's history and the search bounded in a stream that never ends, two pipelines run:
// a back-trace one starts clean a few chunks before the primary one reaches its chunk limit, and then
// takes its place, while the old one is cleaned and waits for its turn.
//
// Results go to the listener as ASR_EVENT_RESULT with a JSON object (see BuildResult()); a
// synchronisation point that a composite sets is answered with the latest chunk's result and
// ASR_EVENT_SYNC_CHUNK. Control calls come from the owner's thread, audio from any thread.
class StreamConformerDecoder : public ThreadedDecoder {
public:
    // `bytesPerChannel` is the block of one channel in a buffer; 640 is 20 ms.
    StreamConformerDecoder(unsigned decoderId, int firstChannel, int channelCnt, int bytesPerChannel);
    ~StreamConformerDecoder() override;

    // Keeps a pool that holds as much audio as 1280-byte blocks would.
    int InitBufferQueue(unsigned count) override;

    // False, with the reason logged, for settings that do not fit the channel count or cannot be
    // decoded with (no chunk frames, no subsampling, an empty beam or n-best), a missing resource or
    // model. A second call without a release in between changes nothing.
    bool InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) override;
    using ThreadedDecoder::InitDecoder;

    // This decoder never normalises.
    void EnableDBNorm(uint16_t max) override;
    void SetDecExtFunction(const DecExtFunction& ext) override;
    void SetLoadResource(const std::shared_ptr<DecoderResource>& resource,
                         const DecoderResourceConfigs& configs) override;
    bool StartDecoding() override;
    void ReleaseDecoder() override;

    // One JSON object of all channels: "BatchResultInfo" (per channel, from `records` where there is
    // one), "BatchNum", "decoder_trunk_cnt_decoded" and "DecoderId".
    void BuildResult(const std::vector<DecodeResultInfo>& records, std::string& text) const;

    // Whether some channel of a result asks for a cloud report.
    bool NeedCloudReport(const std::string& text) const;

protected:
    void HandleReportPcm(const std::string& result) override;

private:
    static constexpr char kLogTag[] = "StreamConformerDecoder";  // hides the base's, for the logging macros

    // What one pipeline carries from chunk to chunk.
    struct Pipeline {
        std::shared_ptr<ConformerCtcBeamSearch> search;
        std::shared_ptr<StreamConformerPostProcess> postProcess;
        std::shared_ptr<StreamConformerEnergy> energy;
        ConformerCacheList caches;
        ConformerCacheMasks cacheMasks;
        std::vector<int> cacheOffsets;
    };

    void InitConformerParams();
    bool CheckDecoderParams(const std::shared_ptr<LocalAsrEngineParams>& params) const;
    bool CreateBuffer();
    bool CreateBeamSearch(const StreamConformerConfig& config);
    bool InitConformerCtcBeamSearchOpts(const StreamConformerConfig& config);
    bool CreateNNInfer(const StreamConformerConfig& config);
    // Both pipelines' caches, masks and offsets; false when the model is given no cache.
    bool InitInferCacheBuffer(const StreamConformerConfig& config);
    bool CreatePostProcess(const std::shared_ptr<LocalAsrEngineParams>& params);
    void InternalRelease();

    void DecodeThreadMain() override;
    bool Decode(const Utils::SampleBuffer& buffer);
    bool DecodeFrame();
    bool UpdateEnergyVecQ(const std::vector<std::vector<float>>& energies);
    void PopEnergyVecQ();
    void CountChunk();
    void InferProcess();
    bool InferPipeline(Pipeline& pipeline);
    bool IsBacktraceActive() const;
    void ResetBacktraceChunk();
    bool GetBestResult();
    bool MistakeWordsWakeupProcess(ConformerPostProcessInfo& info);
    std::string LastResultText() const;
    void RemoveUnsatisfiedWords(std::vector<TargetWordsInfo>& candidates) const;
    void CallbackResult(const std::string& text) const;
    void ResetPipeline(Pipeline& pipeline);
    void ResetDecoder();
    void PostDecode();
    void ResetSyncChunk();
    bool IsShortWordsInterceptEmitEmpty() const;
    std::string GenerateInterceptResult() const;
    void FinalDecodeProcess();
    float TimeSec() const { return static_cast<float>(mFrameCnt) * 0.01F - 0.005F; }
    void ReportChunk();
    bool LastResultWantsReport() const;
    void SendDueReport(const std::string& due);
    static bool UpdateBestReport(const std::string& held, Json::Value& out);

    StreamConformerDecoderOpts mOpts;
    std::shared_ptr<ConformerDecoderResource> mResource;

    // Copied from the settings at InitDecoder.
    ConformerCtcBeamSearchOptions mSearchOptions;
    uint32_t mChunkLimit = 0;
    uint32_t mBacktraceLead = 0;
    unsigned mHypothesesToInspect = 1;
    bool mShortWordsAllowed = false;
    bool mInterceptEnable = false;

    // Of one recognition; the decode thread's while it runs.
    bool mInited = false;
    bool mNoAutoQuit = true;
    bool mSelfDefWakeup = false;
    uint32_t mDecodeChunkCnt = 0;  // never all ones, which is the cleared synchronisation point
    uint32_t mFrameCnt = 0;        // 10 ms frames given to the front end
    uint32_t mBacktraceChunkCnt = 0;
    // The latest chunk's records (none when it had no post-processing), sent at a synchronisation point.
    std::vector<DecodeResultInfo> mLastRecords;
    bool mHasLastResult = false;
    bool mCloudSwitch = false;  // the host's, as it was at the latest chunk
    std::unique_ptr<StreamConformerVoiceFeature> mFeature;
    std::unique_ptr<StreamConformerInfer> mInfer;
    std::unique_ptr<StreamConformerCaches> mCaches;
    Pipeline mPrimary;
    Pipeline mBacktrace;
    std::vector<StreamConformerEnergy::FrameQueue> mEnergyVecQ;  // per channel

    // Reused for every frame and chunk.
    std::vector<std::vector<unsigned char>> mPcm;
    std::vector<std::vector<float>> mFeatures;
    std::vector<std::vector<float>> mEnergies;
    std::vector<std::vector<std::vector<float>>> mLogp;
};

}  // namespace AudioEngine::Speech::Asr
