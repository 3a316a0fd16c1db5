#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "conformer/StreamConformerDecoderOpts.h"

namespace AudioEngine::Speech::Asr {

// Per channel, the energy values of every input frame the conformer consumed since the last reset, in
// frame order, so that a token's output frame can be mapped back to the audio under it. Decode
// thread only.
class StreamConformerEnergy {
public:
    using FrameQueue = std::deque<std::vector<float>>;  // one energy vector per input frame

    explicit StreamConformerEnergy(const StreamConformerDecoderOpts& opts);

    void Reset();

    // Appends the frames of one chunk; after the first chunk, the R - S frames a chunk shares with the
    // previous one are left out. Queues for another number of channels change nothing.
    void UpdateEnergyVec(const std::vector<FrameQueue>& queues);

    const std::vector<std::vector<float>>& GetBatchEnergyVec() const { return mEnergies; }

    static void ConvertVecQToVec(const FrameQueue& queue, std::vector<float>& out);
    static void ConvertVecQToVec(FrameQueue::const_iterator position, const FrameQueue::const_iterator& end,
                                 std::vector<float>& out);

private:
    StreamConformerDecoderOpts mOpts;
    uint32_t mChunkCount = 0;
    std::vector<std::vector<float>> mEnergies;
};

}  // namespace AudioEngine::Speech::Asr
