// What the engine makes of the result texts of its decoder, for texts that no decoder of ours writes.
#include <memory>

#include <gmock/gmock.h>

#include "config/AsrEventType.h"
#include "engine/LocalAsrEngine.h"
#include "kit/RecordingListener.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::RecordingListener;

// A text that is not JSON still gives a result, with only the engine's own keys; a JSON value that is no
// object cannot take them, and gives no event at all. The object behind them shows that both were handled.
TEST(LocalAsrEngineResultTest, ATextThatIsNoObjectGivesTheEnginesKeysOrNothing) {
    TestKit::TestResources resources;
    const auto listener = std::make_shared<RecordingListener>();
    LocalAsrEngine engine;
    engine.SetListener(listener);
    engine.InitEngine(resources.InitRequest().toStyledString());
    ASSERT_EQ(listener->Next(ENGINE_EVENT_INIT_RESULT).first, 1);
    engine.StartRecognize(R"({"scenario_type": 401})");
    ASSERT_EQ(listener->Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR}).type,
              ENGINE_EVENT_RECOGNITION_STARTED);

    for (const char* text : {"not JSON", "", "[1, 2]", R"({"word": "x"})"}) {
        engine.PostDecoderMessage(ASR_EVENT_RESULT, 0, 0, text);
    }
    Json::Value bare;
    bare["engine_type"] = "local_engine";
    bare["scenario_type"] = 401;
    Json::Value object = bare;
    object["word"] = "x";
    EXPECT_EQ(listener->Next(ENGINE_EVENT_RESULT).Json(), bare);
    EXPECT_EQ(listener->Next(ENGINE_EVENT_RESULT).Json(), bare);
    EXPECT_EQ(listener->Next(ENGINE_EVENT_RESULT).Json(), object);

    engine.CancelRecognize();
    engine.DestroyEngine();
    EXPECT_EQ(listener->Count(ENGINE_EVENT_RESULT), 3U);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
