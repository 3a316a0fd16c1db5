#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "support/Message.h"
#include "support/MessageQueue.h"

namespace AudioEngine::Speech::Asr {

// The thread of a composite decoder and the queue into which its children report. Open() makes the
// queue, Start() the thread, which hands every message but a quit (ASR_EVENT_QUIT) to the handler, in
// order; messages queued before Start() wait for it. Stop() lets the thread finish what was queued
// before it, ends it and drops the queue.
//
// The owner's thread makes the calls; any thread may send into Queue(). An exception that leaves the
// handler is logged, and the thread goes on.
class CompositeMessageLoop {
public:
    using Handler = std::function<void(const std::shared_ptr<Utils::Message>&)>;

    CompositeMessageLoop() = default;
    ~CompositeMessageLoop();
    CompositeMessageLoop(const CompositeMessageLoop&) = delete;
    CompositeMessageLoop& operator=(const CompositeMessageLoop&) = delete;

    // Stops a loop that runs, and makes a new queue. False, with no queue, without memory.
    bool Open(uint32_t capacity);

    // False, with no thread, when there is no queue, a thread already runs, or none can be made.
    bool Start(Handler handler);

    // Harmless when nothing is open. The quit goes past a full queue, so the wait always ends.
    void Stop();

    // Empty until Open(), and again after Stop().
    const std::shared_ptr<Utils::MessageQueue>& Queue() const { return mQueue; }

private:
    static void Run(const std::shared_ptr<Utils::MessageQueue>& queue, const Handler& handler);

    std::shared_ptr<Utils::MessageQueue> mQueue;
    std::shared_ptr<Utils::Message> mQuit;  // made beforehand, so that Stop() needs no memory for it
    std::thread mThread;
};

}  // namespace AudioEngine::Speech::Asr
