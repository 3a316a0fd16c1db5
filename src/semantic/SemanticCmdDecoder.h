#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/ThreadedDecoder.h"
#include "frontend/VoiceFeature.h"
#include "semantic/SemanticDictionary.h"
#include "semantic/SemanticNlu.h"
#include "semantic/SemanticVad.h"

namespace AudioEngine::Speech::Asr {

class Asr;

// Recognises a closed set of spoken commands on one or several channels, as a child of the multi-channel
// composite. Every 10 ms of each channel runs through the front end, the voice-activity stage, the streaming
// transducer and the intent classifier; a channel's recognised intent goes to the listener as a
// "multi_channel_report" result with its Chinese text, on the decode thread. A command is reported once its
// speech is followed by two non-speech decisions; a stop or the end of the input flushes nothing.
//
// The models and dictionaries come from the resource folder of SetLoadResource(). The decoder keeps its
// own dictionary, so decoders of different folders, in one engine or several, never share or release one
// another's. Control calls come from the owner's thread, audio from any thread.
class SemanticCmdDecoder : public ThreadedDecoder {
public:
    static constexpr uint32_t kChannelBytes = 640;  // 20 ms of one channel in each pool buffer

    SemanticCmdDecoder(unsigned decoderId, int channel, int channelCnt,
                       uint32_t channelBytes = kChannelBytes);
    ~SemanticCmdDecoder() override;

    // Loads the dictionaries and every model; a second call before ReleaseDecoder() changes nothing.
    // The parameters are not read.
    bool InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) override;
    using ThreadedDecoder::InitDecoder;

    void SetDecExtFunction(const DecExtFunction& ext) override;
    void SetLoadResource(const std::shared_ptr<DecoderResource>& resource,
                         const DecoderResourceConfigs& configs) override;

    // False before a successful InitDecoder().
    bool StartDecoding() override;
    void StopDecoding() override;
    void CancelDecoding() override;
    // Ends the recognition and drops every model and the dictionary; the pool stays.
    void ReleaseDecoder() override;

private:
    static constexpr char kLogTag[] = "SemanticCmdDecoder";  // hides the base's, for the logging macros

    void DecodeThreadMain() override;
    bool HandleSampleBuffer(const Utils::SampleBuffer& buffer);
    void CallbackResult(const std::vector<uint32_t>& intents) const;
    void InternalRelease();

    std::shared_ptr<const SemanticDictionary> mDictionary;
    std::unique_ptr<VoiceFeature> mVoiceFeature;
    std::unique_ptr<SemanticVad> mSemanticVad;
    std::unique_ptr<Asr> mAsr;
    std::unique_ptr<SemanticNlu> mSemanticNlu;
    bool mIsInited = false;

    // Reused by the decode thread.
    std::vector<std::vector<unsigned char>> mFramePcm;
    std::vector<std::vector<float>> mFeatures;
};

}  // namespace AudioEngine::Speech::Asr
