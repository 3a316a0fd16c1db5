/*
 * Queues incoming samples, computes a feature for each full frame in the queue, and drops the
 * samples that no later frame needs.
 */
#include "kaldi_ext/feat/OnlineSpectralFeature.h"

namespace kaldi {

OnlineSpectralFeature::OnlineSpectralFeature(std::unique_ptr<SpectralComputer> computer)
    : mComputer(std::move(computer)), mFrames(mComputer->Dim()) {}

void OnlineSpectralFeature::AcceptWaveform(const VectorBase<BaseFloat>& waveform) {
    mSamples.insert(mSamples.end(), waveform.begin(), waveform.end());
    size_t start = 0;
    for (; start + kFrameLength <= mSamples.size(); start += kFrameShift) {
        mComputer->Compute(&mSamples[start], mFrames.Append());
    }
    // The overlap with the next frame stays queued for the next call.
    mSamples.erase(mSamples.begin(), mSamples.begin() + static_cast<std::ptrdiff_t>(start));
}

}  // namespace kaldi
