// A keyword graph update that dies, or whose files cannot be moved into place, at each step of putting the
// new graph set and the conformer decoder's files in place. An update that reports failure leaves the old
// set; one that dies leaves a set that the next start loads whole, the old or the new one; and the next
// update works. A journal of moves found on disk moves only the graph set's own files. Updates of two
// processes, and a start beside an update, never meet half of a set.
//
// The process's `rename`, `link`, `unlink` and `fsync` are replaced here by ones that count and record
// the library's steps on disk, and that can fail or kill the process at a chosen step, or hold a move
// until the test lets it go; with `remove`, they can refuse to change the folders, as on a file system that
// turned read-only, and `link` can fail as on one without hard links. A killed update runs in a child, this
// program started again with MURMEL_UPDATE_CHILD set.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/ConformerDevice.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace {

constexpr char kChildFolder[] = "MURMEL_UPDATE_CHILD";        // the resource folder of a child's update
constexpr char kChildKillAt[] = "MURMEL_UPDATE_KILL_AT";      // the step before which the child dies
constexpr char kChildFailAt[] = "MURMEL_UPDATE_FAIL_AT";      // the rename that fails, with the back journal
constexpr char kChildWakeWord[] = "MURMEL_UPDATE_WAKE_WORD";  // the driving-mode update of a wake phrase
constexpr char kChildRounds[] = "MURMEL_UPDATE_ROUNDS";       // updates and starts in a loop, of this set
constexpr char kChildPhrases[] = "MURMEL_UPDATE_PHRASES";     // which phrase set a loop puts in place
constexpr char kChildGroupZero[] = "MURMEL_UPDATE_GROUP_ZERO";  // the wake phrase's update is of group 0
constexpr char kChildNoLinks[] = "MURMEL_UPDATE_NO_LINKS";      // every link fails
// The wake phrase's update is the conformer scenario's, into this lexicon folder below the resources.
constexpr char kChildConformerFolder[] = "MURMEL_UPDATE_CONFORMER_FOLDER";

// One call on disk: its name, its path (an fsync's from /proc/self/fd) and a rename's or link's target.
struct Step {
    std::string call;
    std::string path;
    std::string to;
};

// Steps so far, renames so far, and the step or rename (counted from 1) that kills or fails; 0 for none.
std::atomic<int> gSteps{0};
std::atomic<int> gRenames{0};
std::atomic<int> gKillAt{0};
std::atomic<int> gFailAt{0};
std::atomic<int> gSyncs{0};
std::atomic<int> gFailSyncAt{0};
std::atomic<bool> gFailBackJournal{false};  // after the failed rename, the journal's rename fails too
std::string gFailedSource;                  // what the failed rename was to move
std::string gFailedTarget;                  // where it was to go
std::atomic<bool> gReadOnly{false};         // no file is renamed, linked or removed
std::atomic<bool> gNoHardLinks{false};      // every link fails with EPERM
std::atomic<int> gFailStepAt{0};            // the step (counted from 1) that fails once; 0 for none

std::mutex gStepMutex;
std::vector<Step> gRecorded;  // while gRecording
std::atomic<bool> gRecording{false};

// A move into a set's folder that waits, once armed, until the test lets it go.
std::condition_variable gHoldChanged;
bool gHoldArmed = false;
bool gHeld = false;
// Under gStepMutex: every rename of this file fails, as a move that fails again whenever it is made.
std::filesystem::path gFailingSource;

// Counts the step, and dies before it when the test says so. True when the test makes this step fail.
bool CountStep(const char* call, const char* path, const char* to = "") {
    const int step = ++gSteps;
    if (step == gKillAt.load()) {
        kill(getpid(), SIGKILL);
    }
    if (gRecording) {
        const std::lock_guard<std::mutex> lock(gStepMutex);
        gRecorded.push_back({call, path, to});
    }
    return step == gFailStepAt.load();
}

// Makes the call fail with `error`.
int Fails(int error) {
    errno = error;
    return -1;
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A rename from the folder "tmp" of drafts into the set's folder above it.
bool IsMoveOutOfTmp(const std::string& from, const std::string& to) {
    const std::filesystem::path drafts = std::filesystem::path(from).lexically_normal().parent_path();
    return drafts.filename() == "tmp" &&
           std::filesystem::path(to).lexically_normal().parent_path() == drafts.parent_path();
}

bool FailsAgain(const char* from) {
    const std::lock_guard<std::mutex> lock(gStepMutex);
    return !gFailingSource.empty() && std::filesystem::path(from).lexically_normal() == gFailingSource;
}

// Sets the file whose renames fail; empty for none.
void FailRenamesOf(const std::string& path) {
    const std::lock_guard<std::mutex> lock(gStepMutex);
    gFailingSource = std::filesystem::path(path).lexically_normal();
}

// False, as the call fails on a read-only file system, while the test has made it so.
bool IsWritable() {
    if (gReadOnly) {
        errno = EROFS;
        return false;
    }
    return true;
}

void HoldIfArmed(const std::string& from, const std::string& to) {
    std::unique_lock<std::mutex> lock(gStepMutex);
    if (gHoldArmed && IsMoveOutOfTmp(from, to)) {
        gHoldArmed = false;
        gHeld = true;
        gHoldChanged.notify_all();
        gHoldChanged.wait(lock, [] { return !gHeld; });
    }
}

}  // namespace

// The C library's parameter names are reserved ones, which a replacement does not take.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    if (CountStep("rename", from, to)) {
        return Fails(EIO);
    }
    const int count = ++gRenames;
    if (count == gFailAt.load()) {
        gFailedSource = from;
        gFailedTarget = to;
        errno = EIO;
        return -1;
    }
    if (FailsAgain(from)) {
        errno = EIO;
        return -1;
    }
    if (!IsWritable()) {
        return -1;
    }
    if (gFailBackJournal && !gFailedTarget.empty() && EndsWith(to, "/tmp/moves")) {
        errno = ENOSPC;
        return -1;
    }
    const int result = real(from, to);
    HoldIfArmed(from, to);
    return result;
}

extern "C" __attribute__((visibility("default"))) int link(const char* from, const char* to) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    if (CountStep("link", from, to)) {
        return Fails(EIO);
    }
    if (gNoHardLinks) {
        return Fails(EPERM);
    }
    return IsWritable() ? real(from, to) : -1;
}

extern "C" __attribute__((visibility("default"))) int unlink(const char* path) noexcept {
    static const auto real = Real<int (*)(const char*)>("unlink");
    if (CountStep("unlink", path)) {
        return Fails(EROFS);
    }
    return IsWritable() ? real(path) : -1;
}

// The C library's own `remove` does not call the `unlink` above.
extern "C" __attribute__((visibility("default"))) int remove(const char* path) noexcept {
    static const auto real = Real<int (*)(const char*)>("remove");
    return IsWritable() ? real(path) : -1;
}

extern "C" __attribute__((visibility("default"))) int fsync(int descriptor) {
    static const auto real = Real<int (*)(int)>("fsync");
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = readlink(link.c_str(), path, sizeof(path) - 1);
    if (CountStep("fsync", length > 0 ? path : "")) {
        return Fails(EIO);
    }
    if (++gSyncs == gFailSyncAt.load()) {
        errno = EIO;
        return -1;
    }
    return real(descriptor);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::vector<std::string> kNewPhrases = {"声音小一点", "hello robot"};
const std::vector<std::string> kOtherPhrases = {"打开客厅灯", "接听电话"};
// Phrases that the conformer hears with the test resources' conformer dictionaries: ke1 wa3, wa3 ke1.
const std::vector<std::string> kHeardPhrases = {"柯瓦", "瓦柯"};
const std::vector<std::string> kOtherHeardPhrases = {"柯瓦"};
// Each file of group 0's set: its draft's name in "tmp/", and its place.
const std::pair<const char*, const char*> kGroupZeroMoves[] = {{"HCLG.fst", "wakeup.fst"},
                                                               {"words.txt", "wakeup.txt"},
                                                               {"words.cfg", "wakeup.cfg"},
                                                               {"w2p.idx", "wakeup.w2p"},
                                                               {"addr_map.txt", "wakeup_addr_map.txt"}};

// The journal of group 0's moves.
std::string GroupZeroJournal() {
    std::string journal = std::string("forward") + '\0';
    for (const auto& [draft, place] : kGroupZeroMoves) {
        journal.append(draft).append(1, '\0').append(place).append(1, '\0');
    }
    return journal;
}

// The new phrases, or with `set` 1 the other ones.
LexiconInfo PhraseRequest(const std::string& folder, int set = 0) {
    return TestKit::SamplePhraseRequest(folder, set == 1 ? kOtherPhrases : kNewPhrases, SCENARIO_KWS_NORMAL);
}

// The driving-mode keyword set has names of its own, so the conformer's files beside it are only its; as a
// keyword scenario, its update runs the conformer's step only where the folder holds a conformer graph. Group
// 0's has the conformer graph's name: scenario 405, whose composite runs the conformer, writes it into a
// folder that is the conformer's, with phrases that the conformer hears, the new ones or with `set` 1 the
// other ones.
LexiconInfo WakePhraseRequest(const std::string& folder, const std::string& wakeWord, bool groupZero = false,
                              int set = 0) {
    const std::vector<std::string>& phrases = groupZero ? (set == 1 ? kOtherHeardPhrases : kHeardPhrases)
                                                        : (set == 1 ? kOtherPhrases : kNewPhrases);
    LexiconInfo info =
        TestKit::SamplePhraseRequest(folder, phrases, groupZero ? SCENARIO_KWS_CDC : SCENARIO_KWS_DRV);
    info.mWakeupWord = wakeWord;
    return info;
}

// A conformer's graph, words and contexts for `wakeWord` in the graph folder, as a conformer's resources
// ship them: built in a folder of their own, where no keyword graph is in their way.
bool ShipConformerGraph(const TestKit::TestResources& resources, const std::string& wakeWord) {
    const std::string built = "built/";
    TestKit::TestEngine engine(resources.InitRequest(SCENARIO_KWS_NORMAL));
    LexiconInfo info = TestKit::SamplePhraseRequest(resources.Path(), {wakeWord}, SCENARIO_KWS_CDC, built);
    info.mWakeupWord = wakeWord;
    if (!engine->UpdateLexiconSync(info)) {
        return false;
    }
    for (const char* name : {"wakeup.fst", "words.txt", "context.txt"}) {
        TestKit::WriteFile(resources / ("fst/" + std::string(name)),
                           TestKit::ReadFile(resources / (built + name)));
    }
    fs::remove_all(resources / built);
    return true;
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

// The named files of the graph folder that exist.
Files SomeGraphFiles(const std::string& folder, const std::vector<std::string>& names) {
    Files files;
    const std::string graphFolder = folder + "/fst/";
    for (const std::string& name : names) {
        const std::string path = graphFolder + name;
        if (fs::exists(path)) {
            files[name] = TestKit::ReadFile(path);
        }
    }
    return files;
}

void PutSomeGraphFiles(const std::string& folder, const std::vector<std::string>& names, const Files& files) {
    const std::string graphFolder = folder + "/fst/";
    fs::remove_all(graphFolder + "tmp");
    for (const std::string& name : names) {
        const auto file = files.find(name);
        if (file == files.end()) {
            fs::remove(graphFolder + name);
        } else {
            TestKit::WriteFile(graphFolder + name, file->second);
        }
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

using Settings = std::vector<std::pair<const char*, std::string>>;

// Starts this program again as a child with the settings.
pid_t SpawnChild(const std::string& folder, const Settings& settings) {
    std::vector<std::string> entries = {std::string(kChildFolder) + "=" + folder};
    for (const auto& [name, value] : settings) {
        entries.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    for (std::string& entry : entries) {
        environment.push_back(entry.data());
    }
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()) != 0) {
        ADD_FAILURE() << "cannot start the child";
        return -1;
    }
    return child;
}

int WaitForChild(pid_t child) {
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    return status;
}

// Runs one update of the folder in a child, which dies before its `killAt`th step on disk (0: never), and
// returns the child's wait status.
int UpdateInChild(const std::string& folder, int killAt, const std::string& wakeWord = "", int failAt = 0) {
    Settings settings = {{kChildKillAt, std::to_string(killAt)}};
    if (!wakeWord.empty()) {
        settings.emplace_back(kChildWakeWord, wakeWord);
    }
    if (failAt > 0) {
        settings.emplace_back(kChildFailAt, std::to_string(failAt));
    }
    return WaitForChild(SpawnChild(folder, settings));
}

int Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
}

// The child's part, before main: initialise, then either update once and exit with the number of steps on
// disk, or 255 if the update failed; or update and start in a loop and exit with the number of failures.
const bool gChildRan = [] {
    const char* folder = std::getenv(kChildFolder);
    if (folder == nullptr) {
        return false;
    }
    gKillAt = Setting(kChildKillAt);
    gFailAt = Setting(kChildFailAt);
    gFailBackJournal = gFailAt > 0;
    gNoHardLinks = Setting(kChildNoLinks) != 0;
    const int rounds = Setting(kChildRounds);
    int code = 255;
    {
        TestKit::TestEngine engine;
        Json::Value request;
        request["scenario_type"] = SCENARIO_KWS_NORMAL;
        request["res_path"] = folder;
        request["lexicon_path"] = std::string(folder) + "/fst/";
        request["acousticsModel"] = std::string(folder) + "/mdl/nnet2-half.mdl";
        request["data_path"] = std::string(folder) + "/data";
        const char* wakeWord = std::getenv(kChildWakeWord);
        const char* conformerFolder = std::getenv(kChildConformerFolder);
        LexiconInfo info = wakeWord == nullptr ? PhraseRequest(folder, Setting(kChildPhrases))
                           : conformerFolder != nullptr
                               ? TestKit::Conformer::WakePhraseRequest(folder, wakeWord, conformerFolder)
                               : WakePhraseRequest(folder, wakeWord, Setting(kChildGroupZero) != 0);
        const bool initialised = engine.Init(request) == 0;
        gSteps = 0;
        gRenames = 0;
        if (!initialised) {
            code = 255;
        } else if (rounds > 0) {
            code = 0;
            for (int round = 0; round < rounds; ++round) {
                code += engine->UpdateLexiconSync(info) ? 0 : 1;
                code += Starts(engine) ? 0 : 1;
            }
        } else if (engine->UpdateLexiconSync(info)) {
            code = gSteps.load();
        }
    }
    std::fflush(nullptr);
    _exit(code);
}();

// The steps on disk of `run`, made in this process.
std::vector<Step> Record(const std::function<void()>& run) {
    {
        const std::lock_guard<std::mutex> lock(gStepMutex);
        gRecorded.clear();
    }
    gRecording = true;
    run();
    gRecording = false;
    const std::lock_guard<std::mutex> lock(gStepMutex);
    return gRecorded;
}

std::string Normal(const std::string& path) {
    std::string normal = fs::weakly_canonical(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

// In each journal's moves of `steps`: each moved draft is synced before the journal is renamed into place,
// "tmp/" between that and the first move, and the set's folder between the last move and the journal's
// removal. Returns the number of moves of each journal.
std::vector<size_t> ExpectSyncedMoves(const std::vector<Step>& steps) {
    const auto synced = [&](const std::string& path, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (steps[i].call == "fsync" && Normal(steps[i].path) == Normal(path)) {
                return true;
            }
        }
        return false;
    };
    std::vector<size_t> journals;
    for (size_t written = 0; written < steps.size(); ++written) {
        const Step& step = steps[written];
        if (step.call != "rename" || !EndsWith(step.to, "/tmp/moves")) {
            continue;
        }
        const std::string tmp = fs::path(step.to).parent_path().string();
        const std::string set = fs::path(tmp).parent_path().string();
        size_t first = written + 1;
        while (first < steps.size() &&
               !(steps[first].call == "rename" && IsMoveOutOfTmp(steps[first].path, steps[first].to))) {
            ++first;
        }
        size_t last = first;
        std::vector<std::string> drafts;
        for (size_t i = first;
             i < steps.size() && steps[i].call == "rename" && IsMoveOutOfTmp(steps[i].path, steps[i].to);
             ++i) {
            drafts.push_back(steps[i].path);
            last = i;
        }
        size_t removed = last;
        while (removed < steps.size() &&
               !(steps[removed].call == "unlink" && Normal(steps[removed].path) == Normal(step.to))) {
            ++removed;
        }
        SCOPED_TRACE("journal renamed at step " + std::to_string(written + 1));
        EXPECT_FALSE(drafts.empty());
        size_t draftsSynced = 0;
        for (const std::string& draft : drafts) {
            EXPECT_TRUE(synced(draft, 0, written)) << draft;
            for (size_t i = 0; i < written; ++i) {
                if (steps[i].call == "fsync" && Normal(steps[i].path) == Normal(draft)) {
                    draftsSynced = std::max(draftsSynced, i);
                }
            }
        }
        // A completion takes a draft whose entry is gone as moved.
        EXPECT_TRUE(synced(tmp, draftsSynced + 1, written)) << tmp << " before the journal";
        EXPECT_TRUE(synced(tmp, written + 1, first)) << tmp;
        EXPECT_LT(removed, steps.size()) << "the journal is removed";
        EXPECT_TRUE(synced(set, last + 1, removed)) << set;
        journals.push_back(drafts.size());
    }
    return journals;
}

class LexiconUpdateCrashTest : public testing::Test {
protected:
    void SetUp() override {
        mShipped = GraphFiles(mResources.Path());
        {
            TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
            LexiconInfo info = PhraseRequest(mResources.Path());
            mSteps = Record([&] { ASSERT_TRUE(engine->UpdateLexiconSync(info)); });
        }
        for (const Step& step : mSteps) {
            mRenames += step.call == "rename" ? 1 : 0;
        }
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
    std::vector<Step> mSteps;  // of an update that goes well
    int mRenames = 0;
};

TEST_F(LexiconUpdateCrashTest, AnUpdateSyncsItsDraftsAndFoldersAroundItsMoves) {
    EXPECT_THAT(ExpectSyncedMoves(mSteps), testing::ElementsAre(5));
}

TEST_F(LexiconUpdateCrashTest, AnUpdateKilledBeforeAnyStepLeavesAWholeSet) {
    const int steps = static_cast<int>(mSteps.size());
    ASSERT_GE(mRenames, 5) << "the update moves each of its files into place";
    for (int killAt = 1; killAt <= steps; ++killAt) {
        SCOPED_TRACE("killed before step " + std::to_string(killAt) + " of " + std::to_string(steps) + ", " +
                     mSteps[killAt - 1].call + " " + mSteps[killAt - 1].path);
        const int status = UpdateInChild(mResources.Path(), killAt);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ExpectRecovery();
    }
}

// A sync that fails before the journal that depends on it is removed fails the update, and the old set
// stays: each draft's, that of "tmp/" before and after the journal's, the journal's, and that of the set's
// folder after the moves.
TEST_F(LexiconUpdateCrashTest, AFailedSyncFailsTheUpdateAndLeavesTheOldSet) {
    int syncs = 0;
    for (const Step& step : mSteps) {
        if (step.call == "unlink" && EndsWith(step.path, "/tmp/moves")) {
            break;
        }
        syncs += step.call == "fsync" ? 1 : 0;
    }
    EXPECT_EQ(syncs, 9);
    for (int failAt = 1; failAt <= syncs; ++failAt) {
        SCOPED_TRACE("sync " + std::to_string(failAt) + " fails");
        {
            TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
            LexiconInfo info = PhraseRequest(mResources.Path());
            gSyncs = 0;
            gFailSyncAt = failAt;
            const bool updated = engine->UpdateLexiconSync(info);
            gFailSyncAt = 0;
            EXPECT_FALSE(updated);
            EXPECT_TRUE(GraphFiles(mResources.Path()) == mShipped);
            EXPECT_FALSE(fs::exists(mResources / "fst/tmp/moves"));
            EXPECT_TRUE(Starts(engine));
        }
        ExpectRecovery();
    }
}

// A move that fails, and then the journal that would undo the moves: the old files go back in an order that
// keeps the first journal sound, so that a death at any step after leaves one set whole, also when the move
// fails again as the next start completes that journal.
TEST_F(LexiconUpdateCrashTest, AFailedMoveAndJournalThenADeathLeaveAWholeSet) {
    // One engine for all rounds, and after a death a start, a start whose move fails again or an update, in
    // turn, keep this short.
    TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
    const auto expectWhole = [&](int round) {
        if (round % 3 == 0) {
            const bool started = Starts(engine);
            const Files files = GraphFiles(mResources.Path());
            EXPECT_TRUE(started && (files == mShipped || files == mNew)) << "the start finds a whole set";
        } else if (round % 3 == 1) {
            FailRenamesOf(gFailedSource);
            const bool started = Starts(engine);
            FailRenamesOf("");
            EXPECT_TRUE(started && GraphFiles(mResources.Path()) == mShipped)
                << "the start finds the old set";
            EXPECT_FALSE(fs::exists(mResources / "fst/tmp/moves"));
        } else {
            // An update that completes the journal and then fails in its build shows the set it completed.
            LexiconInfo failing = PhraseRequest(mResources.Path());
            failing.mFstParamInt1 = 2;  // the tree's context is wider
            EXPECT_FALSE(engine->UpdateLexiconSync(failing));
            const Files files = GraphFiles(mResources.Path());
            EXPECT_TRUE(files == mShipped || files == mNew) << "the update finds a whole set";
            EXPECT_FALSE(fs::exists(mResources / "fst/tmp/moves"));
        }
        PutGraphFiles(mResources.Path(), mShipped);
    };
    int rename = 0;
    int moves = 0;
    for (size_t step = 0; step < mSteps.size(); ++step) {
        if (mSteps[step].call != "rename" || !IsMoveOutOfTmp(mSteps[step].path, mSteps[step].to)) {
            rename += mSteps[step].call == "rename" ? 1 : 0;
            continue;
        }
        ++rename;
        ++moves;
        SCOPED_TRACE("move " + std::to_string(moves) + " fails");
        // The same failures without a death, in this process, report the failure with the old set, and
        // show the steps up to the journal's removal; after it the places no longer change.
        gRenames = 0;
        gFailAt = rename;
        gFailedTarget.clear();
        gFailBackJournal = true;
        bool updated = true;
        const std::vector<Step> failing = Record([&] {
            LexiconInfo info = PhraseRequest(mResources.Path());
            updated = engine->UpdateLexiconSync(info);
        });
        gFailAt = 0;
        gFailBackJournal = false;
        EXPECT_FALSE(updated);
        EXPECT_TRUE(GraphFiles(mResources.Path()) == mShipped);
        EXPECT_FALSE(fs::exists(mResources / "fst/tmp/moves"));
        int removal = 0;
        for (size_t i = 0; i < failing.size(); ++i) {
            if (failing[i].call == "unlink" && EndsWith(failing[i].path, "/tmp/moves")) {
                removal = static_cast<int>(i) + 1;
            }
        }
        const int failedStep = static_cast<int>(step) + 1;
        EXPECT_GT(removal, failedStep + 2) << "the old files are put back before the journal goes";
        for (int killAt = failedStep + 1; killAt <= removal; ++killAt) {
            SCOPED_TRACE("killed before step " + std::to_string(killAt) + ", " + failing[killAt - 1].call +
                         " " + failing[killAt - 1].path);
            const int status = UpdateInChild(mResources.Path(), killAt, "", rename);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            expectWhole(killAt);
        }
    }
    EXPECT_EQ(moves, 5);
    ExpectRecovery();
}

TEST_F(LexiconUpdateCrashTest, AFailedRenameFailsTheUpdateAndLeavesTheOldSet) {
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
            // What the update reported is what the next start reads.
            EXPECT_TRUE(GraphFiles(mResources.Path()) == (updated ? mNew : mShipped));
            EXPECT_TRUE(Starts(engine));
            EXPECT_TRUE(GraphFiles(mResources.Path()) == (updated ? mNew : mShipped));
        }
        ExpectRecovery();
    }
}

// A journal as a killed update of an earlier version left it, with whole paths, is finished by the next
// start. One that would move any other file moves nothing and stays: the start fails.
TEST_F(LexiconUpdateCrashTest, AJournalOnDiskMovesOnlyTheGraphSetsOwnFiles) {
    const std::string fst = mResources / "fst";
    const std::string tmp = fst + "/tmp/";
    const auto leaveJournal = [&](const std::vector<std::string>& fields) {
        std::string journal;
        for (const std::string& field : fields) {
            journal.append(field).push_back('\0');
        }
        TestKit::WriteFile(tmp + "moves", journal);
    };
    std::vector<std::string> moves;
    for (const auto& [draft, place] : kGroupZeroMoves) {
        TestKit::WriteFile(tmp + draft, mNew.at(place));
        moves.insert(moves.end(), {tmp + "/" + draft, fst + "/" + place});
    }
    leaveJournal(moves);
    {
        TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
        EXPECT_TRUE(Starts(engine));
        EXPECT_TRUE(GraphFiles(mResources.Path()) == mNew);
        EXPECT_FALSE(fs::exists(tmp + "moves"));
    }
    PutGraphFiles(mResources.Path(), mShipped);

    const std::string tree = TestKit::ReadFile(mResources / "condict/tree");
    const std::vector<std::vector<std::string>> refused = {
        {tmp + "HCLG.fst", mResources / "condict/tree"},
        {mResources / "condict/tree", fst + "/wakeup.fst"},
        {"forward", "HCLG.fst", "../../condict/tree"},
        {"forward", "HCLG.fst", "wakeup.txt"},
        {"forward", "tree", "wakeup.fst"},
    };
    for (const std::vector<std::string>& journal : refused) {
        SCOPED_TRACE(testing::PrintToString(journal));
        TestKit::WriteFile(tmp + "HCLG.fst", "not a graph");
        leaveJournal(journal);
        TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
        EXPECT_FALSE(Starts(engine));
        EXPECT_TRUE(TestKit::ReadFile(mResources / "condict/tree") == tree);
        EXPECT_TRUE(GraphFiles(mResources.Path()) == mShipped);
        EXPECT_TRUE(fs::exists(tmp + "moves"));
        PutGraphFiles(mResources.Path(), mShipped);
    }
}

// A journal that is refused fails every start while it is there, since the start cannot tell which set is
// in place. An update that fails before its moves leaves it; one that moves its own whole set sets it aside,
// replacing one set aside before.
TEST_F(LexiconUpdateCrashTest, AnUpdateSetsARefusedJournalAsideAndPutsAWholeSetInPlace) {
    const std::string tmp = mResources / "fst/tmp/";
    const std::string tree = TestKit::ReadFile(mResources / "condict/tree");
    const std::string refused =
        std::string("forward") + '\0' + "HCLG.fst" + '\0' + "../../condict/tree" + '\0';
    TestKit::WriteFile(tmp + "HCLG.fst", "not a graph");
    TestKit::WriteFile(tmp + "moves", refused);
    TestKit::WriteFile(tmp + "moves.refused", "an earlier one");
    TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
    EXPECT_FALSE(Starts(engine));
    LexiconInfo failing = PhraseRequest(mResources.Path());
    failing.mFstParamInt1 = 2;  // the tree's context is wider
    EXPECT_FALSE(engine->UpdateLexiconSync(failing));
    EXPECT_EQ(TestKit::ReadFile(tmp + "moves"), refused);
    EXPECT_FALSE(Starts(engine));

    const TestKit::LogCapture log;
    LexiconInfo info = PhraseRequest(mResources.Path());
    EXPECT_TRUE(engine->UpdateLexiconSync(info));
    EXPECT_TRUE(log.Contains("set aside a refused move journal"));
    EXPECT_EQ(TestKit::ReadFile(tmp + "moves.refused"), refused);
    EXPECT_FALSE(fs::exists(tmp + "moves"));
    EXPECT_EQ(TestKit::ReadFile(mResources / "condict/tree"), tree);
    EXPECT_TRUE(GraphFiles(mResources.Path()) == mNew);
    const Json::Value result = engine.Recognize(TestKit::Clip("volume-down"));
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["word"], "声音小一点");
}

// Two processes update one folder in a loop, each with phrases of its own, and start after each update:
// every update and start works, and the set in place is always the whole set of one of them.
TEST_F(LexiconUpdateCrashTest, TwoProcessesUpdatingOneFolderLeaveOneWholeSet) {
    Files other;
    {
        TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
        LexiconInfo info = PhraseRequest(mResources.Path(), 1);
        ASSERT_TRUE(engine->UpdateLexiconSync(info));
        other = GraphFiles(mResources.Path());
    }
    ASSERT_NE(other, mNew);
    constexpr int kRounds = 3;
    const std::string updates = "5";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<pid_t> children;
        for (const char* set : {"0", "1"}) {
            children.push_back(
                SpawnChild(mResources.Path(), {{kChildRounds, updates}, {kChildPhrases, set}}));
        }
        for (const pid_t child : children) {
            const int status = WaitForChild(child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "failed updates and starts: " << status;
        }
        const Files files = GraphFiles(mResources.Path());
        EXPECT_TRUE(files == mNew || files == other);
        EXPECT_FALSE(fs::exists(mResources / "fst/tmp/moves"));
        TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
        const bool isOther = files == other;
        const Json::Value result = engine.Recognize(TestKit::Clip(isOther ? "lamp" : "volume-down"));
        EXPECT_EQ(result["word"], isOther ? "打开客厅灯" : "声音小一点");
    }
}

// A start while an update moves its files waits for the moves, not for the build, and then reads the new
// set whole: the update is held after its first move until the start has shown that it waits.
TEST_F(LexiconUpdateCrashTest, AStartBesideTheMovesOfAnUpdateReadsOneWholeSet) {
    TestKit::TestEngine updating(mResources.InitRequest(SCENARIO_KWS_NORMAL));
    TestKit::TestEngine starting(mResources.InitRequest(SCENARIO_KWS_NORMAL));
    const TestKit::LogCapture log;
    {
        const std::lock_guard<std::mutex> lock(gStepMutex);
        gHoldArmed = true;
    }
    bool updated = false;
    std::thread update([&] {
        LexiconInfo info = PhraseRequest(mResources.Path());
        updated = updating->UpdateLexiconSync(info);
    });
    bool held = false;
    {
        std::unique_lock<std::mutex> lock(gStepMutex);
        held = gHoldChanged.wait_for(lock, std::chrono::minutes(1), [] { return gHeld; });
    }
    starting->StartRecognize(R"({"scenario_type": 401})");
    const bool waited = held && log.WaitFor("waiting for the set lock");
    {
        const std::lock_guard<std::mutex> lock(gStepMutex);
        gHoldArmed = false;
        gHeld = false;
        gHoldChanged.notify_all();
    }
    update.join();
    EXPECT_TRUE(held) << "the update reaches its moves";
    EXPECT_TRUE(waited) << "the start waits for the moves";
    EXPECT_TRUE(updated);
    const TestKit::Event event =
        starting.Events().Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR});
    ASSERT_EQ(event.type, ENGINE_EVENT_RECOGNITION_STARTED);
    starting.Feed(TestKit::Clip("volume-down"));
    starting.EndInput();
    starting.Events().Next(ENGINE_EVENT_RECOGNITION_END);
    const Json::Value result = starting.Events().Next(ENGINE_EVENT_RESULT).Json();
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["word"], "声音小一点");
}

// A journal in the host's folder of keyword sets, which holds no set yet, is completed by the next start
// before it chooses between that folder and the sets shipped with the resources.
TEST_F(LexiconUpdateCrashTest, AStartCompletesAJournalBeforeItChoosesTheFolder) {
    const std::string user = mResources / "user/";
    fs::create_directory(user);
    Json::Value request = mResources.InitRequest(SCENARIO_KWS_NORMAL);
    request["lexicon_path"] = user;
    LexiconInfo info = PhraseRequest(mResources.Path());
    info.mLexiconPath = user;
    {
        TestKit::TestEngine engine(request);
        ASSERT_TRUE(engine->UpdateLexiconSync(info));
    }
    // As an update that died before its first rename leaves it.
    fs::create_directory(user + "tmp");
    for (const auto& [draft, place] : kGroupZeroMoves) {
        ASSERT_TRUE(fs::exists(user + place)) << place;
        fs::rename(user + place, user + "tmp/" + draft);
    }
    TestKit::WriteFile(user + "tmp/moves", GroupZeroJournal());

    TestKit::TestEngine engine(request);
    EXPECT_TRUE(Starts(engine));
    EXPECT_FALSE(fs::exists(user + "tmp/moves"));
    EXPECT_TRUE(fs::exists(user + "wakeup.fst"));
    EXPECT_TRUE(GraphFiles(mResources.Path()) == mShipped);
}

// A start whose host folder holds no set reads the set shipped with the resources. It waits for the moves
// there, as a start on the shipped folder itself does, while another process holds the folder's set lock.
TEST_F(LexiconUpdateCrashTest, AStartWaitsForTheMovesOfEachFolderThatItReads) {
    const std::string empty = mResources / "user/";
    fs::create_directory(empty);
    for (const std::string& lexicon : {mResources / "fst/", empty}) {
        SCOPED_TRACE(lexicon);
        Json::Value request = mResources.InitRequest(SCENARIO_KWS_NORMAL);
        request["lexicon_path"] = lexicon;
        TestKit::TestEngine engine(request);
        const TestKit::LogCapture log;
        // The lock of a description of the folder that the library did not open, as another process's is.
        const int folder = open((mResources / "fst").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        ASSERT_EQ(flock(folder, LOCK_EX), 0);
        engine->StartRecognize(R"({"scenario_type": 401})");
        const bool waited = log.WaitFor("waiting for the set lock of another process");
        close(folder);
        EXPECT_TRUE(waited);
        const TestKit::Event event =
            engine.Events().Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR});
        EXPECT_EQ(event.type, ENGINE_EVENT_RECOGNITION_STARTED);
        engine->CancelRecognize();
        engine.Drain();
    }
}

// Every move of a journal was made, or every old file put back, but the journal cannot be removed, as on a
// file system that turned read-only: a start reads the whole set, with a warning that names the journal,
// while an update makes no draft. The first completion that can remove the journal does.
TEST_F(LexiconUpdateCrashTest, AWholeSetWhoseJournalCannotBeRemovedStarts) {
    const std::string fst = mResources / "fst/";
    const std::string tmp = fst + "tmp/";
    const auto allMoved = [&] { TestKit::WriteFile(tmp + "moves", GroupZeroJournal()); };
    // Each draft back in "tmp/", and each old file back in place, which is its kept copy.
    const auto allPutBack = [&] {
        std::string journal = std::string("back") + '\0';
        for (const auto& [draft, place] : kGroupZeroMoves) {
            TestKit::WriteFile(tmp + draft, mNew.at(place));
            fs::create_hard_link(fst + place, tmp + draft + ".old");
            journal.append(draft).append(".old").append(1, '\0').append(place).append(1, '\0');
        }
        TestKit::WriteFile(tmp + "moves", journal);
    };
    TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
    LexiconInfo info = PhraseRequest(mResources.Path());
    for (const auto& leave : {std::function<void()>(allMoved), std::function<void()>(allPutBack)}) {
        leave();
        const auto left = TestKit::FolderTree(tmp);
        gReadOnly = true;
        {
            const TestKit::LogCapture log;
            EXPECT_TRUE(Starts(engine));
            EXPECT_TRUE(log.Contains("its move journal " + tmp + "moves cannot be removed"));
        }
        EXPECT_FALSE(engine->UpdateLexiconSync(info));
        gReadOnly = false;
        EXPECT_TRUE(GraphFiles(mResources.Path()) == mShipped);
        EXPECT_TRUE(TestKit::FolderTree(tmp) == left);

        EXPECT_TRUE(Starts(engine));
        EXPECT_FALSE(fs::exists(tmp + "moves"));
        EXPECT_FALSE(fs::exists(tmp + "HCLG.fst.old"));
        EXPECT_TRUE(GraphFiles(mResources.Path()) == mShipped);
    }
    EXPECT_TRUE(engine->UpdateLexiconSync(info));
    EXPECT_TRUE(GraphFiles(mResources.Path()) == mNew);
}

// The conformer's graph that a killed update of an earlier version kept aside is its only copy until it is
// back in place: a put-back that fails fails the update, which changes nothing else, and leaves it for the
// next update, which puts it back.
TEST(SharedGraphNameCrashTest, AKeptConformerGraphOutlivesAFailedPutBack) {
    const TestKit::TestResources resources;
    resources.WriteConformerDictionaries();
    TestKit::TestEngine engine(resources.InitRequest(SCENARIO_KWS_NORMAL));
    LexiconInfo info = WakePhraseRequest(resources.Path(), "柯瓦", true);
    ASSERT_TRUE(engine->UpdateLexiconSync(info));
    const std::string fst = resources / "fst/";
    const std::string conformerGraph = TestKit::ReadFile(fst + "wakeup.fst");
    // As an update leaves it that died after its keyword graph had taken the conformer graph's place.
    TestKit::WriteFile(fst + "tmp/kept_wakeup.fst", conformerGraph);
    TestKit::WriteFile(fst + "wakeup.fst", TestKit::ReadFile(TestKit::SamplePath("graph/wakeup.fst")));
    info.mWakeupWord = "柯瓦柯瓦";
    const Files left = GraphFiles(resources.Path());
    FailRenamesOf(fst + "tmp/kept_wakeup.fst");
    {
        const TestKit::LogCapture log;
        EXPECT_FALSE(engine->UpdateLexiconSync(info));
        EXPECT_TRUE(
            log.Contains("put back conformer graph of an interrupted update failed, so nothing is updated"));
    }
    FailRenamesOf("");
    EXPECT_TRUE(GraphFiles(resources.Path()) == left);
    EXPECT_EQ(TestKit::ReadFile(fst + "tmp/kept_wakeup.fst"), conformerGraph);
    EXPECT_FALSE(fs::exists(fst + "tmp/moves"));

    // An update whose keyword build fails, and so leaves the graph in place as the put-back left it.
    info.mFstParamInt1 = 2;
    EXPECT_FALSE(engine->UpdateLexiconSync(info));
    EXPECT_EQ(TestKit::ReadFile(fst + "wakeup.fst"), conformerGraph);
    EXPECT_FALSE(fs::exists(fst + "tmp"));
}

// A "tmp" beside the graph set that is a link leads out of the set's folder: a start refuses the journal
// found there, an update builds nothing through it, and the files it leads to stay as they were.
TEST_F(LexiconUpdateCrashTest, ATmpFolderThatIsALinkIsNotUsed) {
    const std::string elsewhere = mResources / "elsewhere/";
    const Files others = {{"HCLG.fst", "another graph"}, {"words.txt", "other words"}};
    for (const auto& [name, bytes] : others) {
        TestKit::WriteFile(elsewhere + name, bytes);
    }
    const std::string journal = std::string("forward") + '\0' + "words.txt" + '\0' + "wakeup.txt" + '\0';
    TestKit::WriteFile(elsewhere + "moves", journal);
    fs::create_directory_symlink(elsewhere, mResources / "fst/tmp");
    {
        TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
        EXPECT_FALSE(Starts(engine));
    }
    fs::remove(elsewhere + "moves");
    {
        TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
        LexiconInfo info = PhraseRequest(mResources.Path());
        EXPECT_FALSE(engine->UpdateLexiconSync(info));
    }
    for (const auto& [name, bytes] : others) {
        EXPECT_EQ(TestKit::ReadFile(elsewhere + name), bytes) << name;
    }
    EXPECT_TRUE(GraphFiles(mResources.Path()) == mShipped);
    fs::remove(mResources / "fst/tmp");
    ExpectRecovery();
}

// A graph file that is a host's link to another file of its set would share that file: the update refuses
// that set before it moves anything, and says why. A keyword set's refusal fails the update and leaves the
// folder as it was, byte for byte; the conformer's files beside a driving-mode keyword set, in a folder that
// holds them, are refused on their own, and the update reports the keyword set's moves, as for any other
// failure of the conformer's step.
TEST(GraphFileLinkTest, AnUpdateRefusesASetWhereOneFileLeadsToAnother) {
    const TestKit::TestResources resources;
    const std::string fst = resources / "fst/";
    // The file that only the first build makes, and that holds nothing: the lock of builds in the folder.
    const auto folder = [&] {
        auto tree = TestKit::FolderTree(fst);
        tree.erase(".build.lock");
        return tree;
    };
    TestKit::TestEngine engine(resources.InitRequest(SCENARIO_KWS_NORMAL));
    fs::remove(fst + "wakeup_addr_map.txt");
    fs::create_symlink(fst + "wakeup.txt", fst + "wakeup_addr_map.txt");
    Files before = folder();
    {
        const TestKit::LogCapture log;
        LexiconInfo info = PhraseRequest(resources.Path());
        EXPECT_FALSE(engine->UpdateLexiconSync(info));
        EXPECT_TRUE(log.Contains("place wakeup_addr_map.txt is a link to wakeup.txt of the same set"));
    }
    EXPECT_TRUE(folder() == before);

    resources.WriteConformerDictionaries();
    ASSERT_TRUE(ShipConformerGraph(resources, "瓦柯"));
    LexiconInfo info = WakePhraseRequest(resources.Path(), "柯瓦");
    ASSERT_TRUE(engine->UpdateLexiconSync(info));
    fs::remove(fst + "context.txt");
    fs::create_symlink("./words.txt", fst + "context.txt");
    before = folder();
    info.mWordList = kOtherPhrases;
    {
        const TestKit::LogCapture log;
        EXPECT_TRUE(engine->UpdateLexiconSync(info));
        EXPECT_TRUE(log.Contains("place context.txt is a link to words.txt of the same set"));
    }
    Files after = folder();
    for (const std::string name : {"wakeup.fst", "words.txt", "context.txt"}) {
        EXPECT_EQ(after.at(name), before.at(name)) << name;
    }
    EXPECT_NE(after.at("drv_wakeup.txt"), before.at("drv_wakeup.txt"));
}

// The conformer decoder reads its graph, words and contexts together: an update of a folder that holds them
// replaces all three, from one build, or none of them, whatever happens to the keyword set beside them.
class ConformerUpdateCrashTest : public testing::Test {
protected:
    static constexpr char kWakeWord[] = "柯瓦";
    const std::vector<std::string> kConformerFiles = {"wakeup.fst", "words.txt", "context.txt"};
    const std::vector<std::string> kKeywordFiles = {"drv_wakeup.fst", "drv_wakeup.txt", "drv_wakeup.cfg",
                                                    "drv_wakeup.w2p", "drv_addr_map.txt"};

    void SetUp() override {
        mResources.WriteConformerDictionaries();
        ASSERT_TRUE(ShipConformerGraph(mResources, "瓦柯"));
        mShipped = Conformer();
        mShippedKeywords = Keywords();
        {
            TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
            LexiconInfo info = WakePhraseRequest(mResources.Path(), kWakeWord);
            mSteps = Record([&] { ASSERT_TRUE(engine->UpdateLexiconSync(info)); });
        }
        for (const Step& step : mSteps) {
            mRenames += step.call == "rename" ? 1 : 0;
        }
        mNew = Conformer();
        mNewKeywords = Keywords();
        ASSERT_EQ(mNew.count("context.txt"), 1U);
        ASSERT_EQ(mNew.at("context.txt"), "wa1 ke1\nke1 wa1\nke1 wa3\n");
        ASSERT_NE(mNew.at("wakeup.fst"), mShipped.at("wakeup.fst"));
        Restore();
    }

    Files Conformer() const { return SomeGraphFiles(mResources.Path(), kConformerFiles); }
    Files Keywords() const { return SomeGraphFiles(mResources.Path(), kKeywordFiles); }
    void Restore() const {
        PutSomeGraphFiles(mResources.Path(), kConformerFiles, mShipped);
        PutSomeGraphFiles(mResources.Path(), kKeywordFiles, mShippedKeywords);
    }

    // The next update finishes what a killed one left in the graph folder before it builds: this one
    // then fails, and builds no conformer graph for the default wake phrase.
    void FinishWithAFailingUpdate() const {
        TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
        LexiconInfo info = WakePhraseRequest(mResources.Path(), "柯瓦柯瓦");
        info.mFstParamInt1 = 2;  // the tree's context is wider
        EXPECT_FALSE(engine->UpdateLexiconSync(info));
        EXPECT_FALSE(fs::exists(mResources / "fst/tmp/moves"));
    }

    TestKit::TestResources mResources;
    Files mShipped;
    Files mNew;
    Files mShippedKeywords;
    Files mNewKeywords;
    std::vector<Step> mSteps;  // of an update that goes well
    int mRenames = 0;
};

TEST_F(ConformerUpdateCrashTest, AnUpdateSyncsItsDraftsAndFoldersAroundItsMoves) {
    EXPECT_THAT(ExpectSyncedMoves(mSteps), testing::ElementsAre(5, 3));
}

TEST_F(ConformerUpdateCrashTest, AKilledUpdateLeavesTheOldOrTheNewFilesWhole) {
    const int steps = static_cast<int>(mSteps.size());
    for (int killAt = 1; killAt <= steps; ++killAt) {
        SCOPED_TRACE("killed before step " + std::to_string(killAt) + " of " + std::to_string(steps) + ", " +
                     mSteps[killAt - 1].call + " " + mSteps[killAt - 1].path);
        const int status = UpdateInChild(mResources.Path(), killAt, kWakeWord);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        FinishWithAFailingUpdate();
        const Files conformer = Conformer();
        EXPECT_TRUE(conformer == mShipped || conformer == mNew);
        const Files keywords = Keywords();
        EXPECT_TRUE(keywords == mShippedKeywords || keywords == mNewKeywords);
        Restore();
    }
}

TEST_F(ConformerUpdateCrashTest, AFailedRenameLeavesTheOldFilesAndTheReportedKeywordSet) {
    for (int failAt = 1; failAt <= mRenames; ++failAt) {
        SCOPED_TRACE("rename " + std::to_string(failAt) + " of " + std::to_string(mRenames) + " fails");
        TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
        LexiconInfo info = WakePhraseRequest(mResources.Path(), kWakeWord);
        gRenames = 0;
        gFailAt = failAt;
        const bool updated = engine->UpdateLexiconSync(info);
        gFailAt = 0;
        EXPECT_TRUE(Keywords() == (updated ? mNewKeywords : mShippedKeywords));
        const Files conformer = Conformer();
        EXPECT_TRUE(conformer == mShipped || conformer == mNew);
        EXPECT_FALSE(fs::exists(mResources / "fst/tmp/moves"));
        Restore();
    }
}

// A wake phrase whose graph cannot be built, or whose units the model lacks, fails only the conformer's
// step: the update succeeds, and the conformer's files stay those of the update before.
TEST_F(ConformerUpdateCrashTest, AFailedConformerBuildLeavesItsFilesAsTheyWere) {
    TestKit::TestEngine engine(mResources.InitRequest(SCENARIO_KWS_NORMAL));
    LexiconInfo info = WakePhraseRequest(mResources.Path(), kWakeWord);
    ASSERT_TRUE(engine->UpdateLexiconSync(info));
    ASSERT_TRUE(Conformer() == mNew);
    const TestKit::LogCapture log;
    // "kewa" reads as the wake phrase's first reading does.
    mResources.Write("condict/kws2_domainDict_28.dat", "ke1 1\nwa1 2\nwa3 3\nkewa 4\tke1 wa1\n");
    mResources.Write("condict/kws2_domainDict_27.dat", "\\data\\\n-99 <s>\n-1 ke1\n-1 kewa\n");
    EXPECT_TRUE(engine->UpdateLexiconSync(info));
    EXPECT_TRUE(log.Contains("compose failed: The graph cannot be determinized"));
    EXPECT_TRUE(Conformer() == mNew);

    mResources.Write("condict/kws2_domainDict_25.dat", "柯\tke1\n瓦\twa9\n");
    EXPECT_TRUE(engine->UpdateLexiconSync(info));
    EXPECT_TRUE(Conformer() == mNew);
}

// Group 0's keyword set and the conformer decoder's files share a folder and the name "wakeup.fst". An
// update of that conformer's folder with a wake phrase whose conformer step fails is walked call by
// call: each file-system call fails once, or the update dies before it, from two states of the folder (the
// conformer's graph in place; what an update of an earlier version left when it died, the conformer's graph
// kept in "tmp/" and a keyword graph in its place), with hard links and on a file system without them. The
// conformer's graph stays in a file, the update's keyword graph never takes its place, and the next update
// leaves the conformer's files as they were beside its new keyword set.
enum class SharedFolder { kConformerGraphInPlace, kConformerGraphKept };

class SharedGraphNameWalkTest : public testing::TestWithParam<std::tuple<SharedFolder, bool>> {
protected:
    static constexpr char kWakeWord[] = "柯瓦";
    const std::vector<std::string> kConformerFiles = {"wakeup.fst", "words.txt", "context.txt"};
    const std::vector<std::string> kKeywordFiles = {"wakeup.txt", "wakeup.cfg", "wakeup.w2p",
                                                    "wakeup_addr_map.txt"};

    void SetUp() override {
        mResources.WriteConformerDictionaries();
        mEngine = std::make_unique<TestKit::TestEngine>(mResources.InitRequest(SCENARIO_KWS_NORMAL));
        LexiconInfo first = WakePhraseRequest(mResources.Path(), kWakeWord, true, 1);
        ASSERT_TRUE((*mEngine)->UpdateLexiconSync(first));
        mConformer = SomeGraphFiles(mResources.Path(), kConformerFiles);
        mOldKeywords = SomeGraphFiles(mResources.Path(), kKeywordFiles);
        ASSERT_EQ(mConformer.size(), kConformerFiles.size());
        ASSERT_EQ(mOldKeywords.size(), kKeywordFiles.size());
        mKeywordGraph = TestKit::ReadFile(TestKit::SamplePath("graph/wakeup.fst"));
        // "kewa" reads as the wake phrase's first reading does, so that the conformer's graph cannot be
        // determinized.
        mResources.Write("condict/kws2_domainDict_28.dat", "ke1 1\nwa1 2\nwa3 3\nkewa 4\tke1 wa1\n");
        mResources.Write("condict/kws2_domainDict_27.dat", "\\data\\\n-99 <s>\n-1 ke1\n-1 kewa\n");
        gNoHardLinks = !HardLinks();
        Restore();
        bool updated = false;
        mSteps = Record([&] { updated = Update(); });
        ASSERT_TRUE(updated);
        mNewKeywords = SomeGraphFiles(mResources.Path(), kKeywordFiles);
        ASSERT_NE(mNewKeywords, mOldKeywords);
        Restore();
    }

    void TearDown() override {
        gNoHardLinks = false;
        gFailStepAt = 0;
    }

    bool Kept() const { return std::get<0>(GetParam()) == SharedFolder::kConformerGraphKept; }
    bool HardLinks() const { return std::get<1>(GetParam()); }

    bool Update() const {
        LexiconInfo info = WakePhraseRequest(mResources.Path(), kWakeWord, true);
        return (*mEngine)->UpdateLexiconSync(info);
    }

    void Restore() const {
        PutSomeGraphFiles(mResources.Path(), kConformerFiles, mConformer);
        PutSomeGraphFiles(mResources.Path(), kKeywordFiles, mOldKeywords);
        if (Kept()) {
            TestKit::WriteFile(mResources / "fst/tmp/kept_wakeup.fst", mConformer.at("wakeup.fst"));
            TestKit::WriteFile(mResources / "fst/wakeup.fst", mKeywordGraph);
        }
    }

    std::string Read(const std::string& name) const {
        const std::string path = mResources / ("fst/" + name);
        return fs::is_regular_file(path) ? TestKit::ReadFile(path) : std::string();
    }

    // What a failed call (`updated` says what the update reported) or a death left, and then the next start
    // and update. Each fault found is counted under its name.
    void Judge(std::optional<bool> updated) {
        const std::string& conformerGraph = mConformer.at("wakeup.fst");
        bool inAFile = Read("wakeup.fst") == conformerGraph;
        if (fs::is_directory(mResources / "fst/tmp")) {
            for (const auto& entry : fs::directory_iterator(mResources / "fst/tmp")) {
                inAFile =
                    inAFile || (entry.is_regular_file() && TestKit::ReadFile(entry.path()) == conformerGraph);
            }
        }
        // The start completes a journal that the update left.
        Starts(*mEngine);
        const std::string graph = Read("wakeup.fst");
        const bool inPlace = graph == conformerGraph;
        const bool keptAsItWas =
            Kept() && graph == mKeywordGraph && Read("tmp/kept_wakeup.fst") == conformerGraph;
        const auto found = [&](const std::string& fault) {
            ++mFaults[fault];
            ADD_FAILURE() << fault;
        };
        if (Read("words.txt") != mConformer.at("words.txt") ||
            Read("context.txt") != mConformer.at("context.txt")) {
            found("the conformer's words or contexts changed");
        }
        if (!inAFile) {
            found("the conformer's graph is in no file");
        } else if (!inPlace && !keptAsItWas) {
            found("a keyword graph is in the conformer graph's place, which is kept in tmp/");
        }
        if (!inPlace &&
            (updated.value_or(false) || SomeGraphFiles(mResources.Path(), kKeywordFiles) != mOldKeywords)) {
            found("the conformer's graph is not put back, and the keyword set changed");
        }
        gFailStepAt = 0;
        EXPECT_TRUE(Update());
        if (SomeGraphFiles(mResources.Path(), kConformerFiles) != mConformer ||
            SomeGraphFiles(mResources.Path(), kKeywordFiles) != mNewKeywords) {
            found("the next update leaves no old conformer set beside its keyword set");
        }
        // Whatever a failed or killed update left in tmp/, the next one clears.
        const std::string tmp = mResources / "fst/tmp";
        for (const auto& [name, bytes] : fs::exists(tmp) ? TestKit::FolderTree(tmp) : Files()) {
            found(name + " stays in tmp/ after the next update");
        }
        ++mRuns;
        Restore();
    }

    void TearDownWalk() const {
        std::string faults;
        for (const auto& [fault, count] : mFaults) {
            faults += "\n" + std::to_string(count) + " of " + std::to_string(mRuns) + " runs: " + fault;
        }
        EXPECT_TRUE(mFaults.empty()) << faults;
    }

    TestKit::TestResources mResources;
    std::unique_ptr<TestKit::TestEngine> mEngine;
    Files mConformer;
    Files mOldKeywords;
    Files mNewKeywords;
    std::string mKeywordGraph;  // in the conformer graph's place where an earlier version's update died
    std::vector<Step> mSteps;   // of the update without a fault
    std::map<std::string, int> mFaults;
    int mRuns = 0;
};

TEST_P(SharedGraphNameWalkTest, EachCallFailingOnce) {
    for (size_t step = 0; step < mSteps.size(); ++step) {
        // Without hard links every link fails already.
        if (!HardLinks() && mSteps[step].call == "link") {
            continue;
        }
        SCOPED_TRACE("step " + std::to_string(step + 1) + " of " + std::to_string(mSteps.size()) +
                     " fails, " + mSteps[step].call + " " + mSteps[step].path);
        gSteps = 0;
        gFailStepAt = static_cast<int>(step) + 1;
        const bool updated = Update();
        gFailStepAt = 0;
        Judge(updated);
    }
    TearDownWalk();
}

TEST_P(SharedGraphNameWalkTest, EachDeath) {
    Settings settings = {{kChildWakeWord, kWakeWord}, {kChildGroupZero, "1"}};
    if (!HardLinks()) {
        settings.emplace_back(kChildNoLinks, "1");
    }
    for (size_t step = 0; step < mSteps.size(); ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step + 1) + " of " +
                     std::to_string(mSteps.size()) + ", " + mSteps[step].call + " " + mSteps[step].path);
        Settings killed = settings;
        killed.emplace_back(kChildKillAt, std::to_string(step + 1));
        const int status = WaitForChild(SpawnChild(mResources.Path(), killed));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        Judge(std::nullopt);
    }
    TearDownWalk();
}

INSTANTIATE_TEST_SUITE_P(, SharedGraphNameWalkTest,
                         testing::Combine(testing::Values(SharedFolder::kConformerGraphInPlace,
                                                          SharedFolder::kConformerGraphKept),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<SharedGraphNameWalkTest::ParamType>& param) {
                             return std::string(std::get<0>(param.param) == SharedFolder::kConformerGraphKept
                                                    ? "GraphKept"
                                                    : "GraphInPlace") +
                                    (std::get<1>(param.param) ? "WithLinks" : "WithoutLinks");
                         });

// What a start and an update read of a folder: the names, kinds and bytes below it, and which names are hard
// links of one file.
class FolderSnapshot {
public:
    explicit FolderSnapshot(std::string folder) : mFolder(std::move(folder)) {
        std::map<std::pair<dev_t, ino_t>, std::string> firstNames;
        for (const auto& found : fs::recursive_directory_iterator(mFolder)) {
            Entry& entry = mEntries[fs::relative(found.path(), mFolder).string()];
            struct stat status {};
            if (found.is_symlink()) {
                entry.link = fs::read_symlink(found.path()).string();
            } else if (found.is_directory()) {
                entry.folder = true;
            } else if (lstat(found.path().c_str(), &status) == 0) {
                entry.bytes = TestKit::ReadFile(found.path());
                entry.inode = {status.st_dev, status.st_ino};
                const std::string name = fs::relative(found.path(), mFolder).string();
                auto [first, added] = firstNames.emplace(entry.inode, name);
                if (!added && name < first->second) {
                    first->second = name;
                }
            }
        }
        for (auto& [name, entry] : mEntries) {
            if (!entry.folder && entry.link.empty()) {
                entry.sameFileAs = firstNames[entry.inode];
            }
            mKey.append(name).append(1, '\0').append(entry.folder ? "folder" : "");
            mKey.append(entry.link).append(1, '\0').append(entry.sameFileAs).append(1, '\0');
            mKey.append(entry.bytes).append(1, '\0');
        }
    }

    // Equal for folders that a start and an update cannot tell apart.
    const std::string& Key() const { return mKey; }

    // Makes the folder hold what it held, and nothing else.
    void PutBack() const {
        fs::remove_all(mFolder);
        fs::create_directory(mFolder);
        // A file's first name comes before its other ones.
        for (const auto& [name, entry] : mEntries) {
            const std::string path = mFolder + "/" + name;
            if (entry.folder) {
                fs::create_directories(path);
            } else if (!entry.link.empty()) {
                fs::create_symlink(entry.link, path);
            } else if (entry.sameFileAs != name) {
                fs::create_hard_link(mFolder + "/" + entry.sameFileAs, path);
            } else {
                TestKit::WriteFile(path, entry.bytes);
            }
        }
    }

private:
    struct Entry {
        bool folder = false;
        std::string link;        // the target of a symbolic link
        std::string bytes;       // of a file
        std::string sameFileAs;  // a file's first name, the same for each of its hard links
        std::pair<dev_t, ino_t> inode;
    };

    std::string mFolder;
    std::map<std::string, Entry> mEntries;
    std::string mKey;
};

// A device that changes its wake phrase: the default phrase after one of the host's own, or one of the host's
// own after the default phrase. The update of a conformer scenario dies before each of its calls on disk,
// with hard links and on a file system without them, where the host's lexicon folder is one of its own and
// where it is the resource folder's "fst/" itself, which ships the conformer's graph. After each death a
// start works in each search, with either search starting first, and wakes on exactly one phrase, the one
// before or the one being set; the next update leaves nothing in "tmp/" and wakes on its phrase alone, in
// each search. The prefix search reads the word maps and contexts, the WFST search the graph too. The search
// is read at each start, so one death serves both; and a start or an update reads nothing but the folders,
// so a state that an earlier death left is judged by what was found then.
enum class KilledUpdate { kDefaultAfterOwn, kOwnAfterDefault };

class WakePhraseChangeCrashTest
    : public testing::TestWithParam<std::tuple<TestKit::Conformer::Placement, KilledUpdate, bool>>,
      public TestKit::Conformer::Device {
protected:
    using Search = TestKit::Conformer::Search;

    void SetUp() override {
        const auto [placement, killed, links] = GetParam();
        ASSERT_NO_FATAL_FAILURE(Prepare(Search::kPrefix, placement));
        namespace Conformer = TestKit::Conformer;
        mPhrases = killed == KilledUpdate::kDefaultAfterOwn
                       ? std::vector{Conformer::OwnPhrase(), Conformer::DefaultWakePhrase()}
                       : std::vector{Conformer::DefaultWakePhrase(), Conformer::OtherPhrase()};
        mEngine = std::make_unique<TestKit::TestEngine>(HostRequest());
        ASSERT_TRUE(Update(mPhrases[0].text));
        mOld = LexiconTree();
        gNoHardLinks = !links;
        bool updated = false;
        mSteps = Record([&] { updated = Update(Killed()); });
        ASSERT_TRUE(updated);
        RestoreLexicon(mOld);
        mSettings = {{kChildWakeWord, Killed()}, {kChildConformerFolder, Lexicon()}};
        if (!links) {
            mSettings.emplace_back(kChildNoLinks, "1");
        }
        // The child's update makes the same calls.
        Settings whole = mSettings;
        whole.emplace_back(kChildKillAt, "0");
        const int status = WaitForChild(SpawnChild(resources.Path(), whole));
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), static_cast<int>(mSteps.size() % 256));
        RestoreLexicon(mOld);
    }

    void TearDown() override { gNoHardLinks = false; }

    // The phrase of the update that dies.
    const std::string& Killed() const { return mPhrases[1].text; }

    bool Update(const std::string& phrase) const {
        LexiconInfo info = Request(phrase);
        return (*mEngine)->UpdateLexiconSync(info);
    }

    // The resource folder's "fst/", which a start may fall back to, and the host's folder.
    std::string State() const {
        const std::string shipped = FolderSnapshot(resources / "fst").Key();
        return Lexicon() == "fst/" ? shipped : shipped + '\0' + FolderSnapshot(LexiconPath()).Key();
    }

    static std::string In(Search search) {
        return search == Search::kWfst ? " in the WFST search" : " in the prefix search";
    }

    // The phrases of the two that wake a start in the search, each played alone and woken with its own text;
    // none, with the fault found, when a start fails.
    std::optional<std::vector<std::string>> Woken(Search search, const std::string& when) {
        SetSearch(search);
        const TestKit::Conformer::Wakes wakes = Device::Woken(*mEngine, mPhrases);
        for (const std::string& other : wakes.others) {
            Found(other + In(search) + " " + when);
        }
        if (!wakes.started) {
            Found("a start fails" + In(search) + " " + when);
            return std::nullopt;
        }
        std::vector<std::string> woken;
        for (size_t p : wakes.woken) {
            woken.push_back(mPhrases[p].text);
        }
        return woken;
    }

    // After a death: the starts in each search, either one first, since the first completes what the update
    // left; then, from what each order leaves, the next update and the starts after it.
    void JudgeDeath() {
        const FolderSnapshot death(LexiconPath());
        for (const auto& [first, second] :
             {std::pair(Search::kPrefix, Search::kWfst), std::pair(Search::kWfst, Search::kPrefix)}) {
            death.PutBack();
            ASSERT_EQ(FolderSnapshot(LexiconPath()).Key(), death.Key());
            for (const Search search : {first, second}) {
                const std::string when = search == first ? "first after the death" : "second after the death";
                const std::optional<std::vector<std::string>> woken = Woken(search, when);
                if (woken && woken->size() != 1) {
                    Found("not one of the two phrases wakes" + In(search) + " " + when);
                }
            }
            JudgeOnce(mJudgedStarts, [&] { JudgeNextUpdate(); });
        }
    }

    void JudgeNextUpdate() {
        if (!Update(Killed())) {
            Found("the next update fails");
        }
        const std::string tmp = LexiconPath() + "tmp";
        if (fs::exists(tmp) && !TestKit::FolderTree(tmp).empty()) {
            Found("files stay in tmp/ after the next update");
        }
        JudgeOnce(mJudgedUpdates, [&] {
            for (const Search search : {Search::kPrefix, Search::kWfst}) {
                const std::optional<std::vector<std::string>> woken = Woken(search, "after the next update");
                if (woken && *woken != std::vector<std::string>{Killed()}) {
                    Found("the next update does not wake on its phrase alone" + In(search));
                }
            }
        });
    }

    // Runs `judge` on a state of the folders that was not judged before; on one that was, finds again what
    // was found then.
    void JudgeOnce(std::map<std::string, std::vector<std::string>>& judged,
                   const std::function<void()>& judge) {
        const std::string state = State();
        const auto before = judged.find(state);
        if (before != judged.end()) {
            for (const std::string& fault : before->second) {
                Found(fault);
            }
            return;
        }
        const size_t first = mFound.size();
        judge();
        judged[state].assign(mFound.begin() + static_cast<std::ptrdiff_t>(first), mFound.end());
    }

    void Found(const std::string& fault) {
        mFound.push_back(fault);
        ADD_FAILURE() << fault;
    }

    std::vector<TestKit::Conformer::Phrase> mPhrases;  // of the update before, and of the one that dies
    std::unique_ptr<TestKit::TestEngine> mEngine;
    Tree mOld;                 // the host's folder after the update before
    std::vector<Step> mSteps;  // of the update that dies
    Settings mSettings;
    std::map<std::string, std::vector<std::string>> mJudgedDeaths;   // by the state a death left
    std::map<std::string, std::vector<std::string>> mJudgedStarts;   // by the state its first starts left
    std::map<std::string, std::vector<std::string>> mJudgedUpdates;  // by the state the next update left
    std::vector<std::string> mFound;  // every fault, once for each time it was found
};

TEST_P(WakePhraseChangeCrashTest, EachDeath) {
    std::map<std::string, int> deaths;  // of each fault
    for (size_t step = 0; step < mSteps.size(); ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step + 1) + " of " +
                     std::to_string(mSteps.size()) + ", " + mSteps[step].call + " " + mSteps[step].path);
        Settings killed = mSettings;
        killed.emplace_back(kChildKillAt, std::to_string(step + 1));
        // The child reads the settings as the recorded update did.
        SetSearch(Search::kPrefix);
        const int status = WaitForChild(SpawnChild(resources.Path(), killed));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const size_t first = mFound.size();
        JudgeOnce(mJudgedDeaths, [&] { JudgeDeath(); });
        for (const std::string& fault : std::set<std::string>(mFound.begin() + first, mFound.end())) {
            ++deaths[fault];
        }
        RestoreLexicon(mOld);
    }
    std::printf(
        "%zu deaths; states: %zu after a death, %zu after its first starts, %zu after the next update\n",
        mSteps.size(), mJudgedDeaths.size(), mJudgedStarts.size(), mJudgedUpdates.size());
    std::string faults;
    for (const auto& [fault, count] : deaths) {
        faults += "\n" + std::to_string(count) + " of " + std::to_string(mSteps.size()) + " deaths: " + fault;
    }
    EXPECT_TRUE(deaths.empty()) << faults;
}

INSTANTIATE_TEST_SUITE_P(
    , WakePhraseChangeCrashTest,
    testing::Combine(testing::Values(TestKit::Conformer::Placement::kOwnFolder,
                                     TestKit::Conformer::Placement::kShippedFolder),
                     testing::Values(KilledUpdate::kDefaultAfterOwn, KilledUpdate::kOwnAfterDefault),
                     testing::Bool()),
    [](const testing::TestParamInfo<WakePhraseChangeCrashTest::ParamType>& param) {
        return std::string(std::get<0>(param.param) == TestKit::Conformer::Placement::kOwnFolder
                               ? "OwnFolder"
                               : "ShippedFolder") +
               (std::get<1>(param.param) == KilledUpdate::kDefaultAfterOwn ? "DefaultAfterOwn"
                                                                           : "OwnAfterDefault") +
               (std::get<2>(param.param) ? "WithLinks" : "WithoutLinks");
    });

}  // namespace
}  // namespace AudioEngine::Speech::Asr
