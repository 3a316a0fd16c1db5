#pragma once

#include <cstdint>
#include <vector>

namespace AudioEngine::Speech::Asr {

class MfccProcessor;

// The MFCC frames of the latest chunk, each computed once for both streams of the double-stream mode.
// A frame is taken over 40 ms of a channel: the hop before and its own. Both streams see the same hops
// of a chunk, but before its first hop each has the one that it saw last, or zeros after it started
// afresh; so a frame is reused only for the same hop before. Decode thread only.
class ChunkFrames {
public:
    // Forgets the frames of the last chunk, which has `hops` hops of each of `channels` channels.
    void Begin(uint32_t hops, uint32_t channels);

    // The frame of hop `hop` of channel `channel` over `window`: the hop before, then the hop, 320
    // samples each. Computed with `mfcc` unless the chunk has it for the same hop before; null when the
    // front end fails or the hop is outside the chunk.
    const std::vector<float>* Frame(uint32_t hop, uint32_t channel, const std::vector<short>& window,
                                    MfccProcessor& mfcc);

private:
    struct Slot {
        bool computed = false;
        std::vector<short> before;  // the hop before, which the frame was computed with
        std::vector<float> frame;
    };

    std::vector<Slot> mSlots;  // hop after hop, channel after channel
    uint32_t mHops = 0;
    uint32_t mChannels = 0;
};

}  // namespace AudioEngine::Speech::Asr
