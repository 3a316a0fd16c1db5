#pragma once

#include <memory>
#include <mutex>

#include "kaldi_ext/feat/FeatureOptions.h"
#include "kaldi_ext/feat/OnlineFeatureInterface.h"

namespace kaldi {

class OnlineProcessPitch;
class OnlineSpectralFeature;

// Audio in, network input out: each frame is an MFCC, PLP or filter-bank frame, followed by three pitch
// values if they are asked for. One thread may feed it while another reads it. Failures are KaldiErrors.
class OnlineNnet2FeaturePipeline : public OnlineFeatureInterface {
public:
    // Keeps no reference to `info`. Throws for an unknown feature type or impossible options.
    explicit OnlineNnet2FeaturePipeline(const OnlineNnet2FeaturePipelineInfo& info);
    ~OnlineNnet2FeaturePipeline() override;

    // Takes 16-bit sample values, not scaled. As in Kaldi, pitch depends a little on how the audio is cut
    // into calls. Throws for a rate other than kSampleRate, and for samples after InputFinished.
    void AcceptWaveform(BaseFloat sampleRate, const VectorBase<BaseFloat>& waveform);

    // Releases the frames that were waiting for later audio.
    void InputFinished();

    BaseFloat FrameShiftInSeconds() const;

    int32 Dim() const override;
    int32 NumFramesReady() const override;
    bool IsLastFrame(int32 frame) const override;
    void GetFrame(int32 frame, VectorBase<BaseFloat>* feature) override;
    void DiscardFramesBefore(int32 frame) override;

private:
    int32 FramesReadyLocked() const;

    mutable std::mutex mMutex;
    const std::unique_ptr<OnlineSpectralFeature> mSpectral;
    const std::unique_ptr<OnlineProcessPitch> mPitch;  // null without pitch
    bool mFinished = false;
};

}  // namespace kaldi
