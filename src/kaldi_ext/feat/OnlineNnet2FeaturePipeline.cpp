/*
 * Joins spectral frames and optional pitch values into one stream of feature frames. Each piece of
 * audio goes to both trackers, and a frame counts as ready only when both have it. One mutex
 * guards all the state that changes, so feeding and reading may happen on different threads. It is
 * not recursive: code that already holds it has to use FramesReadyLocked, not NumFramesReady.
 */
#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"

#include "kaldi_ext/feat/OnlineProcessPitch.h"
#include "kaldi_ext/feat/OnlineSpectralFeature.h"

namespace kaldi {
namespace {

std::unique_ptr<SpectralComputer> MakeComputer(const OnlineNnet2FeaturePipelineInfo& info) {
    if (info.feature_type == "mfcc") {
        return std::make_unique<MfccComputer>(info.mfcc_opts);
    }
    if (info.feature_type == "plp") {
        return std::make_unique<PlpComputer>(info.plp_opts);
    }
    // The last type left, so any other name throws here, while the pipeline is being built.
    Require(info.feature_type == "fbank", "Invalid feature type: \"", info.feature_type, "\"");
    return std::make_unique<FbankComputer>(info.fbank_opts);
}

}  // namespace

OnlineNnet2FeaturePipeline::OnlineNnet2FeaturePipeline(const OnlineNnet2FeaturePipelineInfo& info)
    : mSpectral(std::make_unique<OnlineSpectralFeature>(MakeComputer(info))),
      mPitch(info.add_pitch ? std::make_unique<OnlineProcessPitch>(info.pitch_process_opts) : nullptr) {}

OnlineNnet2FeaturePipeline::~OnlineNnet2FeaturePipeline() = default;

void OnlineNnet2FeaturePipeline::AcceptWaveform(BaseFloat sampleRate, const VectorBase<BaseFloat>& waveform) {
    // Comes before the checks, so an empty piece is accepted at any rate and even after the input
    // is finished.
    if (waveform.Dim() == 0) {
        return;
    }
    const std::lock_guard lock(mMutex);
    Require(sampleRate == kSampleRate, "Sampling frequency mismatch, expected ", kSampleRate, ", got ",
            sampleRate);
    Require(!mFinished, "AcceptWaveform called after InputFinished() was called.");
    mSpectral->AcceptWaveform(waveform);
    if (mPitch) {
        mPitch->AcceptWaveform(waveform);
    }
}

void OnlineNnet2FeaturePipeline::InputFinished() {
    const std::lock_guard lock(mMutex);
    // The exchange makes a second call do nothing, so the pitch tracker is finished just once.
    if (!std::exchange(mFinished, true) && mPitch) {
        mPitch->InputFinished();
    }
}

BaseFloat OnlineNnet2FeaturePipeline::FrameShiftInSeconds() const {
    return BaseFloat{kFrameShift} / kSampleRate;
}

int32 OnlineNnet2FeaturePipeline::Dim() const {
    // Takes no lock, as it reads nothing that changes; GetFrame relies on this when it calls it
    // with the mutex held.
    return mSpectral->Dim() + (mPitch ? OnlineProcessPitch::kDim : 0);
}

int32 OnlineNnet2FeaturePipeline::NumFramesReady() const {
    const std::lock_guard lock(mMutex);
    return FramesReadyLocked();
}

bool OnlineNnet2FeaturePipeline::IsLastFrame(int32 frame) const {
    const std::lock_guard lock(mMutex);
    return mFinished && frame == FramesReadyLocked() - 1;
}

void OnlineNnet2FeaturePipeline::GetFrame(int32 frame, VectorBase<BaseFloat>* feature) {
    const std::lock_guard lock(mMutex);
    Require(feature->Dim() == Dim(), "Feature dimension mismatch: ", feature->Dim(), " vs. ", Dim());
    // Holds rejects frames that were discarded or not yet computed; the second test rejects those
    // whose pitch is still to come.
    Require(mSpectral->Frames().Holds(frame) && frame < FramesReadyLocked(), "Feature frame ", frame,
            " is not available");
    // copy_n returns the position after the spectral values, which is where the pitch values
    // belong.
    float* pitch = std::copy_n(mSpectral->Frames().At(frame), mSpectral->Dim(), feature->Data());
    if (mPitch) {
        mPitch->GetFrame(frame, pitch);
    }
}

void OnlineNnet2FeaturePipeline::DiscardFramesBefore(int32 frame) {
    const std::lock_guard lock(mMutex);
    // Keeps the newest ready frame whatever the caller asks: with 10 frames ready, a request for
    // 50 becomes 9.
    const int32 kept = std::min(frame, FramesReadyLocked() - 1);
    mSpectral->DiscardFramesBefore(kept);
    if (mPitch) {
        mPitch->DiscardFramesBefore(kept);
    }
}

int32 OnlineNnet2FeaturePipeline::FramesReadyLocked() const {
    // End() is a frame number and not a count of held frames, so discarding does not lower it.
    const int32 spectral = mSpectral->Frames().End();
    return mPitch ? std::min(spectral, mPitch->NumFramesReady()) : spectral;
}

}  // namespace kaldi
