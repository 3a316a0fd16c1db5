// The thread on which a composite handles its children's reports.
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include <gmock/gmock.h>

#include "composite/CompositeMessageLoop.h"
#include "config/AsrEventType.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

TEST(CompositeMessageLoopTest, GoesOnPastAHandlerThatThrowsAndRunsNoneWithoutAHandler) {
    TestKit::LogCapture log;
    CompositeMessageLoop loop;
    ASSERT_TRUE(loop.Open(10));
    // A refused Start leaves the loop open, so the Start below works without another Open.
    EXPECT_FALSE(loop.Start(nullptr));
    EXPECT_TRUE(log.Contains("instance is nullptr, composite thread exit"));

    std::promise<void> last;
    ASSERT_TRUE(loop.Start([&](const std::shared_ptr<Utils::Message>& message) {
        if (message->mArg1 == 1) {
            throw std::runtime_error("no such channel");
        }
        if (message->mArg1 == 2) {
            // An int is no std::exception, so it has no text to log and needs a handler for
            // everything else.
            throw 2;
        }
        last.set_value();
    }));
    // Messages 1 and 2 throw and 3 fulfils the promise, so a ready future proves that the thread
    // outlived both.
    for (const int which : {1, 2, 3}) {
        loop.Queue()->SendMsg(std::make_shared<Utils::Message>(ASR_EVENT_RESULT, which, 0, ""));
    }
    // The limit turns a dead thread into a failed test instead of an endless wait.
    ASSERT_EQ(last.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
    loop.Stop();
    EXPECT_TRUE(log.Contains("exception no such channel"));
    EXPECT_TRUE(log.Contains("exception ..."));
    // Stop takes the queue away, so a later sender gets null.
    EXPECT_EQ(loop.Queue(), nullptr);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
