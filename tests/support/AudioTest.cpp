/*
 * Checks the audio helpers with inputs small enough to work out by hand: buffer pools, allocation
 * that returns an empty pointer, a ring of PCM blocks, channel extraction, signal-to-noise
 * measurement and half-float conversion. Ring tests feed 16-bit samples through one helper, since
 * the ring itself takes raw bytes. Most cases sit on a limit, pairing the last accepted value with
 * the first refused one or forcing an overflow.
 */
#include <cmath>
#include <numeric>

#include <gmock/gmock.h>

#include "support/CdcCloudDataUtil.h"
#include "support/HalfTensor.h"
#include "support/NoThrow.h"
#include "support/Snr.h"

namespace AudioEngine::Speech::Utils {
namespace {

using testing::ElementsAre;
using Bytes = std::vector<unsigned char>;

// The ring must have 2-byte blocks. A failed assertion here leaves only this helper, so the
// calling test runs on.
void Push(SilenceBuf& ring, int16_t sample) {
    ASSERT_TRUE(ring.PushBuf(reinterpret_cast<const unsigned char*>(&sample), sizeof(sample)));
}

TEST(SampleBuffer, APoolNeedsTwoBuffers) {
    unsigned count = 2;
    const auto pool = AllocateSampleBufs(1281, count);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool.get()[1].RemainSize(), 1281u);
    // The count is passed by reference and comes back as 0 when the pool is refused.
    EXPECT_FALSE(AllocateSampleBufs(1280, count = 1));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(AllocateSampleBufs(UINT32_MAX, count = 2));
}

TEST(NoThrow, AFailedAllocationIsAnEmptyPointer) {
    EXPECT_FALSE(MakeSharedArrayNoThrow<char>(0));
    // One more than 500 MiB (500 * 1048576 = 524288000).
    EXPECT_FALSE(MakeSharedArrayNoThrow<char>(524288001));
    struct Greedy {
        Greedy() { throw std::bad_alloc(); }
    };
    EXPECT_FALSE(MakeSharedNoThrow<Greedy>());
    EXPECT_FALSE(MakeUniqueNoThrow<Greedy>());
}

TEST(SilenceBuf, KeepsTheLatestBlocksOldestFirst) {
    SilenceBuf ring(3, 2);
    for (const int16_t sample : {1, 2, -3, 4, 5}) {
        Push(ring, sample);
    }
    float samples[3];
    // Room for two samples is less than the full ring's three, so nothing is written.
    EXPECT_EQ(ring.WriteChunkBuf(samples, 2), 0u);
    EXPECT_EQ(ring.WriteChunkBuf(samples, 3), 3u);
    EXPECT_THAT(samples, ElementsAre(-3, 4, 5));

    const Bytes block(65537);
    EXPECT_FALSE(ring.PushBuf(block.data(), 3));
    EXPECT_FALSE(SilenceBuf(0, 0).PushBuf(block.data(), 0));
    // 65536 * 65537 wraps to 65536 in 32 bits, which is less than a single block.
    EXPECT_FALSE(SilenceBuf(65536, 65537).PushBuf(block.data(), 65537));
}

TEST(CdcCloudDataUtil, APartFilledRingIsSavedWithZerosBehindIt) {
    const auto ring = std::make_shared<SilenceBuf>(3, 2);
    CdcCloudDataUtil::Pcm saved;
    // Stored low byte first, hence 1, 2 in the copy.
    Push(*ring, 0x0201);
    CdcCloudDataUtil::SaveReportPcm(ring, saved, 6);
    const auto copy = CdcCloudDataUtil::GetCloudReportData(saved, 6);
    EXPECT_THAT(Bytes(copy.get(), copy.get() + 6), ElementsAre(1, 2, 0, 0, 0, 0));

    ring->Clear();
    CdcCloudDataUtil::SaveReportPcm(ring, saved, 6);
    EXPECT_FALSE(CdcCloudDataUtil::GetCloudReportData(saved, 6));
}

TEST(CdcCloudDataUtil, TakesOneChannelOutOfAlternatingBlocks) {
    const auto pcm = MakeSharedArrayNoThrow<unsigned char>(2 * 1290);
    for (int i = 0; i < 2 * 1290; ++i) {
        // Each byte holds its block's number, so channel 1 owns blocks 1 and 3. These fill 1280
        // bytes, and the last 10 stay zero.
        pcm.get()[i] = i / 640;
    }
    Bytes expected(1290, 0);
    std::fill_n(expected.begin(), 640, 1);
    std::fill_n(expected.begin() + 640, 640, 3);
    const auto channel = CdcCloudDataUtil::GetCloudReportDataForBatch(pcm, 1, 1290, 2);
    EXPECT_EQ(Bytes(channel.get(), channel.get() + 1290), expected);
    EXPECT_FALSE(CdcCloudDataUtil::GetCloudReportDataForBatch(pcm, 2, 1290, 2));
    EXPECT_FALSE(CdcCloudDataUtil::GetCloudReportDataForBatch(pcm, -1, 1290, 2));
}

TEST(Snr, MeasuresSpeechAgainstTheBackgroundBeforeIt) {
    const struct {
        std::vector<std::pair<int, int16_t>> runs;  // samples, value; the speech is frames 50 to 59
        // Energy is 10 * log10 of the speech's mean square: samples of 100 give 40, and ten of 400
        // among 1600 give 1000, so 30. The ratio first subtracts the background: (10000 - 100) /
        // 100 = 99. Speech no louder than its background, or a silent background, yields 4.
        float energy, snr;
    } cases[] = {
        {{{4800, 900}, {3200, 10}, {1600, 100}}, 40, 10 * std::log10(99.F)},
        {{{5000, 0}, {400, 10}, {2600, 900}, {1000, 100}}, 40, 10 * std::log10(99.F)},
        {{{9600, 100}}, 40, 4},
        {{{9590, 0}, {10, 400}}, 30, 4},
        {{{9600, 0}}, 0, -INFINITY},
    };
    for (const auto& test : cases) {
        std::vector<int16_t> pcm;
        for (const auto& [samples, value] : test.runs) {
            pcm.insert(pcm.end(), samples, value);
        }
        pcm.shrink_to_fit();
        SnrInfo info{static_cast<int32_t>(pcm.size()), 50, 60};
        EXPECT_EQ(Snr::SnrCalc(pcm.data(), info), test.energy != 0);
        EXPECT_FLOAT_EQ(info.energyValue, test.energy);
        EXPECT_FLOAT_EQ(info.snr, test.snr);
        // Speech starting at frame 0 has no background before it.
        info.startFrameId = 0;
        EXPECT_FALSE(Snr::SnrCalc(pcm.data(), info));
    }
}

TEST(HalfTensor, WidensExactlyAndNarrowsToTheNearestEvenValue) {
    // Covers every finite non-negative half; 0x7C00 is infinity. Each index equals its bit
    // pattern.
    std::vector<uint16_t> halves(0x7C00);
    std::iota(halves.begin(), halves.end(), 0);
    std::vector<float> floats(halves.size());
    TransTensorHALFToFloat(halves.size(), halves.data(), floats.data());
    // Stands in for infinity as the step after 65504, so the last tie is 65520.
    floats.push_back(65536);

    for (const int half : halves) {
        const int exponent = half >> 10;
        ASSERT_EQ(floats[half],
                  std::ldexp((half & 0x3FF) + (exponent > 0 ? 1024 : 0), std::max(exponent, 1) - 25));
        const float tie = (floats[half] + floats[half + 1]) / 2;
        const float values[] = {-floats[half], std::nextafter(tie, 0.F), tie, std::nextafter(tie, INFINITY)};
        uint16_t narrowed[4];
        TransTensorFloatToHALFARM(4, values, narrowed);
        // A tie goes to the even pattern: 0x3C01 rises to 0x3C02, while 0x3C00 stays.
        ASSERT_THAT(narrowed, ElementsAre(0x8000 | half, half, half + half % 2, half + 1));
    }

    const float special[] = {-INFINITY, 1e9, NAN};
    uint16_t narrowed[3];
    TransTensorFloatToHALFARM(3, special, narrowed);
    EXPECT_THAT(narrowed, ElementsAre(0xFC00, 0x7C00, 0x7E00));
    EXPECT_EQ(Fp16ToFloat(0xFC00), -INFINITY);
    EXPECT_TRUE(std::isnan(Fp16ToFloat(0x7E00)));
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
