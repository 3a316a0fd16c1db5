// A keyword graph update that dies, or whose files cannot be moved into place, at each step of putting the
// new graph set in place. The next start loads a whole set, the old or the new one, or fails; and the next
// update works.
//
// The process's `rename` is replaced here by one that counts, and that can fail or kill the process at a
// chosen call: the library moves every finished file into place with it. A killed update runs in a child,
// this program started again with MURMEL_UPDATE_CHILD set.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/TestEngine.h"

namespace {

constexpr char kChildFolder[] = "MURMEL_UPDATE_CHILD";    // the resource folder of a child's update
constexpr char kChildKillAt[] = "MURMEL_UPDATE_KILL_AT";  // the rename before which the child dies

// Renames so far, and the one (counted from 1) that fails or kills; 0 for none.
std::atomic<int> gRenames{0};
std::atomic<int> gFailAt{0};
std::atomic<int> gKillAt{0};
std::string gFailedTarget;  // where the failed rename was to go

}  // namespace

// The C library's parameter names are reserved ones, which a replacement does not take.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) noexcept {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const int count = ++gRenames;
    if (count == gKillAt.load()) {
        kill(getpid(), SIGKILL);
    }
    if (count == gFailAt.load()) {
        gFailedTarget = to;
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::vector<std::string> kNewPhrases = {"声音小一点", "hello robot"};

LexiconInfo PhraseRequest(const std::string& folder) {
    return TestKit::SamplePhraseRequest(folder, kNewPhrases, SCENARIO_KWS_NORMAL);
}

// The files of the graph set that a start reads.
Files GraphFiles(const std::string& folder) {
    Files files;
    for (const auto& entry : fs::directory_iterator(folder + "/fst")) {
        if (entry.is_regular_file() && entry.path().filename().string().rfind("wakeup", 0) == 0) {
            files[entry.path().filename().string()] = TestKit::ReadFile(entry.path().string());
        }
    }
    return files;
}

void PutGraphFiles(const std::string& folder, const Files& files) {
    const std::string graphFolder = folder + "/fst/";
    fs::remove_all(graphFolder + "tmp");
    for (const auto& [name, bytes] : files) {
        TestKit::WriteFile(graphFolder + name, bytes);
    }
}

// Starts a recognition on the folder: true if it started, false if it failed with an error.
bool Starts(TestKit::TestEngine& engine) {
    engine->StartRecognize(R"({"scenario_type": 401})");
    const TestKit::Event event = engine.Events().Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR});
    if (event.type != ENGINE_EVENT_RECOGNITION_STARTED) {
        return false;
    }
    engine->CancelRecognize();
    engine.Drain();
    return true;
}

// Runs one update of the folder in a child, which dies before its `killAt`th rename (0: never), and
// returns the child's wait status.
int UpdateInChild(const std::string& folder, int killAt) {
    std::vector<std::string> settings = {std::string(kChildFolder) + "=" + folder,
                                         std::string(kChildKillAt) + "=" + std::to_string(killAt)};
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    for (std::string& setting : settings) {
        environment.push_back(setting.data());
    }
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()) != 0) {
        ADD_FAILURE() << "cannot start the child";
        return -1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// The child's part, before main: initialise, update, and exit with the number of renames, or 255.
const bool gChildRan = [] {
    const char* folder = std::getenv(kChildFolder);
    if (folder == nullptr) {
        return false;
    }
    gKillAt = std::atoi(std::getenv(kChildKillAt));
    int code = 255;
    {
        TestKit::TestEngine engine;
        Json::Value request;
        request["scenario_type"] = SCENARIO_KWS_NORMAL;
        request["res_path"] = folder;
        request["lexicon_path"] = std::string(folder) + "/fst/";
        request["acousticsModel"] = std::string(folder) + "/mdl/nnet2-half.mdl";
        request["data_path"] = std::string(folder) + "/data";
        LexiconInfo info = PhraseRequest(folder);
        gRenames = 0;
        if (engine.Init(request) == 0 && engine->UpdateLexiconSync(info)) {
            code = gRenames.load();
        }
    }
    std::fflush(nullptr);
    _exit(code);
}();

class LexiconUpdateCrashTest : public testing::Test {
protected:
    void SetUp() override {
        mShipped = GraphFiles(mResources.Path());
        const int status = UpdateInChild(mResources.Path(), 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 255) << "the update fails without a fault";
        mRenames = WEXITSTATUS(status);
        mNew = GraphFiles(mResources.Path());
        ASSERT_NE(mNew, mShipped);
        PutGraphFiles(mResources.Path(), mShipped);
    }

    // After an update that went wrong: a start either loads the old or the new set whole, or fails; the
    // set on disk is then one of the two; and a new update puts the new set in place, which wakes.
    void ExpectRecovery() {
        TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
        const bool started = Starts(engine);
        const Files files = GraphFiles(mResources.Path());
        const bool whole = files == mShipped || files == mNew;
        EXPECT_TRUE(!started || whole) << "a start loaded a set that is neither the old nor the new one";

        LexiconInfo info = PhraseRequest(mResources.Path());
        gFailAt = 0;
        ASSERT_TRUE(engine->UpdateLexiconSync(info));
        EXPECT_TRUE(GraphFiles(mResources.Path()) == mNew);
        const Json::Value result = engine.Recognize(TestKit::Clip("volume-down"));
        EXPECT_EQ(result["result_type"], "wakeup");
        EXPECT_EQ(result["word"], "声音小一点");
        PutGraphFiles(mResources.Path(), mShipped);
    }

    TestKit::TestResources mResources;
    Files mShipped;
    Files mNew;
    int mRenames = 0;
};

TEST_F(LexiconUpdateCrashTest, AnUpdateKilledBeforeAnyRenameLeavesAWholeSet) {
    ASSERT_GE(mRenames, 5) << "the update moves each of its files into place";
    for (int killAt = 1; killAt <= mRenames; ++killAt) {
        SCOPED_TRACE("killed before rename " + std::to_string(killAt) + " of " + std::to_string(mRenames));
        const int status = UpdateInChild(mResources.Path(), killAt);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ExpectRecovery();
    }
}

TEST_F(LexiconUpdateCrashTest, AFailedRenameFailsTheUpdateAndLeavesAWholeSetOrAFailingStart) {
    for (int failAt = 1; failAt <= mRenames; ++failAt) {
        SCOPED_TRACE("rename " + std::to_string(failAt) + " of " + std::to_string(mRenames) + " fails");
        {
            TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
            LexiconInfo info = PhraseRequest(mResources.Path());
            gRenames = 0;
            gFailAt = failAt;
            const bool updated = engine->UpdateLexiconSync(info);
            gFailAt = 0;
            // The update fails when the file that was not moved is one of the graph set or the journal of
            // its moves. The builder's context for the conformer decoder is not needed for a keyword graph.
            const std::string target = fs::path(gFailedTarget).filename().string();
            EXPECT_EQ(updated, target == "context.txt") << target;
        }
        ExpectRecovery();
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
