#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "composite/CompositeMessageLoop.h"
#include "composite/PhoneCompositeArbiter.h"
#include "decoder/AsrDecoder.h"
#include "decoder/KaldiDecoderResource.h"

namespace AudioEngine::Speech::Asr {

class DecoderCompositeListener;

// The top-level decoder of a single-channel keyword recognition in two stages. It decodes nothing
// itself: it runs up to three children on the one stream, one of which gets the audio at a time,
// and turns their results into one (see PhoneCompositeArbiter):
//
//     normal     the TDNN wake-up decoder, nnet2 or nnet3 ("DecoderType")
//     e2e        the end-to-end keyword decoder, with "kws2_support_e2e" only
//     boundary   an nnet2 TDNN decoder, without pitch, on "kws2_acousticsModel3.pb" beside the
//                normal acoustic model
//
// It never ends a recognition itself: the host stops it. Only results and boundary results leave it,
// and of the children's other events only those whose text is JSON.
//
// Threads: the engine's thread makes the control calls, the host's calls WriteAudio(), the children's
// decode threads only queue. The composite's thread runs from InitDecoder() to ReleaseDecoder(), and
// LoadResource() loads the two TDNN resources side by side on threads that it joins.
class PhoneDecoderComposite : public AsrDecoder {
public:
    PhoneDecoderComposite();
    ~PhoneDecoderComposite() override;

    void SetCompositeFeature(bool supportE2E) override;
    void SetNormalDecoderType(int type) override;
    void SetPlatformFeature(bool on) override;

    // Makes the children on the first call and sizes their pools; the composite keeps no audio
    // itself. 0 or ENGINE_ERROR_FAILED.
    int InitBufferQueue(unsigned count) override;
    void SetVoiceDetector(std::shared_ptr<VoiceDetector> detector) override;

    void SetDecExtFunction(const DecExtFunction& ext) override;

    // The composite's own post-processor, then the children's. A failure releases the composite.
    bool SetPostProcessor(int scenario) override;

    // Loads the normal and the boundary resource side by side; returns once both are done.
    bool LoadResource(const DecoderResourceConfigs& configs,
                      const std::shared_ptr<LocalAsrEngineParams>& params) override;
    void UnloadResource() override;

    // Initialises the children and starts the composite's thread. A failure releases the composite.
    bool InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) override;
    void SetAutoQuit(bool autoQuit) override;

    // All children or none: when one fails, those already started are cancelled.
    bool StartDecoding() override;

    // To the one child that the mode and "enable_write_e2e" choose, or nowhere.
    void WriteAudio(const unsigned char* data, int len, int offset, int n) override;
    void StopDecoding() override;
    void CancelDecoding() override;
    void ReleaseDecoder() override;

    void SetSkipFrame(bool skip) override;
    void EnableDBNorm(uint16_t max) override;
    void SetNativeBind(bool bind) override;
    void SetDecoderMode(int mode) override;
    void SetEnableWriteE2E(bool on) override;
    void SetKws1WakeupType(int type) override;
    void SetSupportUnconfWord(bool on) override;
    void UpdateWordConfThres() override;
    void UpdateResourceScenario(int scenario, int updateIndex) override;
    void SetReloadFstRes() override;

private:
    static constexpr size_t kMaxChildren = 3;

    using MessagePtr = std::shared_ptr<Utils::Message>;

    struct Child {
        std::shared_ptr<AsrDecoder> decoder;
        int type = DECODER_CHANNEL_NORMAL;  // its role, a DecoderChannelType
    };

    bool CreateDecoders();
    std::shared_ptr<AsrDecoder> GetNormalDecoder() const;
    std::shared_ptr<KaldiDecoderResource> MakeKaldiResource(const Child& child,
                                                            const DecoderResourceConfigs& configs) const;
    AsrDecoder* FindChild(int channelType) const;
    void ProcessDecoderEvents(const MessagePtr& message);
    bool ProcessChildEvent(const Utils::Message& message, MsgInfo& info);
    void InternalRelease();

    template <typename Call>
    void ForEachChild(Call call) const {
        for (const Child& child : mDecoders) {
            call(*child.decoder);
        }
    }

    // In creation order: normal, e2e (if any), boundary. Made once for the decoder's life.
    std::vector<Child> mDecoders;
    std::shared_ptr<DecoderCompositeListener> mCompositeListener;
    std::vector<std::shared_ptr<KaldiDecoderResource>> mKaldiResources;
    std::array<DecoderResourceConfigs, kMaxChildren> mChildResConfigs;
    CompositeMessageLoop mLoop;
    PhoneCompositeArbiter mArbiter;

    uint32_t mDecoderNum = 0;  // 3 with the end-to-end child, 2 without, 0 until told
    bool mCompositeFeature = false;
    int mNormalDecoderType = 0;
    std::atomic<bool> mEnableWriteE2E{false};  // read by WriteAudio()
};

}  // namespace AudioEngine::Speech::Asr
