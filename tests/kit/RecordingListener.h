#pragma once

#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include <murmel/AsrEngineListener.h>

namespace TestKit {

struct Event {
    // The text, parsed.
    Json::Value Json() const;

    int type = 0;
    int first = 0;
    int second = 0;
    std::string text;
};

// Records what an engine tells its host, and lets a test wait for it. Thread-safe.
// A wait that has not ended after two minutes throws, with the events so far in its message.
class RecordingListener : public AudioEngine::Speech::Asr::AsrEngineListener {
public:
    using Events = std::vector<Event>;

    void Notify(int event, int first, int second, const std::string& text) override;
    void SetAcceleration(bool on) override;

    // Runs `hook` inside every later Notify, once the event has been recorded.
    void OnEvent(std::function<void(const Event&)> hook);

    // Waits for the oldest event of one of these types that no earlier call has returned.
    Event Next(std::initializer_list<int> types);
    Event Next(int type) { return Next({type}); }

    void WaitUntil(const std::function<bool(const Events&)>& condition) const;

    Events All() const;
    Events All(int type) const;
    size_t Count(int type) const { return All(type).size(); }

    // The order of events, without the levels and with each run of partial results as one.
    std::vector<int> Types() const;

    // The hints of SetAcceleration(), in order, and a wait for them.
    std::vector<bool> Accelerations() const;
    void WaitForAccelerations(const std::function<bool(const std::vector<bool>&)>& condition) const;

    // Forgets all events, or those of one type.
    void Clear();
    void Clear(int type);

private:
    void Wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& condition) const;

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    Events mEvents;
    Events mUnread;
    std::vector<bool> mAccelerations;
    std::function<void(const Event&)> mHook;
};

}  // namespace TestKit
