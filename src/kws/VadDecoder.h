#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/ThreadedDecoder.h"
#include "frontend/VoiceFeature.h"
#include "kws/VadComputer.h"

namespace AudioEngine::Speech::Asr {

// Confirms a detection of the default wake phrase that a first stage has made. The host streams one
// channel; the first stage's verdict rides in the low byte of the last sample of every 100 ms block. The
// decoder scores 20 ms chunks with the voice network, keeps a score only where the first stage marked its
// block, and reports once, at the end of the run, "wakeup" or "unconfident".
//
// A run ends at a wake-up (with auto-quit; otherwise once 2 s of audio have been read), after 13 scores, at
// the end of the input, after 5 s without audio (with auto-quit), or at a stop or cancel. Control calls
// come from the owner's thread, audio from any thread.
class VadDecoder : public ThreadedDecoder {
public:
    VadDecoder();
    ~VadDecoder() override;

    // Fails, besides the base's reasons, for a final round count below 1.
    bool InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) override;
    using ThreadedDecoder::InitDecoder;

    void SetDecExtFunction(const DecExtFunction& ext) override;
    bool LoadResource(const DecoderResourceConfigs& configs,
                      const std::shared_ptr<LocalAsrEngineParams>& params) override;
    void SetLoadResource(const std::shared_ptr<DecoderResource>& resource,
                         const DecoderResourceConfigs& configs) override;
    bool StartDecoding() override;
    void ReleaseDecoder() override;

    // 3: a mark byte of 1 is a detection; 4: any mark byte but 0 is. Other values are refused.
    void SetKws1WakeupType(int type) override;

private:
    static constexpr char kLogTag[] = "VadDecoder";  // hides the base's, for the logging macros

    void DecodeThreadMain() override;
    void InternalRelease();

    bool IsDirectContinue();
    void GetKws1DetectResult(const Utils::SampleBuffer& buffer);
    bool Decode(const Utils::SampleBuffer& buffer);
    void CalcVad();
    void CalcVadProcess(const std::vector<std::vector<float>>& frames);
    float FinalScoreInLastTimes() const;
    void FinalDecodeProcess();
    void CallbackResult(bool recognized);

    float mVadScoreThres = 0.7F;
    size_t mFirstRoundCnt = 4;  // the latest scores of which the final score takes the best
    size_t mFinalRoundCnt = 3;  // how many scores it needs, and how many it takes
    std::atomic<int> mKws1WakeupType{3};

    std::unique_ptr<VoiceFeature> mVoiceFeature;
    std::unique_ptr<VadComputer> mVadComputer;

    // Of one recognition, touched by the decode thread only while it runs.
    bool mInited = false;
    bool mRecognized = false;
    uint32_t mTotalBytes = 0;               // read so far, decoded or not
    std::vector<unsigned char> mChunkData;  // the 20 ms chunk under analysis
    bool mChunkPrimed = false;
    std::vector<bool> mKws1Flags;   // a first-stage mark for each 100 ms block
    std::vector<float> mVadScores;  // each chunk's score, or 0 where its mark is not set
    size_t mResultCnt = 0;
};

}  // namespace AudioEngine::Speech::Asr
