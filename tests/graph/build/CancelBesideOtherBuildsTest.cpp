// A cancel returns at once, also while the update that it cancels waits for the builds of other engines.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "GraphRequests.h"
#include "graph/build/FstMakerWrapper.h"
#include "graph/build/Lexicon.h"
#include "kestrel/Kestrel.h"
#include "kit/Files.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUpdateFailed = 10001;
constexpr int kErrorLevel = 6;  // the level of the line that the test waits for
// Far longer than a cancel that waits for nothing takes on a loaded machine, and short enough that a cancel
// that waits for another engine's build fails the test instead of hanging it.
constexpr auto kGenerousWait = std::chrono::seconds(20);
// The last line that an update writes before it lets go of its builder, when it finds no place for its graph.
constexpr char kLastLineBeforeRelease[] = "get fst path fail";
// FstRunBuild locks no folder for a path without "/": the step runs only under the builders' lock.
constexpr char kNoFolder[] = "no-folder";

// True while the thread sleeps in a futex wait, as it does when it waits for a mutex. The kernel shows the
// number of the system call that a blocked thread is in, or "running".
bool WaitsInFutex(pid_t thread) {
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    char text[64] = {};
    const ssize_t length = read(file, text, sizeof(text) - 1);
    close(file);
    return length > 0 && std::atoi(text) == SYS_futex;
}

// Another engine's build, which holds the builders' lock from when `Take` is called until `Release`.
class OtherBuild {
public:
    OtherBuild()
        : mThread([this] {
              std::unique_lock lock(mMutex);
              mChanged.wait(lock, [this] { return mGo; });
              lock.unlock();
              FstRunBuild(kNoFolder, [this] {
                  std::unique_lock held(mMutex);
                  mHeld = true;
                  mChanged.notify_all();
                  mChanged.wait(held, [this] { return mReleased; });
                  return true;
              });
          }) {}

    ~OtherBuild() {
        Release();
        {
            const std::lock_guard lock(mMutex);
            mGo = true;
        }
        mChanged.notify_all();
        mThread.join();
    }

    // Returns once the builders' lock is held; false if that did not come within the generous wait.
    bool Take() {
        std::unique_lock lock(mMutex);
        mGo = true;
        mChanged.notify_all();
        return mChanged.wait_for(lock, kGenerousWait, [this] { return mHeld; });
    }

    void Release() {
        {
            const std::lock_guard lock(mMutex);
            mReleased = true;
        }
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mGo = false;
    bool mHeld = false;
    bool mReleased = false;
    std::thread mThread;
};

// Runs `onLine` on the thread that writes a line holding `text`, before that thread goes on.
class LogHook {
public:
    LogHook(std::string text, std::function<void()> onLine) : mPreviousLevel(Kestrel::SetLevel(kErrorLevel)) {
        Kestrel::SetSink([text = std::move(text), onLine = std::move(onLine)](int, const std::string& tag,
                                                                              const std::string& line) {
            std::fprintf(stderr, "%s: %s\n", tag.c_str(), line.c_str());
            if (line.find(text) != std::string::npos) {
                onLine();
            }
        });
    }
    ~LogHook() {
        Kestrel::SetSink(nullptr);
        Kestrel::SetLevel(mPreviousLevel);
    }
    LogHook(const LogHook&) = delete;
    LogHook& operator=(const LogHook&) = delete;

private:
    const int mPreviousLevel;
};

// The update holds its builder until it has let go of it; meanwhile another engine builds and holds the
// builders' lock, which the release must wait for. A cancel then has nothing left to cancel, and returns
// while the other build still holds the lock.
TEST(CancelBesideOtherBuildsTest, ACancelReturnsWhileTheUpdateWaitsToReleaseItsBuilder) {
    const TestKit::TestResources resources;
    const TestKit::TempDir out;
    LexiconInfo info = GraphRequests::Keyword(resources.Path(), out.Path(), {"打开客厅灯"});
    // A scenario whose graph names come from an update record, and no record chosen: no place for the graph.
    info.mScene = 408;
    info.mUpdateIndex = -1;

    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    OtherBuild other;
    std::atomic<pid_t> updateThread{0};
    // Set by the update's thread after the other build holds the lock, as the last thing before it goes on
    // from its last log line: it then touches no lock of the test again.
    std::atomic<bool> resumed{false};
    std::atomic<bool> otherBuildHeld{false};
    const LogHook hook(kLastLineBeforeRelease, [&] {
        if (static_cast<pid_t>(syscall(SYS_gettid)) == updateThread.load()) {
            otherBuildHeld = other.Take();
            resumed = true;
        }
    });

    auto update = std::async(std::launch::async, [&] {
        updateThread = static_cast<pid_t>(syscall(SYS_gettid));
        return lexicon.Update(info);
    });
    const auto deadline = Clock::now() + kGenerousWait;
    bool blocked = false;
    while (!blocked && Clock::now() < deadline) {
        blocked = resumed.load() && WaitsInFutex(updateThread.load());
        if (!blocked) {
            std::this_thread::yield();
        }
    }
    EXPECT_TRUE(otherBuildHeld.load());
    EXPECT_TRUE(blocked) << "the update never waited for the builders' lock";

    auto cancel = std::async(std::launch::async, [&] { lexicon.Cancel(); });
    EXPECT_EQ(cancel.wait_for(kGenerousWait), std::future_status::ready)
        << "the cancel waited for another engine's build";
    other.Release();
    cancel.get();
    EXPECT_EQ(update.get(), kUpdateFailed);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
