// The command scenarios through the built library, on graphs that the engine builds from their grammars.
#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Clip;
using TestKit::TestEngine;
using TestKit::TestResources;

// A command engine whose graph was just built from the scenario's grammar with its default words.
std::unique_ptr<TestEngine> CommandEngine(const TestResources& resources, int scenario) {
    Json::Value init;
    init["scenario_type"] = scenario;
    init["res_path"] = resources.Path();
    init["lexicon_path"] = resources.Path();
    auto engine = std::make_unique<TestEngine>(init);
    LexiconInfo grammar;
    grammar.mScene = scenario;
    grammar.mLexiconPath = resources / "fst";
    grammar.mResourcePath = resources.Path();
    grammar.mInstructionPaths[LexiconInfo::kAcousticModelPath] = resources / "mdl/nnet2/acoustic.mdl";
    grammar.mOptionFlags[LexiconInfo::kTreeIsPlain] = true;
    grammar.mWakeupWord = "柯瓦柯瓦";
    EXPECT_TRUE((*engine)->UpdateLexiconSync(grammar));
    return engine;
}

struct CommandCase {
    int scenario;
    const char* clip;
    const char* word;  // null: no answer
};

TEST(EngineCommandTest, CommandsGiveTheirRawResults) {
    TestResources resources;
    const CommandCase cases[] = {
        {SCENARIO_INCOMING_CALL, "answer-call", "接听电话"},
        {SCENARIO_INCOMING_CALL, "hang-up", "挂断电话"},
        {SCENARIO_INCOMING_CALL, "chatter", nullptr},
        // The call-handling grammar makes the verb the command and the object optional.
        {SCENARIO_CALL_HANDLING, "answer-call", "接听"},
        {SCENARIO_CALL_HANDLING, "hang-up", "挂断"},
        {SCENARIO_CALL_HANDLING, "chatter", nullptr},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.clip);
        auto engine = CommandEngine(resources, c.scenario);
        const Json::Value result = engine->Recognize(Clip(c.clip));
        EXPECT_EQ(result["scenario_type"], c.scenario);
        if (c.word != nullptr) {
            EXPECT_EQ(result["result_type"], "raw");
            EXPECT_EQ(result["result"][0]["word"], c.word);
        } else {
            EXPECT_NE(result["result_type"], "raw");
        }
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
