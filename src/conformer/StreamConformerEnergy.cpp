/*
 * Builds one flat run of energy values per channel, chunk after chunk, skipping the frames that
 * neighbouring chunks share. The chunk count is common to the channels and tells the first chunk,
 * taken whole, from the later ones. Reset() clears it together with the values, since an emptied
 * vector needs a whole chunk again.
 */
#include "conformer/StreamConformerEnergy.h"

namespace AudioEngine::Speech::Asr {

StreamConformerEnergy::StreamConformerEnergy(const StreamConformerDecoderOpts& opts)
    : mOpts(opts), mEnergies(opts.channelCount) {}

void StreamConformerEnergy::Reset() {
    mChunkCount = 0;
    mEnergies.assign(mOpts.channelCount, {});
}

void StreamConformerEnergy::UpdateEnergyVec(const std::vector<FrameQueue>& queues) {
    if (queues.size() != mEnergies.size()) {
        return;
    }
    // Unsigned, as configured: R below S leaves later chunks nothing to add.
    const uint32_t overlap = mOpts.framesPerOutput - mOpts.subsampling;
    for (size_t channel = 0; channel < queues.size(); ++channel) {
        const FrameQueue& queue = queues[channel];
        if (mChunkCount == 0) {
            ConvertVecQToVec(queue, mEnergies[channel]);
        } else if (queue.size() > overlap) {
            // With R = 7 and S = 4 three frames are skipped, so a 23-frame chunk adds 20.
            ConvertVecQToVec(queue.begin() + overlap, queue.end(), mEnergies[channel]);
        }
    }
    ++mChunkCount;
}

void StreamConformerEnergy::ConvertVecQToVec(const FrameQueue& queue, std::vector<float>& out) {
    ConvertVecQToVec(queue.begin(), queue.end(), out);
}

void StreamConformerEnergy::ConvertVecQToVec(FrameQueue::const_iterator position,
                                             const FrameQueue::const_iterator& end, std::vector<float>& out) {
    for (; position != end; ++position) {
        out.insert(out.end(), position->begin(), position->end());
    }
}

}  // namespace AudioEngine::Speech::Asr
