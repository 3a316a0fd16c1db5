/*
 * Checks what a streaming encoder's caches hold before the first chunk. One StreamConformerCaches
 * object goes through two states, first with no initial caches in the shared resource and then
 * with two, and its masks, offsets and buffers are compared in both. The later steps reuse the
 * lists built by the earlier ones, so their order matters.
 */
#include <gmock/gmock.h>

#include "conformer/ConformerDecoderResource.h"
#include "conformer/StreamConformerCaches.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::Each;
using testing::ElementsAre;

std::vector<float> Floats(const Utils::NnetTensor& tensor) {
    std::vector<float> values;
    Utils::ReadTensor(tensor, values);
    return values;
}

TEST(StreamConformerCachesTest, StartValuesFollowTheInitialCaches) {
    auto resource = std::make_shared<ConformerDecoderResource>(DecoderResourceConfigs());
    StreamConformerDecoderOpts opts;
    opts.channelCount = 2;
    const StreamConformerCaches caches(resource, opts);

    ConformerCacheMasks masks;
    std::vector<int> offsets;
    caches.GenerateCacheMask(masks);
    caches.GenerateCacheOffset(offsets);
    ASSERT_EQ(masks.size(), 2U);
    // With no history to start from, all 25 cached positions are masked out and both channels
    // count from offset 0.
    EXPECT_THAT(masks[1][0], ElementsAre(0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U,
                                         0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U));
    EXPECT_THAT(offsets, ElementsAre(0, 0));
    ConformerCacheList zeros;
    ASSERT_TRUE(caches.CreateInferCacheBuffer(zeros, {16, 8}));
    EXPECT_THAT(Floats(zeros[0]), Each(0.0F));

    // Set after `caches` was built, so the object has to look at the shared resource on each call.
    // The 25 positions now count as real history: mask 1, offset 25.
    resource->mInitialCaches = {{1.0F, 2.0F}, {3.0F}};
    caches.GenerateCacheMask(masks);
    caches.GenerateCacheOffset(offsets);
    EXPECT_THAT(masks[0][0], Each(1U));
    EXPECT_THAT(offsets, ElementsAre(25, 25));
    ConformerCacheList list;
    ASSERT_TRUE(caches.CreateInferCacheBuffer(list, {16, 8}));
    // 16 bytes are 4 floats, so the 2 initial floats are repeated for each of the 2 channels; 8
    // bytes hold the single 3.0 twice.
    EXPECT_THAT(Floats(list[0]), ElementsAre(1.0F, 2.0F, 1.0F, 2.0F));
    EXPECT_THAT(Floats(list[1]), ElementsAre(3.0F, 3.0F));

    // Float 3 belongs to channel 1. Clearing must bring back the start values, not zeros.
    static_cast<float*>(list[0].first.get())[3] = 9.0F;
    caches.ClearCacheBuffer(list);
    EXPECT_THAT(Floats(list[0]), ElementsAre(1.0F, 2.0F, 1.0F, 2.0F));

    TestKit::LogCapture log;
    // Three sizes cannot be paired with two initial caches.
    EXPECT_FALSE(caches.CreateInferCacheBuffer(list, {16, 8, 4}));
    EXPECT_TRUE(log.Contains("cache size not equal initial cache buffer size"));
    // 12 bytes are 3 floats, but 2 channels of 2 floats need 4.
    EXPECT_FALSE(caches.CreateInferCacheBuffer(list, {12, 8}));
    EXPECT_TRUE(log.Contains("generate cache buffer failed, size is invalid"));

    ConformerCacheList other{{nullptr, 0}};
    StreamConformerCaches::CopyCacheBuffer(zeros, other);
    EXPECT_TRUE(log.Contains("copy cache buffer, cache size is invalid, 2, 1"));
    EXPECT_EQ(other.size(), 1U);
    ASSERT_TRUE(caches.CreateInferCacheBuffer(list, {16, 8}));
    // The second argument is the source: `zeros` takes over the start values held in `list`.
    StreamConformerCaches::CopyCacheBuffer(zeros, list);
    EXPECT_THAT(Floats(zeros[1]), ElementsAre(3.0F, 3.0F));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
