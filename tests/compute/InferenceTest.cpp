/*
 * Follows a model from its JSON description to a computed tensor. The fixture writes the
 * description to a temporary directory, ModelConfigReader turns it into a ModelConfig, and the
 * tests pass that to Inference, sometimes changed first. The rest covers configurations for which
 * Init fails and descriptions the reader rejects, which are told apart by the message in the log.
 */
#include <gmock/gmock.h>
#include <json/value.h>

#include "compute/Inference.h"
#include "compute/ModelConfigReader.h"
#include "compute/ModelCrypto.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/StandInModel.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using TestKit::Tensors;

class InferenceTest : public testing::Test {
protected:
    // The members are spliced into the object "Net", so a test writes only what varies, and a
    // stray "]" spoils the whole document. mConfig is reset so that nothing from an earlier call
    // survives.
    bool Describe(const std::string& members) {
        mDir.Write("semantic_command_config.json", R"({"Net": {)" + members + "}}");
        const ModelConfigReader reader("Test");
        Json::Value root;
        mConfig = {};
        return reader.ParseFile(mDir.Path(), root) && reader.ReadModel(root, mDir.Path(), "Net", mConfig);
    }

    TestKit::TempDir mDir;
    ModelConfig mConfig;
};

TEST_F(InferenceTest, RunsADescribedModelPlainOrEncrypted) {
    TestKit::StandInModel model(mDir / "swap.om", {4}, {4}, [](const Tensors& in, Tensors& out) {
        out[0].Set<uint16_t>({in[0].Data<uint16_t>()[1], in[0].Data<uint16_t>()[0]});
        return 0;
    });
    // InputSizes and OutputSizes count elements while the model above counts bytes: two uint16_t
    // values make its 4 bytes. A modelBatchNum of 12 is the largest accepted, as 13 is refused
    // further down.
    ASSERT_TRUE(Describe(R"("modelName": "/swap.om", "modelId": "swap", "InputSizes": [2], "OutputSizes": [2],
        "initType": 1, "computeType": 0, "computeAsyn": true, "modelBatchNum": 12, "cacheInTail": false,
        "CacheSizes": [6], "CacheType": [1], "CacheMap": [[1, 2, 3]])"));
    EXPECT_THAT(mConfig.cacheMap, ElementsAre(ElementsAre(1, 2, 3)));
    EXPECT_FALSE(mConfig.cacheInTail);

    Utils::NnetTensorList inputs;
    ASSERT_TRUE(Utils::ConvertVecToVoid<uint16_t>({5, 9}, inputs));
    for (const bool encrypted : {false, true}) {
        if (encrypted) {
            model.Encrypt();
            mConfig.decryptConfig.enable = ModelCrypto::CreateModelCrypto();
            ModelCrypto::InitNnetDecryptConfig(mConfig.decryptConfig);
        }
        Inference inference(mConfig);
        // Three entries go in and exactly one must come out, so Compute may not append to the
        // caller's list.
        Utils::NnetTensorList outputs(3);
        EXPECT_EQ(inference.Compute(inputs, outputs), Utils::kNnetFailed);
        ASSERT_TRUE(inference.Init());
        ASSERT_EQ(inference.Compute(inputs, outputs), Utils::kNnetOk);
        ASSERT_EQ(outputs.size(), 1U);
        std::vector<uint16_t> swapped;
        Utils::ReadTensor(outputs[0], swapped);
        EXPECT_THAT(swapped, ElementsAre(9, 5));
    }
    ModelCrypto::ReleaseModelCrypto();
}

TEST_F(InferenceTest, HasNoComputerForOtherTypesOrAMissingGruModel) {
    // Type 0 is absent because the test above initialises with it. The rest of mConfig keeps its
    // defaults, so no model is described either.
    for (const int type : {1, 2, 3, -1}) {
        mConfig.computeType = type;
        EXPECT_FALSE(Inference(mConfig).Init());
    }
}

TEST_F(InferenceTest, FaultyDescriptionsAreNamed) {
    const std::string sizes = R"("InputSizes": [1], "OutputSizes": [1], )";
    // Batch numbers 0 and 13 lie just outside the range 1 to 12. The cache cases break the
    // agreement in length between CacheSizes, CacheType and CacheMap.
    const std::pair<std::string, const char*> cases[] = {
        {"]", "Parse JsonFile fail"},
        {R"("InputSizes": [], "OutputSizes": [1])", "model size error"},
        {sizes + R"("modelBatchNum": 0)", "batch number is invalid"},
        {sizes + R"("modelBatchNum": 13)", "batch number is invalid"},
        {sizes + R"("CacheSizes": [1])", "model struct error"},
        {sizes + R"("CacheSizes": [1, 1], "CacheType": [0], "CacheMap": [[1]])", "cacheType size error"},
        {sizes + R"("CacheSizes": [1], "CacheType": [0], "CacheMap": [[1], [1]])", "cacheMap size error"},
        {sizes + R"("initType": "0")", "invalid model config"},
        {sizes + R"("CacheSizes": [-1])", "invalid model config"},
        {sizes + R"("CacheSizes": 5)", "invalid model config"},
    };
    for (const auto& [members, message] : cases) {
        TestKit::LogCapture log;
        EXPECT_FALSE(Describe(members));
        EXPECT_TRUE(log.Contains(message)) << members;
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
