/*
 * Tests the message queue, a message-handling thread, the timed semaphore wait and the grouping of
 * CPUs by capacity. Recorder notes on the worker thread what it handles, and the test reads those
 * notes only after a waiter has signalled or the thread is joined. The CPU test takes its
 * capacities from a temporary folder.
 */
#include <sys/prctl.h>

#include <gmock/gmock.h>

#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "support/AutoTimer.h"
#include "support/MsgHandleThread.h"
#include "support/SchedUtils.h"
#include "support/SemUtil.h"

namespace AudioEngine::Speech::Utils {
namespace {

TEST(MessageQueue, AFullQueueDropsAllButVitalMessages) {
    const TestKit::LogCapture log;
    MessageQueue queue(2);
    EXPECT_FALSE(queue.SendMsg(nullptr));
    EXPECT_TRUE(queue.SendMsg(std::make_shared<Message>(1)));
    EXPECT_TRUE(queue.SendMsg(std::make_shared<Message>(2)));
    EXPECT_FALSE(queue.SendMsg(std::make_shared<Message>(3)));
    EXPECT_TRUE(log.Contains("msg queue full(qsize 2)"));
    // A vital message goes in although both places are taken, behind those already waiting.
    EXPECT_TRUE(queue.SendVitalMsg(std::make_shared<Message>(4)));
    for (const uint32_t id : {1, 2, 4}) {
        EXPECT_EQ(queue.ReceiveMsg()->mId, id);
    }
}

class Recorder : public MsgHandleThread {
public:
    static constexpr uint32_t kQuit = 9;

    Recorder() : MsgHandleThread("recorder") {}

    std::vector<uint32_t> ids;
    char threadName[16] = {};

private:
    bool HandleMsg(Message& message) override {
        // PR_GET_NAME reads the calling thread's name, so it has to run here on the worker; the
        // kernel may write 16 bytes, terminator included.
        prctl(PR_GET_NAME, threadName);
        ids.push_back(message.mId);
        // True stops the thread, so the 3 sent after kQuit is not handled.
        return message.mId == kQuit;
    }
};

TEST(MsgHandleThread, HandlesMessagesInOrderUntilItsHandlerSaysStop) {
    Recorder thread;
    ASSERT_TRUE(thread.Start());
    Message first(1);
    first.mWaiter = std::make_shared<MessageWaiter>();
    thread.SendMsg(first);
    {
        // The predicate covers a message handled before the wait begins, when its notification has
        // already gone by.
        std::unique_lock lock(first.mWaiter->mutex);
        first.mWaiter->condition.wait(lock, [&] { return first.mWaiter->handled; });
    }
    EXPECT_STREQ(thread.threadName, "recorder");

    for (const uint32_t id : {2U, Recorder::kQuit, 3U}) {
        thread.SendMsg(Message(id));
    }
    thread.Join();
    EXPECT_THAT(thread.ids, testing::ElementsAre(1, 2, Recorder::kQuit));
}

TEST(SemUtil, ReturnsAtOnceWhenPostedAndOtherwiseNotBeforeTheDeadline) {
    sem_t semaphore;
    sem_init(&semaphore, 0, 1);
    // Takes the initial count of 1, so the next wait finds 0 and has to time out.
    EXPECT_EQ(SemUtil::SemTimedWaitMs(semaphore, 0), 0);
    const AutoTimer timer;
    EXPECT_EQ(SemUtil::SemTimedWaitMs(semaphore, 20), -1);
    EXPECT_GE(timer.TimeElapseMs(), 19);
    sem_destroy(&semaphore);
}

TEST(SchedUtils, TheSlowGroupIsThatOfTheLowestCapacity) {
    const TestKit::TempDir dir;
    cpu_set_t slow;
    cpu_set_t fast;
    EXPECT_EQ(FindCpusWithCapacity(CPUS_SLOW, &slow, dir.Path()), -1);

    const int count = static_cast<int>(sysconf(_SC_NPROCESSORS_CONF));
    for (int cpu = 0; cpu < count; ++cpu) {
        // The last CPU gets 512 and the others 900, 901 and so on, so the fast group must take in
        // capacities that differ.
        dir.Write("cpu" + std::to_string(cpu) + "/cpu_capacity",
                  std::to_string(cpu == count - 1 ? 512 : 900 + cpu));
    }
    ASSERT_EQ(FindCpusWithCapacity(CPUS_SLOW, &slow, dir.Path()), 0);
    ASSERT_EQ(FindCpusWithCapacity(CPUS_FAST, &fast, dir.Path()), 0);
    EXPECT_EQ(CPU_COUNT(&slow), 1);
    EXPECT_TRUE(CPU_ISSET(count - 1, &slow));
    EXPECT_EQ(CPU_COUNT(&fast), count - 1);
    EXPECT_FALSE(CPU_ISSET(count - 1, &fast));
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
