/*
 * Checks the step that cuts queued frames into encoder chunks and carries history between them.
 * Frames are queued one at a time, Infer runs the model on a window and updates caches, masks and
 * offsets in place, and InferPostProcess then drops the frames that the next window does not need.
 * A scripted model copies input values to its output and records its inputs, so a test can tell
 * from the numbers which frames and which cache a run received.
 */
#include <gmock/gmock.h>

#include "conformer/StreamConformerInfer.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/StandInModel.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using TestKit::Tensors;

constexpr uint32_t kBins = 2;     // values per input frame
constexpr uint32_t kUnits = 3;    // output units
constexpr uint32_t kCache = 4;    // floats per channel of the one cache
constexpr uint32_t kWindow = 23;  // W with the default options
constexpr uint32_t kIndexLength = 48;

std::vector<int> Range(int first, int end) {
    std::vector<int> values;
    for (int v = first; v < end; ++v) {
        values.push_back(v);
    }
    return values;
}

// A stand-in encoder over N channels: the log-probability of unit 1 in output frame m is the first
// value of input frame 4m of the channel, and the cache comes back increased by 1.
class StreamConformerInferTest : public testing::Test {
protected:
    void Build(uint32_t channels, bool useMask) {
        opts.channelCount = channels;
        opts.useMask = useMask;
        const uint32_t chunkBytes = channels * kWindow * kBins * 4;
        // 25 cached positions plus the 5 output frames of the chunk.
        const uint32_t maskBytes = channels * 30 * 4;
        const uint32_t cacheBytes = channels * kCache * 4;
        std::vector<uint32_t> inputs{chunkBytes};
        // The two masks go between chunk and index. The index therefore stays second to last and
        // the cache last in both layouts, which the callback and IndexOfRun rely on.
        if (useMask) {
            inputs.push_back(maskBytes);
            inputs.push_back(maskBytes);
        }
        inputs.push_back(channels * kIndexLength * 4);
        inputs.push_back(cacheBytes);
        const uint32_t logpBytes = channels * 5 * kUnits * 4;
        model = std::make_unique<TestKit::StandInModel>(
            dir / "conformer.om", inputs, std::vector<uint32_t>{logpBytes, cacheBytes},
            [channels](const Tensors& in, Tensors& out) {
                const float* chunk = in[0].Data<float>();
                float* scores = out[0].Data<float>();
                for (uint32_t c = 0; c < channels; ++c) {
                    for (uint32_t m = 0; m < 5; ++m) {
                        // Only unit 1 is written. With 2 values per frame, output frame 2 of
                        // channel 0 reads chunk[16], the first value of frame 8.
                        scores[(c * 5 + m) * kUnits + 1] = chunk[(c * kWindow + 4 * m) * kBins];
                    }
                }
                const float* cache = in.back().Data<float>();
                for (size_t i = 0; i < out[1].Size<float>(); ++i) {
                    out[1].Data<float>()[i] = cache[i] + 1.0F;
                }
                return 0;
            });
        model->RecordInputs();
        config.modelPath = model->Path();
        config.modelId = "conformer";
        config.initType = 1;
        config.computeAsyn = true;
        config.modelBatchNum = 12;
        config.inputSizes = {chunkBytes};
        config.outputSizes = {logpBytes};
        config.cacheSizes = {cacheBytes};
        // The trailing () sets the floats to zero, so the cache counts the runs: 1 after the
        // first, 2 after the second. A shared_ptr<void> cannot work out how to free an array,
        // hence the explicit deleter.
        caches = {{std::shared_ptr<void>(new float[channels * kCache](), std::default_delete<float[]>()),
                   cacheBytes}};
        ASSERT_TRUE(infer.Init(config, opts, nullptr));
    }

    // Frames numbered from `first`, the same on every channel plus 100 per channel.
    void Feed(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            std::vector<std::vector<float>> frames;
            for (uint32_t c = 0; c < opts.channelCount; ++c) {
                frames.push_back({static_cast<float>(i + 100 * static_cast<int>(c)), 0.0F});
            }
            // Each call queues one frame for every channel, so the channels stay equally long.
            infer.InferPreProcess(frames);
        }
    }

    std::vector<int> IndexOfRun(size_t run) const {
        const Tensors inputs = model->Inputs()[run];
        const auto values = inputs[inputs.size() - 2].Get<int32_t>();
        return {values.begin(), values.end()};
    }

    TestKit::TempDir dir;
    std::unique_ptr<TestKit::StandInModel> model;
    StreamConformerDecoderOpts opts;
    ModelConfig config;
    StreamConformerInfer infer{""};
    ConformerCacheList caches;
    std::vector<std::vector<std::vector<float>>> logp;
};

TEST_F(StreamConformerInferTest, ChunksOverlapAndCachesCarryOver) {
    Build(1, false);
    Feed(0, 22);
    EXPECT_FALSE(infer.NeedInfer());
    Feed(22, 1);
    ASSERT_TRUE(infer.NeedInfer());
    ConformerCacheMasks masks{{std::vector<unsigned>(25, 1)}};
    std::vector<int> offsets{25};
    ASSERT_TRUE(infer.Infer(caches, masks, offsets, logp));
    ASSERT_EQ(logp.size(), 1U);
    ASSERT_EQ(logp[0].size(), 5U);
    // Output frame 2 starts at input frame 4 x 2 = 8.
    EXPECT_EQ(logp[0][2][1], 8.0F);
    // The index runs from offset - 25 to offset + 23, here 0 to 48. The offset then moves on by
    // the 23 frames of the window, which puts the second run at 23 to 71.
    EXPECT_EQ(IndexOfRun(0), Range(0, 48));
    EXPECT_THAT(offsets, ElementsAre(48));
    infer.InferPostProcess();
    // Of 23 frames 20 are dropped; the last 3 are shared with the next window. 19 more make 22,
    // one too few, and frame 42 completes the window.
    EXPECT_EQ(infer.QueuedFrames(), 3U);

    Feed(23, 19);
    EXPECT_FALSE(infer.NeedInfer());
    Feed(42, 1);
    ASSERT_TRUE(infer.NeedInfer());
    ASSERT_TRUE(infer.Infer(caches, masks, offsets, logp));
    EXPECT_EQ(logp[0][0][1], 20.0F);  // the second window starts 20 frames on
    EXPECT_EQ(IndexOfRun(1), Range(23, 71));
    // The cache given to the second run is the first run's output.
    EXPECT_THAT(model->Inputs()[1].back().Get<float>(), Each(1.0F));
    EXPECT_EQ(static_cast<const float*>(caches[0].first.get())[0], 2.0F);
}

TEST_F(StreamConformerInferTest, MasksOfTheWorkedExample) {
    Build(1, true);
    ConformerCacheMasks masks{{std::vector<unsigned>(25, 0)}};
    std::vector<int> offsets{0};
    std::vector<float> expected(25, 0.0F);
    // Nothing is cached yet, so the 25 history positions are 0 and the 5 new output frames 1.
    expected.resize(30, 1.0F);
    for (int chunk = 0; chunk < 5; ++chunk) {
        // Later chunks need only 20 new frames, because 3 stay queued. The values play no part
        // here, so the numbering may start again at 0.
        Feed(0, chunk == 0 ? 23 : 20);
        ASSERT_TRUE(infer.Infer(caches, masks, offsets, logp));
        infer.InferPostProcess();
    }
    const Tensors first = model->Inputs()[0];
    EXPECT_THAT(first[1].Get<float>(), ElementsAreArray(expected));
    // With offset 0 the history would lie at -25 to -1; these positions are held at 0.
    std::vector<int> index(25, 0);
    const std::vector<int> chunkPart = Range(0, 23);
    index.insert(index.end(), chunkPart.begin(), chunkPart.end());
    EXPECT_EQ(IndexOfRun(0), index);
    // After five chunks every cached position holds history.
    EXPECT_THAT(masks[0][0], Each(1U));
    std::vector<float> inverse = first[2].Get<float>();
    // The third input is the opposite of the mask: 1 where there is no history, 0 for the newest
    // frame.
    EXPECT_EQ(inverse[0], 1.0F);
    EXPECT_EQ(inverse[29], 0.0F);
}

TEST_F(StreamConformerInferTest, ShortLastChunkKeepsEachChannelInItsWindow) {
    Build(2, false);
    Feed(0, 10);
    ConformerCacheMasks masks(2, {std::vector<unsigned>(25, 1)});
    std::vector<int> offsets{25, 25};
    // Infer also accepts fewer frames than a full window, which is how the end of the input is
    // decoded.
    ASSERT_TRUE(infer.Infer(caches, masks, offsets, logp));
    ASSERT_EQ(logp.size(), 2U);
    ASSERT_EQ(logp[0].size(), 1U);  // ((10 - 1) / 2 - 1) / 2
    ASSERT_EQ(logp[1].size(), 1U);
    EXPECT_EQ(logp[0][0][1], 0.0F);
    EXPECT_EQ(logp[1][0][1], 100.0F);  // channel 1's first frame, not channel 0's eleventh
    const auto chunk = model->Inputs()[0][0].Get<float>();
    // Channel 1 starts at its fixed place, frame 23, although channel 0 has only 10 frames. Packed
    // tightly, it would start at frame 10, where the next check finds zero padding.
    EXPECT_EQ(chunk[kWindow * kBins], 100.0F);
    EXPECT_EQ(chunk[10 * kBins], 0.0F);
}

TEST_F(StreamConformerInferTest, BadOutputsKeepTheCaches) {
    Build(1, false);
    // The model returns 1 x 5 x 3 x 4 = 60 bytes of scores. Init accepts the wrong size, and the
    // mismatch comes to light only in Infer.
    config.outputSizes = {7};
    ASSERT_TRUE(infer.Init(config, opts, nullptr));
    Feed(0, 23);
    ConformerCacheMasks masks{{std::vector<unsigned>(25, 1)}};
    std::vector<int> offsets{25};
    // Holding a reference keeps the old buffer alive, so equal pointers below really mean the
    // cache was not replaced.
    const auto before = caches[0].first;
    TestKit::LogCapture log;
    EXPECT_FALSE(infer.Infer(caches, masks, offsets, logp));
    EXPECT_TRUE(log.Contains("invalid logp output"));
    EXPECT_EQ(caches[0].first, before);

    // Reset empties the frame queue, so the next failure comes from the missing chunk and not from
    // the output size.
    infer.Reset();
    EXPECT_FALSE(infer.Infer(caches, masks, offsets, logp));
    EXPECT_TRUE(log.Contains("infer chunk is empty"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
