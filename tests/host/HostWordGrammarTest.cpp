// The call-handling grammar with contact names that the host sends: a call-back command names the contact
// that the host sent, and a contact that the host did not send is never heard.
#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::TestEngine;
using TestKit::TestResources;

Json::Value HandlingInit(const TestResources& resources) {
    Json::Value init;
    init["scenario_type"] = SCENARIO_CALL_HANDLING;
    init["res_path"] = resources.Path();
    init["lexicon_path"] = resources.Path();
    return init;
}

// The call-handling grammar with the host's slot words, if any, into the resources' "fst" folder, named
// without its final "/".
LexiconInfo GrammarRequest(const TestResources& resources, const std::string& requestJson) {
    LexiconInfo grammar;
    grammar.mScene = SCENARIO_CALL_HANDLING;
    grammar.mLexiconPath = resources / "fst";
    grammar.mResourcePath = resources.Path();
    grammar.mRequestJson = requestJson;
    grammar.mInstructionPaths[LexiconInfo::kAcousticModelPath] = resources / "mdl/nnet2/acoustic.mdl";
    grammar.mOptionFlags[LexiconInfo::kTreeIsPlain] = true;
    grammar.mWakeupWord = "柯瓦柯瓦";
    return grammar;
}

// A call-handling engine whose graph was just built from the grammar with the host's slot words, if any.
std::unique_ptr<TestEngine> HandlingEngine(const TestResources& resources, const std::string& requestJson) {
    auto engine = std::make_unique<TestEngine>(HandlingInit(resources));
    LexiconInfo grammar = GrammarRequest(resources, requestJson);
    EXPECT_TRUE((*engine)->UpdateLexiconSync(grammar));
    return engine;
}

// The clips say "打给" and a name, quickly enough that the name is confirmed before the repeated verb
// ends the recognition: tests/data/clips/README.md.
TestKit::Audio CallBack(const std::string& name) {
    return TestKit::ReadWav(TestKit::DataPath("clips/call-" + name + ".wav"));
}

const std::string kNames[] = {"张伟", "李娜", "刘洋"};

// The word that the result reports, or "" when it reports none.
std::string Word(const Json::Value& result) {
    return result["result_type"] == "raw" ? result["result"][0]["word"].asString() : std::string();
}

TEST(HostWordGrammarTest, ACallBackNamesTheContactThatTheHostSent) {
    const TestResources resources;
    struct Case {
        const char* clip;
        const char* heard;  // what the result names
    };

    // The grammar's own contact is no target, so the voice is heard saying the verb.
    auto defaults = HandlingEngine(resources, "");
    for (const char* clip : {"zhangwei", "lina", "liuyang"}) {
        SCOPED_TRACE(clip);
        EXPECT_EQ(Word(defaults->Recognize(CallBack(clip))), "打给");
    }

    auto sent = HandlingEngine(resources, R"({"lexicon": {"<contact>": ["李娜", "刘洋"]}})");
    for (const Case& c : {Case{"lina", "李娜"}, Case{"liuyang", "刘洋"}}) {
        SCOPED_TRACE(c.clip);
        EXPECT_EQ(Word(sent->Recognize(CallBack(c.clip))), c.heard);
    }
    const std::string unsent = Word(sent->Recognize(CallBack("zhangwei")));
    EXPECT_THAT(kNames, testing::Not(testing::Contains(unsent)));

    // The same clip names its contact once the host sends it.
    auto resent = HandlingEngine(resources, R"({"lexicon": {"<contact>": ["张伟"]}})");
    EXPECT_EQ(Word(resent->Recognize(CallBack("zhangwei"))), "张伟");
}

// The grammar's graph goes into the scenario's folder below the lexicon folder, which needs no final "/";
// the conformer's files would be joined to the lexicon folder as they stand, so without it the update makes
// none of them, and makes, locks or removes nothing outside the lexicon folder.
TEST(HostWordGrammarTest, AnUpdateMakesNothingOutsideItsLexiconFolder) {
    const TestResources resources;
    resources.WriteConformerDictionaries();
    TestEngine engine(HandlingInit(resources));
    const auto outside = [&] {
        auto tree = TestKit::FolderTree(resources.Path());
        for (auto entry = tree.begin(); entry != tree.end();) {
            entry = entry->first.rfind("fst/", 0) == 0 ? tree.erase(entry) : std::next(entry);
        }
        return tree;
    };
    const auto before = outside();
    const TestKit::LogCapture log;
    LexiconInfo grammar = GrammarRequest(resources, R"({"lexicon": {"<contact>": ["张伟"]}})");
    grammar.mWakeupWord = "柯瓦";
    EXPECT_TRUE(engine->UpdateLexiconSync(grammar));
    EXPECT_TRUE(log.Contains("lexicon folder does not end with /, so no conformer file is made"));
    EXPECT_TRUE(outside() == before);
    EXPECT_EQ(Word(engine.Recognize(CallBack("zhangwei"))), "张伟");
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
