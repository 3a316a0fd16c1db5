/*
 * Checks how per-frame energies are gathered over overlapping chunks. The first update after
 * construction or Reset takes every frame; later ones skip the frames already counted with the
 * previous chunk. Frames hold a single number, so the energies can be read back as frame numbers.
 */
#include <gmock/gmock.h>

#include "conformer/StreamConformerEnergy.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Queue = StreamConformerEnergy::FrameQueue;

// `count` frames of one value each, numbered from `first`.
Queue Frames(int first, int count) {
    Queue queue;
    for (int i = 0; i < count; ++i) {
        queue.push_back({static_cast<float>(first + i)});
    }
    return queue;
}

TEST(StreamConformerEnergyTest, LaterChunksLeaveOutTheSharedFrames) {
    StreamConformerDecoderOpts opts;
    opts.channelCount = 2;
    StreamConformerEnergy energy(opts);
    energy.UpdateEnergyVec({Frames(0, 23), Frames(100, 23)});
    EXPECT_EQ(energy.GetBatchEnergyVec()[0].size(), 23U);
    // The next chunk starts 20 frames on and repeats the last 3.
    energy.UpdateEnergyVec({Frames(20, 23), Frames(120, 23)});
    // 23 + (23 - 3) = 43 energies. Frames 20 to 22 arrive twice but count once, so each index
    // equals its frame number.
    const auto& channel0 = energy.GetBatchEnergyVec()[0];
    ASSERT_EQ(channel0.size(), 43U);
    for (size_t i = 0; i < channel0.size(); ++i) {
        EXPECT_EQ(channel0[i], static_cast<float>(i));
    }
    EXPECT_EQ(energy.GetBatchEnergyVec()[1][42], 142.0F);

    // An update with the wrong number of channels is ignored as a whole, leaving 43.
    energy.UpdateEnergyVec({Frames(0, 23)});  // one channel of two
    EXPECT_EQ(energy.GetBatchEnergyVec()[0].size(), 43U);

    energy.Reset();
    EXPECT_TRUE(energy.GetBatchEnergyVec()[0].empty());
    energy.UpdateEnergyVec({Frames(0, 5), Frames(0, 2)});
    EXPECT_EQ(energy.GetBatchEnergyVec()[1].size(), 2U);
    // The overlap of 3 is taken off per channel: 5 - 3 = 2 more make 7, while a channel with only
    // 2 frames adds none.
    energy.UpdateEnergyVec({Frames(0, 5), Frames(0, 2)});
    EXPECT_EQ(energy.GetBatchEnergyVec()[0].size(), 7U);
    EXPECT_EQ(energy.GetBatchEnergyVec()[1].size(), 2U);
}

TEST(StreamConformerEnergyTest, WindowSmallerThanStrideAddsNothingLater) {
    StreamConformerDecoderOpts opts;
    // An output frame now spans fewer input frames than the step to the next one, so there is no
    // overlap to subtract. The second update adds nothing and the count stays at 10.
    opts.framesPerOutput = 3;
    StreamConformerEnergy energy(opts);
    energy.UpdateEnergyVec({Frames(0, 10)});
    energy.UpdateEnergyVec({Frames(10, 10)});
    EXPECT_EQ(energy.GetBatchEnergyVec()[0].size(), 10U);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
