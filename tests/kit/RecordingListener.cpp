/*
 * Stores the events and acceleration hints an engine reports, and wakes threads that wait for
 * them. An event goes into two lists: a full history, which the queries and WaitUntil() read, and
 * an unread queue, from which Next() removes what it returns. One mutex guards both lists, the
 * hints and the hook, and the waits share one helper that throws on timeout.
 */
#include "kit/RecordingListener.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "kit/TestResources.h"

namespace TestKit {
namespace {

using namespace AudioEngine::Speech::Asr;

constexpr std::chrono::minutes kPatience{2};

void Erase(std::vector<Event>& events, const std::function<bool(const Event&)>& unwanted) {
    events.erase(std::remove_if(events.begin(), events.end(), unwanted), events.end());
}

}  // namespace

Json::Value Event::Json() const {
    return ParseJson(text);
}

void RecordingListener::Notify(int event, int first, int second, const std::string& text) {
    const Event received{event, first, second, text};
    std::unique_lock lock(mMutex);
    mEvents.push_back(received);
    mUnread.push_back(received);
    mChanged.notify_all();
    // The hook is copied under the lock and called without it, so it may itself call this
    // listener, and a concurrent OnEvent() cannot replace it during the call.
    const auto hook = mHook;
    lock.unlock();
    if (hook) {
        hook(received);
    }
}

void RecordingListener::SetAcceleration(bool on) {
    const std::lock_guard lock(mMutex);
    mAccelerations.push_back(on);
    mChanged.notify_all();
}

void RecordingListener::OnEvent(std::function<void(const Event&)> hook) {
    const std::lock_guard lock(mMutex);
    mHook = std::move(hook);
}

// Skipped events of other types stay queued for later calls. With unread types A, B, A, Next(B)
// returns the B and leaves both As.
Event RecordingListener::Next(std::initializer_list<int> types) {
    std::unique_lock lock(mMutex);
    Events::iterator found;
    Wait(lock, [&] {
        found = std::find_first_of(mUnread.begin(), mUnread.end(), types.begin(), types.end(),
                                   [](const Event& event, int type) { return event.type == type; });
        return found != mUnread.end();
    });
    // The iterator set by the predicate is still valid, because the lock has been held since the
    // predicate last ran.
    Event event = std::move(*found);
    mUnread.erase(found);
    return event;
}

// The condition runs with mMutex held, so it must look only at its argument and not call the
// listener's locking methods.
void RecordingListener::WaitUntil(const std::function<bool(const Events&)>& condition) const {
    std::unique_lock lock(mMutex);
    Wait(lock, [&] { return condition(mEvents); });
}

// On success the lock is still held, which callers rely on. On timeout the message reads mEvents
// directly, since All() would lock the mutex a second time.
void RecordingListener::Wait(std::unique_lock<std::mutex>& lock,
                             const std::function<bool()>& condition) const {
    if (mChanged.wait_for(lock, kPatience, condition)) {
        return;
    }
    std::string message = "the awaited event did not come; without levels, the events were:";
    for (const Event& event : mEvents) {
        if (event.type != ENGINE_EVENT_RMS_CHANGE) {
            message += "\n" + std::to_string(event.type) + " (" + std::to_string(event.first) + ", " +
                       std::to_string(event.second) + ") " + event.text;
        }
    }
    throw std::runtime_error(message);
}

RecordingListener::Events RecordingListener::All() const {
    const std::lock_guard lock(mMutex);
    return mEvents;
}

RecordingListener::Events RecordingListener::All(int type) const {
    Events events = All();
    Erase(events, [type](const Event& event) { return event.type != type; });
    return events;
}

std::vector<int> RecordingListener::Types() const {
    std::vector<int> types;
    for (const Event& event : All()) {
        // Comparing with the last type kept, not the last event, lets a run of partial results
        // continue across level changes: partial, level, partial gives a single partial.
        const bool repeated =
            event.type == ENGINE_EVENT_PARTIAL_RESULT && !types.empty() && types.back() == event.type;
        if (event.type != ENGINE_EVENT_RMS_CHANGE && !repeated) {
            types.push_back(event.type);
        }
    }
    return types;
}

void RecordingListener::WaitForAccelerations(
    const std::function<bool(const std::vector<bool>&)>& condition) const {
    std::unique_lock lock(mMutex);
    Wait(lock, [&] { return condition(mAccelerations); });
}

std::vector<bool> RecordingListener::Accelerations() const {
    const std::lock_guard lock(mMutex);
    return mAccelerations;
}

// The acceleration hints and the hook stay as they are.
void RecordingListener::Clear() {
    const std::lock_guard lock(mMutex);
    mEvents.clear();
    mUnread.clear();
}

void RecordingListener::Clear(int type) {
    const auto hasType = [type](const Event& event) { return event.type == type; };
    const std::lock_guard lock(mMutex);
    Erase(mEvents, hasType);
    Erase(mUnread, hasType);
}

}  // namespace TestKit
