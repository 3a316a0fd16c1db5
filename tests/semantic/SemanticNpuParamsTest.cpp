/*
 * Checks how one model's entry in the JSON configuration becomes a ModelConfig, and which entries
 * are refused. Load wraps a list of members in an object for "Vad", writes it to the temporary
 * folder and runs LoadConfig on it. The cases append members to a valid set, relying on the reader
 * to keep the last of two equal keys, and match each outcome with a log message.
 */
#include <gmock/gmock.h>

#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "semantic/SemanticNpuParams.h"

namespace AudioEngine::Speech::Asr {
namespace {

// Holds the members without their braces, so that a test can append more. A key given again
// replaces the one here, as the reader keeps the later value.
constexpr char kRequired[] =
    R"("modelName": "/vad.bin", "modelId": "vad", "InputSizes": [4], "OutputSizes": [2], "initType": 0,
       "computeType": 0, "computeAsyn": false)";

class SemanticNpuParamsTest : public testing::Test {
protected:
    // Overwrites the file on each call but does not reset mConfig, so a test that loads more than
    // once has to clear it itself.
    bool Load(const std::string& members) {
        mDir.Write("semantic_command_config.json", R"({"Vad": {)" + members + "}}");
        return SemanticNpuParams::LoadConfig(mDir.Path(), "Vad", mConfig);
    }

    TestKit::TempDir mDir;
    ModelConfig mConfig;
};

TEST_F(SemanticNpuParamsTest, TheRequiredKeysAloneGiveTheDefaults) {
    ASSERT_TRUE(Load(kRequired));
    // The slash comes from the model name in the file, not from the loader, which joins the two
    // strings as they are.
    EXPECT_EQ(mConfig.modelPath, mDir.Path() + "/vad.bin");
    EXPECT_EQ(mConfig.modelId, "vad");
    EXPECT_EQ(mConfig.inputSizes, std::vector<unsigned>{4});
    EXPECT_EQ(mConfig.outputSizes, std::vector<unsigned>{2});
    EXPECT_FALSE(mConfig.computeAsyn);
    EXPECT_TRUE(mConfig.cacheInTail);
    // Zero is what remains when the key is absent. Written out in the file, zero is refused, as
    // the table of faults below shows.
    EXPECT_EQ(mConfig.modelBatchNum, 0U);
    EXPECT_TRUE(mConfig.cacheSizes.empty());
}

TEST_F(SemanticNpuParamsTest, TheModelNameFollowsTheFolderWithoutASeparator) {
    ASSERT_TRUE(Load(std::string(kRequired) + R"(, "modelName": "vad.bin")"));
    EXPECT_EQ(mConfig.modelPath, mDir.Path() + "vad.bin");
}

TEST_F(SemanticNpuParamsTest, EachFaultIsRefusedWithItsMessage) {
    // The message is checked for entries that load as well, so each case proves which path it took
    // and not just the return value.
    struct Case {
        std::string members;
        bool loads;
        const char* message;
    };
    const std::string required = kRequired;
    // A batch number may be 1 to 12, so 0 and 13 mark both ends. With empty CacheSizes the other
    // cache keys are not held against it, even two types for no sizes. Otherwise two sizes refuse
    // a single type or three maps, and sizes with neither key are refused too. The last cases give
    // values of the wrong JSON type, which must end in a false return and not in an exception that
    // reaches the caller.
    const Case cases[] = {
        {required + R"(, "modelBatchNum": 1)", true, "load npu computer info success"},
        {required + R"(, "modelBatchNum": 12)", true, "load npu computer info success"},
        {required + R"(, "modelBatchNum": 0)", false, "batch number is invalid"},
        {required + R"(, "modelBatchNum": 13)", false, "batch number is invalid"},
        {R"("modelName": "/v", "modelId": "v", "InputSizes": [1], "OutputSizes": [1], "initType": 0,
            "computeType": 0)",
         false, "invalid member computeAsyn"},
        {required + R"(, "InputSizes": [])", false, "model size error"},
        {required + R"(, "CacheSizes": [], "CacheType": [1, 2])", true, "load npu computer info success"},
        {required + R"(, "CacheSizes": [1, 2], "CacheType": [0], "CacheMap": [[1], [2]])", false,
         "model struct cacheType size error"},
        {required + R"(, "CacheSizes": [1, 2], "CacheType": [0, 0], "CacheMap": [[1], [2], [3]])", false,
         "model struct cacheMap size error"},
        {required + R"(, "CacheSizes": [1])", false, "model struct error"},
        {required + R"(, "InputSizes": "4")", false, "invalid model config"},
        {required + R"(, "initType": "zero")", false, "invalid model config"},
        {required + R"(, "CacheSizes": [1], "CacheType": [0], "CacheMap": [7])", false,
         "invalid model config"},
    };
    for (const Case& test : cases) {
        // A capture for each case keeps the message of an earlier one from satisfying this check.
        const TestKit::LogCapture log;
        // Clears what the previous case loaded, so that no sizes or cache entries carry over into
        // this one.
        mConfig = {};
        EXPECT_EQ(Load(test.members), test.loads) << test.members;
        EXPECT_TRUE(log.Contains(test.message)) << test.members;
    }
}

TEST_F(SemanticNpuParamsTest, AMissingFileOrModelIsRefused) {
    {
        const TestKit::LogCapture log;
        // Nothing has been written to the folder yet, so this is the case of the missing file.
        EXPECT_FALSE(SemanticNpuParams::LoadConfig(mDir.Path(), "Vad", mConfig));
        EXPECT_TRUE(log.Contains("Parse JsonFile fail"));
    }
    const TestKit::LogCapture log;
    mDir.Write("semantic_command_config.json", R"({"Nlu": {}})");
    EXPECT_FALSE(SemanticNpuParams::LoadConfig(mDir.Path(), "Vad", mConfig));
    EXPECT_TRUE(log.Contains("invalid model name"));
    EXPECT_TRUE(log.Contains("invalid model config"));
    // Valid JSON whose top level is an array has no members to look up, and has to be refused like
    // a missing model.
    mDir.Write("semantic_command_config.json", R"([1, 2])");
    EXPECT_FALSE(SemanticNpuParams::LoadConfig(mDir.Path(), "Vad", mConfig));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
