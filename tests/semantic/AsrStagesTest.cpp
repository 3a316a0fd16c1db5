#include <gmock/gmock.h>

#include "kit/LogCapture.h"
#include "kit/SemanticFolder.h"
#include "semantic/AsrEncode.h"
#include "semantic/AsrJoint.h"
#include "semantic/AsrPredict.h"
#include "support/HalfTensor.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using TestKit::SemanticFolder;
using Utils::Fp16ToFloat;
using Utils::NnetTensorList;

// One channel's chunk: 16 frames of kBins values each, laid end to end.
constexpr uint32_t kChunkValues = 16 * SemanticFolder::kBins;
// 1.0 in half precision: the exponent field is 15, equal to its bias, and the fraction is 0.
constexpr uint16_t kHalfOne = 0x3C00;

std::vector<float> Halves(const NpuCore::Tensor& tensor) {
    std::vector<float> values;
    for (const uint16_t half : tensor.Get<uint16_t>()) {
        values.push_back(Fp16ToFloat(half));
    }
    return values;
}

std::vector<float> Halves(const Utils::NnetTensor& tensor) {
    std::vector<uint16_t> halves;
    Utils::ReadTensor(tensor, halves);
    std::vector<float> values;
    values.reserve(halves.size());
    for (const uint16_t half : halves) {
        values.push_back(Fp16ToFloat(half));
    }
    return values;
}

// Each channel gets one flat vector for the whole chunk, not one for each frame. A `values` other
// than the default makes an input of the wrong size.
std::vector<std::vector<float>> Levels(unsigned channels, float level, size_t values = kChunkValues) {
    return std::vector<std::vector<float>>(channels, std::vector<float>(values, level));
}

Json::Value Row(std::initializer_list<unsigned> values) {
    Json::Value row(Json::arrayValue);
    for (const unsigned value : values) {
        row.append(value);
    }
    return row;
}

// Two caches of shape (2, 3, 4), one of each type, that every run sets to ones.
class EncodeCacheTest : public testing::Test {
protected:
    // Both caches have the same shape, 2 * 3 * 4 = 24 values, and differ only in CacheType, so any
    // difference between them after a clear comes from the type.
    void SetUp() override {
        Json::Value& encoder = mFolder.config["Encoder"];
        encoder["modelName"] = "/caches.om";
        encoder["InputSizes"] = Row({2 * kChunkValues});
        encoder["CacheSizes"] = Row({24, 24});
        encoder["CacheType"] = Row({0, 1});
        encoder["CacheMap"] = Json::Value(Json::arrayValue);
        encoder["CacheMap"].append(Row({2, 3, 4}));
        encoder["CacheMap"].append(Row({2, 3, 4}));
        mFolder.WriteConfig();
    }

    // Declared before the model, whose path is built from it: members are initialised in the order
    // of their declaration.
    SemanticFolder mFolder{2};
    // These sizes are in bytes, while the settings above count values: a cache of 24 halves takes
    // 48 bytes. The first output holds two channels of two frames of kD halves.
    TestKit::StandInModel mModel{mFolder / "caches.om",
                                 {2 * kChunkValues * 2, 48, 48},
                                 {2 * 2 * SemanticFolder::kD * 2, 48, 48},
                                 [](const NpuCore::Tensors&, NpuCore::Tensors& out) {
                                     // The inputs are ignored and ones always written, so a 0 in a
                                     // later run's cache input can only come from a clear.
                                     out[1].Set(std::vector<uint16_t>(24, kHalfOne));
                                     out[2].Set(std::vector<uint16_t>(24, kHalfOne));
                                     return 0;
                                 }};
    Asr::Encode mEncode;
    std::vector<std::vector<std::vector<uint16_t>>> mOut;
};

TEST_F(EncodeCacheTest, ClearsOneChannelByEachCacheLayout) {
    ASSERT_TRUE(mEncode.Init(mFolder.Path(), 2));
    mModel.RecordInputs();
    ASSERT_TRUE(mEncode.Infer(Levels(2, 1.0F), mOut, Asr::Encode::Chunk::NORMAL));
    mEncode.ClearSingleChannelCache(1);
    ASSERT_TRUE(mEncode.Infer(Levels(2, 1.0F), mOut, Asr::Encode::Chunk::NORMAL));
    const std::vector<NpuCore::Tensors> inputs = mModel.Inputs();
    ASSERT_EQ(inputs.size(), 2U);
    // The first run after Init starts from zeroed caches. The ones it gives back are what the
    // clear then works on.
    EXPECT_EQ(Halves(inputs[0][1]), std::vector<float>(24, 0.0F));
    // Type 0 keeps a channel's values together: channel 1 starts at 1 * 3 * 4 = 12 and runs to the
    // end of the cache, and channel 0 must keep its ones.
    std::vector<float> front(24, 1.0F);
    std::fill(front.begin() + 12, front.end(), 0.0F);
    EXPECT_EQ(Halves(inputs[1][1]), front);
    // Type 1 keeps a row for each channel inside every group. Rows have 4 values and groups 3 * 4
    // = 12, so channel 1 has values 4 to 7 in group 0 and 16 to 19 in group 1.
    std::vector<float> middle(24, 1.0F);
    std::fill(middle.begin() + 4, middle.begin() + 8, 0.0F);
    std::fill(middle.begin() + 16, middle.begin() + 20, 0.0F);
    EXPECT_EQ(Halves(inputs[1][2]), middle);
    ASSERT_EQ(mOut.size(), 2U);
    EXPECT_EQ(mOut[1].size(), 2U);
    EXPECT_EQ(mOut[1][0].size(), SemanticFolder::kD);
}

TEST_F(EncodeCacheTest, RefusesShapesThatReachPastTheirCache) {
    const std::pair<std::vector<unsigned>, unsigned> cases[] = {
        {{2, 3, 4}, 20},  // channel 1 of type 0 would end at 24
        {{3, 1, 4}, 24},  // type 0 with one row per channel fits
    };
    for (const auto& [shape, size] : cases) {
        Json::Value& encoder = mFolder.config["Encoder"];
        encoder["CacheSizes"] = Row({size, 24});
        encoder["CacheMap"][0] = Row({shape[0], shape[1], shape[2]});
        mFolder.WriteConfig();
        EXPECT_EQ(mEncode.Init(mFolder.Path(), 2), size == 24) << size;
    }
    Json::Value& encoder = mFolder.config["Encoder"];
    // Entry 0 is put back to a shape that fits, so the refusals below can only be due to entry 1.
    encoder["CacheSizes"] = Row({24, 19});
    encoder["CacheMap"][0] = Row({2, 3, 4});
    encoder["CacheMap"][1] = Row({2, 3, 4});  // group 1 of channel 1 would end at 20
    mFolder.WriteConfig();
    EXPECT_FALSE(mEncode.Init(mFolder.Path(), 2));
    // 2^31 groups of 2^31 rows of 4 values: the groups' reach is 2^64, which wraps to 0 in 64 bits.
    encoder["CacheMap"][1] = Row({2147483649U, 2147483648U, 4});
    mFolder.WriteConfig();
    // The last group has index 2^31, so its start wraps to 0 and channel 1 would seem to end at 8,
    // within the 19 values. Init has to notice the overflow itself, not just compare the wrapped
    // end.
    EXPECT_FALSE(mEncode.Init(mFolder.Path(), 2));
    encoder["CacheMap"][1] = Row({2, 3});  // reported at each clear, never written
    mFolder.WriteConfig();
    ASSERT_TRUE(mEncode.Init(mFolder.Path(), 2));
    // Captured from here on, so the message comes from the clear and not from Init.
    const TestKit::LogCapture log;
    mEncode.ClearSingleChannelCache(1);
    EXPECT_TRUE(log.Contains("invalid encode cache map, cacheId:1, cacheMapSize:2"));
}

TEST(EncodeTest, FinalChunksStartFromTheRunningCachesAndContinueFromTheirOwn) {
    SemanticFolder folder(1);
    Asr::Encode encode;
    ASSERT_TRUE(encode.Init(folder.Path(), 1));
    folder.encoder.RecordInputs();
    std::vector<std::vector<std::vector<uint16_t>>> out;
    using Chunk = Asr::Encode::Chunk;
    for (const Chunk kind :
         {Chunk::NORMAL, Chunk::FIRST_FINAL, Chunk::NEXT_FINAL, Chunk::FIRST_FINAL, Chunk::NORMAL}) {
        ASSERT_TRUE(encode.Infer(Levels(1, 1.0F), out, kind));
    }
    std::vector<float> counters;
    for (const NpuCore::Tensors& inputs : folder.encoder.Inputs()) {
        counters.push_back(Halves(inputs[1])[0]);
    }
    // The cache holds a counter that each run raises by one. The normal chunk turns 0 into 1; the
    // first final chunk starts from that 1 and the next from its 2. The second FIRST_FINAL sees 1
    // again, as does the last normal chunk, because final chunks leave the running caches alone.
    EXPECT_THAT(counters, ElementsAre(0.0F, 1.0F, 2.0F, 1.0F, 1.0F));
    EXPECT_EQ(Fp16ToFloat(out[0][0][0]), SemanticFolder::kFirstToken + 1.0F);

    // Reset clears the final chunks' caches too, so a NEXT_FINAL with no final chunk before it
    // starts from 0.
    encode.Reset();
    ASSERT_TRUE(encode.Infer(Levels(1, 1.0F), out, Chunk::NEXT_FINAL));
    EXPECT_EQ(Halves(folder.encoder.Inputs().back()[1])[0], 0.0F);
}

TEST(EncodeTest, FailsOnInputsAndOutputsOfTheWrongShape) {
    SemanticFolder folder(1);
    Asr::Encode encode;
    ASSERT_TRUE(encode.Init(folder.Path(), 1));
    std::vector<std::vector<std::vector<uint16_t>>> out;
    {
        const TestKit::LogCapture log;
        EXPECT_FALSE(encode.Infer(Levels(1, 1.0F, kChunkValues - 1), out, Asr::Encode::Chunk::NORMAL));
        EXPECT_TRUE(log.Contains("invalid Encode input size"));
        // The size is checked before the network is run.
        EXPECT_EQ(folder.encoder.Runs(), 0U);
    }
    // Output sizes in bytes. One channel needs two frames of kD halves, kD * 4, and a one-value
    // cache of 2. The cases leave out the cache, double it, and give one frame in place of two.
    // Init accepts them all; only Infer finds the mismatch.
    const std::pair<std::vector<uint32_t>, const char*> cases[] = {
        {{SemanticFolder::kD * 4}, "encode compute out empty"},
        {{SemanticFolder::kD * 4, 4}, "invalid encode cache out"},
        {{SemanticFolder::kD * 2, 2}, "invalid encode compute out"},
    };
    int model = 0;
    for (const auto& [outputs, message] : cases) {
        const std::string name = "bad" + std::to_string(model++) + ".om";
        const TestKit::StandInModel bad(folder / name, {kChunkValues * 2, 2}, outputs,
                                        [](const NpuCore::Tensors&, NpuCore::Tensors&) { return 0; });
        folder.config["Encoder"]["modelName"] = "/" + name;
        folder.WriteConfig();
        ASSERT_TRUE(encode.Init(folder.Path(), 1));
        const TestKit::LogCapture log;
        EXPECT_FALSE(encode.Infer(Levels(1, 1.0F), out, Asr::Encode::Chunk::NORMAL)) << message;
        EXPECT_TRUE(log.Contains(message)) << message;
    }
}

class PredictTest : public testing::Test {
protected:
    static Asr::Hyp Hyp(std::vector<uint32_t> labels) {
        // Taken before the labels are moved from. The empty sequence ends in the start label.
        const uint32_t last = labels.empty() ? Asr::kStartLabel : labels.back();
        return {0.0F, std::move(labels), last};
    }

    // The (label, state) pair of each slot.
    std::vector<std::pair<float, float>> Run(const Asr::Beams& beams, bool succeeds = true) {
        // A successful run gives one tensor with kD values for each slot, used or not; the first
        // two are the label and the state. After an expected failure the output is not looked at.
        NnetTensorList output;
        EXPECT_EQ(mPredict.Infer(beams, output), succeeds);
        if (!succeeds) {
            return {};
        }
        EXPECT_EQ(output.size(), 1U);
        const std::vector<float> values = Halves(output.front());
        EXPECT_EQ(values.size(), size_t{mFolder.Slots()} * SemanticFolder::kD);
        std::vector<std::pair<float, float>> slots;
        for (size_t slot = 0; slot < mFolder.Slots(); ++slot) {
            slots.emplace_back(values[slot * SemanticFolder::kD], values[slot * SemanticFolder::kD + 1]);
        }
        return slots;
    }

    using P = std::pair<float, float>;
    SemanticFolder mFolder{2};
    Asr::Predict mPredict;
};

TEST_F(PredictTest, RunsOnlyNewSequencesFromTheirPrefixesState) {
    ASSERT_TRUE(mPredict.Init(mFolder.Path(), 2));
    // Each channel has two slots. The empty sequence gives the start label with state 0, and slots
    // without a hypothesis stay zero.
    EXPECT_THAT(Run({{Hyp({})}, {}}), ElementsAre(P(1, 0), P(0, 0), P(0, 0), P(0, 0)));
    EXPECT_EQ(mFolder.predictSmall.Runs(), 1U);
    EXPECT_THAT(Run({{Hyp({7}), Hyp({8})}, {Hyp({})}}), ElementsAre(P(7, 1), P(8, 1), P(1, 0), P(0, 0)));
    EXPECT_EQ(mFolder.predictSmall.Runs(), 2U);
    // Only [7, 9] is new, and it continues from the state of [7]. The other two come from the
    // cache although they have changed channel: states are found by label sequence, not by slot.
    EXPECT_THAT(Run({{Hyp({7, 9})}, {Hyp({8}), Hyp({7})}}), ElementsAre(P(9, 2), P(0, 0), P(8, 1), P(7, 1)));
    EXPECT_EQ(mFolder.predictSmall.Runs(), 3U);
    EXPECT_EQ(mFolder.predictLarge.Runs(), 0U);

    // Four new sequences are more than the small build takes.
    EXPECT_THAT(Run({{Hyp({7, 1}), Hyp({7, 2})}, {Hyp({8, 3}), Hyp({8, 4})}}),
                ElementsAre(P(1, 2), P(2, 2), P(3, 2), P(4, 2)));
    EXPECT_EQ(mFolder.predictLarge.Runs(), 1U);

    mPredict.KeepOnly({{Hyp({7, 1})}, {Hyp({})}});
    EXPECT_EQ(mPredict.CachedSequences(), 2U);
    const TestKit::LogCapture log;
    // [7, 2] was dropped by KeepOnly, so its continuation has no state to start from and the run
    // fails.
    Run({{Hyp({7, 2, 5})}, {}}, false);
    EXPECT_TRUE(log.Contains("can not find infer cache"));
}

TEST_F(PredictTest, EqualNewSequencesAreBothComputed) {
    ASSERT_TRUE(mPredict.Init(mFolder.Path(), 2));
    Run({{Hyp({})}, {}});
    mFolder.predictSmall.RecordInputs();
    EXPECT_THAT(Run({{Hyp({5}), Hyp({5})}, {}}), ElementsAre(P(5, 1), P(5, 1), P(0, 0), P(0, 0)));
    ASSERT_EQ(mFolder.predictSmall.Inputs().size(), 1U);
    // Both copies take a row of the run, but they share one cache entry: the two sequences cached
    // are [] and [5].
    EXPECT_THAT(mFolder.predictSmall.Inputs()[0][0].Get<uint32_t>(), ElementsAre(5U, 5U));
    EXPECT_EQ(mPredict.CachedSequences(), 2U);
}

TEST_F(PredictTest, RefusesBuildsTooSmallForTheirRuns) {
    mFolder.predictSmall.RecordInputs();
    ASSERT_TRUE(mPredict.Init(mFolder.Path(), 1));
    Run({{Hyp({})}, {}, {Hyp({})}}, false);  // slot 4 is past the four slots
    struct Case {
        const char* model;
        const char* key;
        Json::Value value;
    };
    // Each case spoils one setting, and a null value removes the key. The last shape's product
    // would wrap to 65536 in 32 bits and look like a reasonable size.
    const Case cases[] = {
        {"PredictLargeBatch", "modelBatchNum", 3},  // fewer than two slots for each channel
        {"PredictSmallBatch", "InputSizes", Row({1})},
        {"PredictLargeBatch", "CacheMap", Json::Value(Json::arrayValue).append(Row({1, 2, 1}))},
        {"PredictSmallBatch", "CacheMap", Json::Value(Json::arrayValue).append(Row({1, 2}))},
        {"PredictSmallBatch", "modelBatchNum", Json::Value()},
        // 65537 x 2 x 32768 values, 2^32 + 65536, cannot be one tensor.
        {"PredictSmallBatch", "CacheMap", Json::Value(Json::arrayValue).append(Row({65537, 2, 32768}))},
    };
    for (const Case& test : cases) {
        // A new folder for each case, so that no earlier change can cause the refusal.
        SemanticFolder folder(2);
        if (test.value.isNull()) {
            folder.config[test.model].removeMember(test.key);
        } else {
            folder.config[test.model][test.key] = test.value;
        }
        folder.WriteConfig();
        Asr::Predict predict;
        EXPECT_FALSE(predict.Init(folder.Path(), 2)) << test.model << " " << test.key;
    }
}

TEST(JointTest, CopiesEachChannelsFrameIntoItsTwoSlots) {
    SemanticFolder folder(2);
    Asr::Joint joint;
    ASSERT_TRUE(joint.Init(folder.Path()));
    folder.joint.RecordInputs();
    const uint16_t one = kHalfOne;
    // 2.0 in half precision, to tell channel 1's frame from channel 0's.
    const uint16_t two = 0x4000;
    NnetTensorList prediction;
    std::vector<uint16_t> zeros(4 * SemanticFolder::kD, 0);
    Utils::ConvertVecToVoid(zeros, prediction);
    std::vector<std::vector<float>> scores;
    ASSERT_TRUE(joint.Infer({{one, 0, 0, 0}, {two, 0, 0, 0}}, prediction, scores));
    const std::vector<float> input = Halves(folder.joint.Inputs()[0][0]);
    // Channel 0's frame fills slots 0 and 1, and channel 1's fills slots 2 and 3.
    EXPECT_THAT(input, ElementsAre(1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0));
    ASSERT_EQ(scores.size(), 4U);
    EXPECT_EQ(scores[0][1], 10.0F);  // label 1, which the prediction has not given
    EXPECT_EQ(scores[3][2], 10.0F);
    EXPECT_EQ(scores[3][SemanticFolder::kBlank], 0.0F);

    {
        const TestKit::LogCapture log;
        NnetTensorList twoTensors = prediction;
        twoTensors.push_back(prediction.front());
        EXPECT_FALSE(joint.Infer({{one, 0, 0, 0}, {two, 0, 0, 0}}, twoTensors, scores));
        EXPECT_TRUE(log.Contains("invalid joint input"));
        // One frame for a folder set up for two channels.
        EXPECT_FALSE(joint.Infer({{one, 0, 0, 0}}, prediction, scores));
        EXPECT_TRUE(log.Contains("invalid encoder output size"));
    }
    folder.config["Joint"]["OutputSizes"].append(SemanticFolder::kLabels);  // a fifth slot the output lacks
    folder.WriteConfig();
    ASSERT_TRUE(joint.Init(folder.Path()));
    EXPECT_FALSE(joint.Infer({{one, 0, 0, 0}, {two, 0, 0, 0}}, prediction, scores));
    // A failed run leaves no scores at all, not even those of the four slots that the output does
    // hold.
    EXPECT_TRUE(scores.empty());
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
