// What a start finds of the graph set in a folder once an interrupted update's journal there has been
// completed, and the cause that it names when it cannot read the set.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "graph/build/FstMakerWrapper.h"
#include "kit/Files.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;

std::string Fields(const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) {
        text.append(field).push_back('\0');
    }
    return text;
}

TEST(GraphSetState, EachStateNamesItsCause) {
    const TestKit::TempDir dir;
    const std::string graph = dir.Write("set/wakeup.fst", "graph");
    struct Case {
        const char* name;
        std::string journal;  // empty for none
        FstSetState state;
        const char* cause;
    };
    const Case cases[] = {
        {"no journal", "", FstSetState::kReadable, "it is whole"},
        {"a journal that names another file", Fields({"forward", "HCLG.fst", "../tree"}),
         FstSetState::kRefusedJournal, "a refused move journal is in its folder"},
        // An earlier version's journal, which kept no old files to put back: one move made, one failing.
        {"a move that fails without old files",
         Fields({dir / "set/tmp/words.txt", dir / "set/words.txt", dir / "set/tmp/HCLG.fst",
                 dir / "set/HCLG.fst"}),
         FstSetState::kMovesIncomplete, "the moves of an interrupted update could not be completed"},
    };
    dir.Write("set/words.txt", "moved words");
    fs::create_directories(dir / "set/HCLG.fst/in the way");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "set/tmp");
        if (!c.journal.empty()) {
            dir.Write("set/tmp/HCLG.fst", "draft");
            dir.Write("set/tmp/moves", c.journal);
        }
        const FstSetState state = FstCompleteMake(graph);
        EXPECT_EQ(state, c.state);
        EXPECT_STREQ(FstSetStateCause(state), c.cause);
        EXPECT_EQ(TestKit::ReadFile(graph), "graph");
    }
}

// A start that holds one folder waits for no other folder's lock, so that it never waits on a writer that
// waits for it.
TEST(GraphSetState, AStartThatHoldsAFolderTakesNoOtherThatIsBusy) {
    const TestKit::TempDir dir;
    const std::string first = dir.Write("first/wakeup.fst", "graph");
    const std::string second = dir.Write("second/wakeup.fst", "graph");
    std::mutex mutex;
    std::condition_variable changed;
    bool locked = false;
    bool done = false;
    std::thread writer([&] {
        const Utils::FolderLock lock(dir / "second", Utils::FolderLock::SET, true);
        std::unique_lock<std::mutex> guard(mutex);
        locked = true;
        changed.notify_all();
        changed.wait(guard, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [&] { return locked; });
    }
    {
        const FstReadScope reading;
        EXPECT_EQ(FstCompleteMake(first), FstSetState::kReadable);
        const FstSetState state = FstCompleteMake(second);
        EXPECT_EQ(state, FstSetState::kLockNotTaken);
        EXPECT_STREQ(FstSetStateCause(state), "its set lock could not be taken");
    }
    {
        const std::lock_guard<std::mutex> guard(mutex);
        done = true;
        changed.notify_all();
    }
    writer.join();
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
