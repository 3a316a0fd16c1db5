#pragma once

#include <vector>

#include "kaldi_ext/feat/FrameStore.h"
#include "kaldi_ext/feat/PitchDownsampler.h"
#include "kaldi_ext/feat/PitchViterbi.h"

namespace kaldi {

// Kaldi's pitch tracker (Ghahremani et al., 2014) on streamed audio. It has no latency: a frame is read off
// the path that is best so far, and later audio may move it. One thread at a time.
class OnlinePitchFeature {
public:
    struct Reading {
        float nccf;   // near 1 where the audio is voiced
        float pitch;  // Hz
    };

    // Both return the first frame that is new or has moved; NumFramesReady() if there is none.
    int32 AcceptWaveform(const VectorBase<BaseFloat>& waveform);
    int32 InputFinished();

    int32 NumFramesReady() const { return mFrames.End(); }

    // The frame must be ready and not discarded.
    Reading GetFrame(int32 frame) const;

    void DiscardFramesBefore(int32 frame) { mFrames.DiscardBefore(frame); }

private:
    struct Frame {
        LagValues voicingNccf;
        PitchViterbi::BackPointers backPointers;
        size_t state;  // on the best path; kPitchStates until that has been traced
    };

    // The search runs on an NCCF damped by a ballast, which grows with the variance of the signal so far. The
    // first frames are searched again once that variance is better known, and keep this until then.
    struct EarlyFrame {
        LagValues searchNccf;
        float variance;
        float meanEnergyProduct;
    };

    int32 Track(size_t firstNewValue, bool finished);
    void AddFrame(const float* signal, float variance);
    void SearchEarlyFramesAgain(float variance);
    int32 TraceBack();

    PitchDownsampler mDownsampler;
    std::vector<float> mSignal;  // at 4 kHz, from the start of the next frame on
    double mSignalCount = 0;     // these three cover the whole stream
    double mSignalSum = 0;
    double mSignalSquares = 0;
    PitchViterbi mViterbi;
    FrameStore<Frame> mFrames;
    std::vector<EarlyFrame> mEarlyFrames;
};

}  // namespace kaldi
