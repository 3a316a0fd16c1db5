// The call-handling grammar with contact names that the host sends: a call-back command names the contact
// that the host sent, and a contact that the host did not send is never heard.
#include <filesystem>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;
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
// none of them, and makes, locks or removes nothing outside the lexicon folder. The default wake phrase needs
// none of them anyway.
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
    struct Case {
        const char* wakeWord;
        const char* logged;
    };
    for (const Case& c : {Case{"柯瓦", "lexicon folder does not end with /, so no conformer file is made"},
                          Case{"柯瓦柯瓦", "default word no need update lexicon"}}) {
        SCOPED_TRACE(c.wakeWord);
        const TestKit::LogCapture log;
        LexiconInfo grammar = GrammarRequest(resources, R"({"lexicon": {"<contact>": ["张伟"]}})");
        grammar.mWakeupWord = c.wakeWord;
        EXPECT_TRUE(engine->UpdateLexiconSync(grammar));
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_TRUE(outside() == before);
        EXPECT_EQ(Word(engine.Recognize(CallBack("zhangwei"))), "张伟");
    }
}

// An empty lexicon folder is refused before anything is made: the scenario's folder would lie at the root.
TEST(HostWordGrammarTest, AnEmptyLexiconFolderIsRefused) {
    const TestResources resources;
    TestEngine engine(HandlingInit(resources));
    const std::string atTheRoot = "/pellix";
    const bool wasThere = fs::exists(atTheRoot);
    const TestKit::LogCapture log;
    LexiconInfo grammar = GrammarRequest(resources, "");
    grammar.mLexiconPath = "";
    const bool updated = engine->UpdateLexiconSync(grammar);
    const bool made = !wasThere && fs::exists(atTheRoot);
    if (made) {
        fs::remove_all(atTheRoot);
    }
    EXPECT_FALSE(updated);
    EXPECT_FALSE(made);
    EXPECT_TRUE(log.Contains("lexicon folder is empty"));
}

// A link in the lexicon folder, as "tmp" or as the scenario's folder, leads out of it: an update in either
// mode makes, writes, removes or renames nothing through it, and the folder that it leads to stays as it
// was. The conformer's graph in place is a plain file without a model trailer.
TEST(HostWordGrammarTest, NothingIsDoneThroughALinkInTheLexiconFolder) {
    struct Case {
        const char* name;
        const char* link;  // in the lexicon folder
        bool instruction;
    };
    for (const Case& c :
         {Case{"a tmp folder, instruction mode", "tmp", true},
          Case{"a tmp folder, grammar mode", "tmp", false}, Case{"the scenario's folder", "pellix", false}}) {
        SCOPED_TRACE(c.name);
        const TestResources resources;
        resources.WriteConformerDictionaries();
        TestEngine engine(HandlingInit(resources));
        // The grammar is read from the resources' "fst" folder.
        const std::string lexicon = resources / "user/";
        TestKit::WriteFile(lexicon + "wakeup.fst", "the conformer's graph");
        const std::string elsewhere = resources / "elsewhere/";
        TestKit::WriteFile(elsewhere + "kept_wakeup.fst", "a file of another folder");
        TestKit::WriteFile(elsewhere + "HCLG.fst", "another graph");
        fs::create_directory_symlink(elsewhere, lexicon + c.link);
        const auto others = TestKit::FolderTree(elsewhere);

        LexiconInfo update = c.instruction ? TestKit::SamplePhraseRequest(resources.Path(), {"声音小一点"})
                                           : GrammarRequest(resources, "");
        update.mLexiconPath = lexicon;
        update.mWakeupWord = "柯瓦";
        engine->UpdateLexiconSync(update);
        EXPECT_TRUE(fs::is_symlink(lexicon + c.link));
        EXPECT_TRUE(TestKit::FolderTree(elsewhere) == others);
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
