#pragma once

#include <memory>

#include "kaldi_ext/feat/FrameStore.h"
#include "kaldi_ext/feat/SpectralComputer.h"
#include "kaldi_ext/io/Vector.h"

namespace kaldi {

// Cuts streamed audio into overlapping frames and keeps their features. A frame is ready as soon as its last
// sample is in, and never changes. One thread at a time.
class OnlineSpectralFeature {
public:
    explicit OnlineSpectralFeature(std::unique_ptr<SpectralComputer> computer);

    void AcceptWaveform(const VectorBase<BaseFloat>& waveform);

    int32 Dim() const { return static_cast<int32>(mComputer->Dim()); }
    const FrameStore<float>& Frames() const { return mFrames; }
    void DiscardFramesBefore(int32 frame) { mFrames.DiscardBefore(frame); }

private:
    std::unique_ptr<SpectralComputer> mComputer;
    std::vector<float> mSamples;  // from the start of the next frame on
    FrameStore<float> mFrames;
};

}  // namespace kaldi
