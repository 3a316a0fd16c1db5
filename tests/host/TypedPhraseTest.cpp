// A host types phrases, the engine compiles their graph (UpdateLexiconSync), and the phrases wake.
#include <filesystem>
#include <map>
#include <string>

#include <gmock/gmock.h>

#include <murmel/LexiconInfo.h>

#include "kit/Audio.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/TestEngine.h"
#include "kit/TestResources.h"

namespace {

using AudioEngine::Speech::Asr::LexiconInfo;
namespace fs = std::filesystem;

// The keyword graph of the phrases, with the sample's fillers, where the keyword scenario reads it.
LexiconInfo PhraseRequest(const TestKit::TestResources& resources, std::vector<std::string> phrases) {
    return TestKit::SamplePhraseRequest(resources.Path(), std::move(phrases));
}

std::map<std::string, std::string> GraphFiles(const TestKit::TestResources& resources) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(resources / "fst")) {
        if (entry.is_regular_file()) {
            files[entry.path().filename().string()] = TestKit::ReadFile(entry.path().string());
        }
    }
    return files;
}

TEST(TypedPhraseTest, TypedPhrasesWakeAndAFailedUpdateKeepsTheGraph) {
    const TestKit::TestResources resources;
    TestKit::TestEngine engine(resources.InitRequest(401));

    LexiconInfo info = PhraseRequest(resources, {"柯瓦柯瓦", "打开客厅灯", "声音小一点", "hello robot"});
    ASSERT_TRUE(engine->UpdateLexiconSync(info));
    const std::pair<const char*, const char*> clips[] = {{"wake-1", "柯瓦柯瓦"},
                                                         {"lamp", "打开客厅灯"},
                                                         {"volume-down", "声音小一点"},
                                                         {"hello-robot", "hello robot"}};
    for (const auto& [clip, phrase] : clips) {
        SCOPED_TRACE(clip);
        const Json::Value result = engine.Recognize(TestKit::Clip(clip));
        EXPECT_EQ(result["result_type"], "wakeup");
        EXPECT_EQ(result["word"], phrase);
    }

    const auto graph = GraphFiles(resources);
    LexiconInfo unknown = PhraseRequest(resources, {"㐀㐁㐂"});
    EXPECT_FALSE(engine->UpdateLexiconSync(unknown));
    EXPECT_TRUE(GraphFiles(resources) == graph);
    EXPECT_EQ(engine.Recognize(TestKit::Clip("volume-down"))["word"], "声音小一点");
}

// A host's whole list at once: the graph of a thousand long phrases is large enough that OpenFst's hashes
// overflow, which a sanitizer build lets pass. The one phrase spoken wakes.
TEST(TypedPhraseTest, AThousandLongPhrasesBuildOneGraphInWhichTheSpokenOneWakes) {
    const TestKit::TestResources resources;
    TestKit::TestEngine engine(resources.InitRequest(401));
    std::vector<std::string> phrases = TestKit::LongSamplePhrases(999);
    phrases.push_back("声音小一点");
    LexiconInfo info = PhraseRequest(resources, phrases);
    ASSERT_TRUE(engine->UpdateLexiconSync(info));
    const Json::Value result = engine.Recognize(TestKit::Clip("volume-down"));
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["word"], "声音小一点");
}

// A keyword graph's file names are joined to the lexicon folder as they stand, so a folder without its
// final "/" is refused before anything is built, made or moved: not the folder, nor a "tmp" beside it, nor
// the conformer's graph.
TEST(TypedPhraseTest, ALexiconFolderWithoutItsSlashIsRefusedBeforeAnythingIsMade) {
    const TestKit::TestResources resources;
    TestKit::TestEngine engine(resources.InitRequest(401));
    for (const char* folder : {"fresh", "fst"}) {
        SCOPED_TRACE(folder);
        LexiconInfo info = TestKit::SamplePhraseRequest(resources.Path(), {"打开客厅灯"}, 401, folder);
        info.mWakeupWord = "打开客厅灯";
        const auto before = TestKit::FolderTree(resources.Path());
        const TestKit::LogCapture log;
        EXPECT_FALSE(engine->UpdateLexiconSync(info));
        EXPECT_TRUE(log.Contains("ap fst folder does not end with /"));
        EXPECT_FALSE(log.Contains("make conformer fst failed"));
        EXPECT_TRUE(TestKit::FolderTree(resources.Path()) == before);
        EXPECT_FALSE(fs::exists(resources / "tmp"));
    }
    EXPECT_EQ(engine.Recognize(TestKit::Clip("wake-1"))["word"], "柯瓦柯瓦");
}

TEST(TypedPhraseTest, CheckPhraseValidShortensALongPhrase) {
    const TestKit::TestResources resources;
    TestKit::TestEngine engine(resources.InitRequest(401));
    LexiconInfo info = PhraseRequest(resources, {});
    info.mPhrase = "打开客厅灯打开客厅灯打开";
    EXPECT_EQ(engine->CheckPhraseValid(info), 0);
    EXPECT_EQ(info.mPhrase, "打开客厅灯打开客");
}

}  // namespace
