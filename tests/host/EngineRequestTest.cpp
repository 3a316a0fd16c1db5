// Lexicon updates and set-up requests through the built library.
#include <future>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Event;
using TestKit::Silence;
using TestKit::TestEngine;
using TestKit::TestResources;

TEST(EngineLexiconTest, AnUpdateForAnotherSceneIsARequestError) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    for (const char* request : {R"({"scenario_type": 401})", R"({"scenario_type": "2"})", "{", "[2]"}) {
        SCOPED_TRACE(request);
        engine->UpdateLexicon(request);
        EXPECT_EQ(engine.Events().Next(ENGINE_EVENT_ERROR).first, ENGINE_ERROR_BAD_REQUEST);
    }
    engine.Drain();
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_ERROR), 4U);
}

// While the engine thread is held in a callback, an update runs: a second one is refused, and a cancelled
// one sends no event.
TEST(EngineLexiconTest, ASecondUpdateIsRefusedAndACancelledOneIsSilent) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> held;
    engine.Events().OnEvent([&, released](const Event& event) {
        if (event.type == ENGINE_EVENT_RECOGNITION_STARTED) {
            held.set_value();
            released.wait();
        }
    });
    engine->StartRecognize(R"({"scenario_type": 401})");
    held.get_future().wait();
    engine->UpdateLexicon(R"({"scenario_type": 2})");
    engine->UpdateLexicon(R"({"scenario_type": 5})");
    engine->CancelUpdateLexicon();
    release.set_value();
    engine->StopRecognize();
    engine.Events().OnEvent(nullptr);
    // The event of a later update comes after any of the cancelled one.
    engine->UpdateLexicon(R"({"scenario_type": 2})");
    engine.Events().Next(ENGINE_EVENT_LEXICON_UPDATED);
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_LEXICON_UPDATED), 1U);
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_ERROR), 0U);
}

// The front wait ends a recognition that hears no speech; values outside 500 to 10000 ms are refused.
TEST(EngineSetupTest, TheFrontWaitEndsASilentRecognition) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    engine->SetParameter(R"({"vad_front_wait_ms": 499})");
    ASSERT_EQ(engine.Start(), 0);
    engine.Feed(Silence(3000));
    engine.Drain();
    EXPECT_EQ(engine.Events().Count(ENGINE_EVENT_RECOGNITION_END), 0U);
    engine->StopRecognize();

    engine->SetParameter(R"({"vad_front_wait_ms": 500})");
    ASSERT_EQ(engine.Start(), 0);
    engine.Feed(Silence(3000));
    engine.Events().Next(ENGINE_EVENT_RECOGNITION_END);
    EXPECT_NE(engine.Events().Next(ENGINE_EVENT_RESULT).Json()["result_type"], "wakeup");
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
