#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/forwards.h>

#include "composite/ChannelRecognizedResult.h"
#include "composite/CompositeMessageLoop.h"
#include "decoder/AsrDecoder.h"
#include "support/Message.h"

namespace AudioEngine::Speech::Asr {

class DecoderCompositeListener;

// The top-level decoder of the multi-channel keyword scenarios. It decodes nothing itself: from the
// rows of "DecoderInfo" it makes child decoders, one a channel or one for a batch of channels, splits
// every write among them, hands them one shared resource and the engine's control calls, and weighs
// their reports on a thread of its own. At most one wake-up, pre-wake-up, low-threshold report or
// report reaches the engine at a time.
//
// A wake-up waits until every other child that is fed audio has decoded as far as the waking one
// (each is asked through SetSyncChunk() and answers on the queue; a TDNN child that has heard no
// speech yet answers at once, and a child whose decoding has ended is not waited for); then the
// best-scoring channel is reported, with one "ResultInfo" entry per channel. Strategy 0
// ("CompositeWakeupStrategy" other than 1) serves TDNN and end-to-end children and vetoes a wake
// phrase that only end-to-end channels heard while a channel heard a mistaken command; strategy 1
// serves an end-to-end and a conformer child.
//
// Threads: the engine's thread makes the control calls, the host's calls WriteAudio() and
// GetCloudReportData(), the children's decode threads only queue. The composite's thread runs from
// InitDecoder() to ReleaseDecoder(); the release joins it before the children are released.
class CdcDecoderComposite : public AsrDecoder {
public:
    static constexpr int kMaxChildren = 20;  // decoder ids are never handed back

    CdcDecoderComposite();
    ~CdcDecoderComposite() override;

    // Makes the children on the first call; every call sizes their pools. 0 or ENGINE_ERROR_FAILED.
    int InitBufferQueue(unsigned count) override;

    // Initialises the children on the engine's parameters (not its own base) and starts the thread.
    bool InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) override;

    void SetVoiceDetector(std::shared_ptr<VoiceDetector> detector) override;
    bool SetPostProcessor(int scenario) override;
    void SetAutoQuit(bool autoQuit) override;
    void EnableDBNorm(uint16_t max) override;
    void SetCompositeNum(int channelCnt, int compositeNum) override;
    void SetLowThresReportFlag(int channel, bool on) override;
    void SetDecoderInfos(const std::vector<DecoderInfo>& infos) override;
    void SetDecExtFunction(const DecExtFunction& ext) override;

    // All children or none: when one fails, those already started are cancelled.
    bool StartDecoding() override;
    void WriteAudio(const unsigned char* data, int len, int offset, int n) override;
    void StopDecoding() override;
    void CancelDecoding() override;
    void ReleaseDecoder() override;

    // One resource for all children: nnet3 when a row of type 1 comes first, the conformer's when
    // one of type 7 does, nnet2 otherwise.
    bool LoadResource(const DecoderResourceConfigs& configs,
                      const std::shared_ptr<LocalAsrEngineParams>& params) override;
    void UnloadResource() override;
    void UpdateWordConfThres() override;

    // The audio that child `decoderId` saved for its last report, of `channel`; `length` gets its
    // size. Empty, `length` untouched, for an unknown child or channel or before any report.
    std::shared_ptr<unsigned char> GetCloudReportData(unsigned decoderId, int channel, int& length) override;

private:
    friend class CdcDecoderCompositeTestPeer;

    struct DecoderMapKey {
        int32_t channel;
        int32_t type;
        bool operator<(const DecoderMapKey& other) const {
            return channel != other.channel ? channel < other.channel : type < other.type;
        }
    };
    struct DecoderCompInfo {
        std::shared_ptr<AsrDecoder> decoder;
        bool isBatch = false;
        // Fed audio and answering SetSyncChunk(): only these are asked, and counted, in a cycle.
        bool synchronises = false;
    };
    using MessagePtr = std::shared_ptr<Utils::Message>;
    using Handler = void (CdcDecoderComposite::*)(const MessagePtr&);

    // A report side: channels below mCompositeNum (TDNN) or from it on (end-to-end).
    struct ReportHold {
        std::atomic<int32_t> state{0};  // 0 free, 2 a report was sent
        std::atomic<int32_t> writes{INT32_MAX};
    };
    static constexpr int32_t kReportSent = 2;

    // Children (CdcDecoderComposite.cpp).
    bool CreateDecoders();
    bool CreateSingleDecoders(const DecoderInfo& info);
    bool CreateBatchDecoder(const DecoderInfo& info);
    int TakeDecoderId();
    void InitEventProcessFunc(const LocalAsrEngineParams& params);
    void InitMistakeCmdWordSet(const LocalAsrEngineParams& params);
    int GetDataLenOfPerChannel(int length) const;
    bool GetDecoderResource();
    void InternalRelease();
    void ProcessDecoderEvents(const MessagePtr& message);
    unsigned GetDecoderTypeByDecoderId(unsigned decoderId) const;
    template <typename Call>
    void ForEachChild(Call call) const;

    // Arbitration (CdcDecoderCompositeArbiter.cpp).
    bool ReportDirectly(const MessagePtr& message, const Json::Value& root);
    void HandleWhatResultMsg(const MessagePtr& message);
    void HandleSyncMsg(const MessagePtr& message);
    void HandleTdnnResult(const Json::Value& root);
    void HandleE2EResult(const Json::Value& root);
    bool HandleWakeupResultMsg(const Json::Value& root, unsigned decoderId, bool batch);
    void SetSyncChunkNum(unsigned chunk, unsigned decoderId, int channel, bool batch);
    void UpdateHighestScoreChannelInfo(const ChannelRecognizedResult& result);
    void SaveChannelInfo(const ChannelRecognizedResult& result);
    void FillChannelRecognizeResult();
    void GetRecognizedWord(const Json::Value& root);
    bool CheckNotNotify() const;
    bool IsCycleComplete() const;
    void CallbackResult(const MessagePtr& message);
    void ResetResult();
    void HoldPreWakeup();

    void HandleWhatResultMsgStrategy1(const MessagePtr& message);
    void HandleSyncMsgStrategy1(const MessagePtr& message);
    void HandleE2EAndConformerComposite(const Json::Value& root, unsigned decoderId, unsigned chunk);
    void UpdateDecoderRecognizeResult(unsigned type, const std::vector<ChannelRecognizedResult>& results);
    void UpdateCompositeRecognizeResult(unsigned type);
    bool ConformerWakeupProcess(const std::string& word, const std::string& resultType);
    bool E2EWakeupProcess();
    bool ConformerMistakeWakeupProcess() const;
    bool CheckConformerIntercepE2EWakeup() const;
    bool CheckMistakeRecognized() const;
    bool CheckTargetChannelMistakeWords(unsigned type) const;
    void CallbackResultConformer(const MessagePtr& message);
    void Emit(const MessagePtr& message);

    // Result JSON and reports (CdcDecoderCompositeResult.cpp).
    bool ParseChannelInfo(const Json::Value& root, ChannelRecognizedResult& result) const;
    bool ParseRecognizeResult(const Json::Value& root, std::vector<ChannelRecognizedResult>& results) const;
    bool ParseBatchRecognizeResult(const Json::Value& root, int rows, unsigned decoderId,
                                   std::vector<ChannelRecognizedResult>& results) const;
    std::string BuildResult(const MessagePtr& message) const;
    void HandleReportResultMsg(const ChannelRecognizedResult& result);
    void HoldReports();

    Handler mEventProcessFunc = nullptr;
    Handler mSyncProcessFunc = nullptr;
    int32_t mCompositeNum = 0;
    int32_t mDecoderNum = 1;
    int32_t mSyncDecoderNum = 1;  // the children that are fed audio and answer SetSyncChunk()
    int32_t mChannelNum = 1;
    int32_t mMaxCompositeNum = INT32_MAX;
    std::map<DecoderMapKey, DecoderCompInfo> mDecoderMap;
    std::vector<DecoderInfo> mDecoderInfos;
    std::shared_ptr<DecoderCompositeListener> mDecoderListener;
    std::shared_ptr<DecoderResource> mDecoderResource;
    CompositeMessageLoop mLoop;
    std::array<bool, kMaxChildren> mDecoderIdUsed{};
    bool mIsDecodersCreated = false;
    // Set by the children's first initialisation, and kept: the audio that they saved for a report
    // stays available after the recognition ends, for the host may fetch it late.
    std::atomic<bool> mChildrenInited{false};
    std::atomic<int32_t> mReportHoldWrites{100};  // also read by WriteAudio()
    std::set<std::string> mMistakeCmdWords;

    // The state of the cycle, on the composite's thread; the pre-wake-up hold also in WriteAudio().
    int32_t mSyncSignalCnt = 0;
    ChannelRecognizedResult mHighestScoreResult;
    bool mIsWakeup = false;
    std::atomic<bool> mIsPreWakeup{false};
    std::atomic<int32_t> mPreWakeupHoldCnt{0};
    bool mIsLowThresReport = false;
    std::vector<ChannelRecognizedResult> mChannelResults;
    std::vector<std::string> mRecognizedWords;
    std::map<unsigned, std::vector<ChannelRecognizedResult>> mDecoderResults;

    ReportHold mTdnnReport;
    ReportHold mE2EReport;
};

}  // namespace AudioEngine::Speech::Asr
