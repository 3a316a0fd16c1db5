/*
 * Records what a decoder reports, so that a test can wait for it and compare it later.
 * Notifications are appended under mMutex and announced through mChanged, on which Next and
 * WaitForCount block. Events are not removed once recorded, so waiting for one does not hide it
 * from All or Types. ScriptedPostProcessor keeps the info it is called with and answers with
 * whatever the test has scripted.
 */
#include "DecoderKit.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

namespace AudioEngine::Speech::Asr {
namespace {
// An upper bound for a wait that would otherwise hang. Waits return as soon as their event is
// there, so passing tests do not spend this time.
constexpr std::chrono::minutes kPatience{2};
}  // namespace

void DecoderEvents::Notify(int type, int first, int /*second*/, std::string text) {
    {
        std::lock_guard lock(mMutex);
        mEvents.push_back({type, first, std::move(text)});
    }
    // All waiters are woken because they may wait for different types on the same condition;
    // waking a single one could pick the wrong one.
    mChanged.notify_all();
}

void DecoderEvents::SetAcceleration(bool on) {
    std::lock_guard lock(mMutex);
    mAccelerations.push_back(on);
}

// Hands out the oldest event of the type not handed out before, so two calls for the same type
// return two different events. mTaken holds indices into mEvents, which stay valid because events
// are only appended.
DecoderEvent DecoderEvents::Next(int type) {
    std::unique_lock lock(mMutex);
    size_t found = 0;
    const auto arrived = [&] {
        for (size_t i = 0; i < mEvents.size(); ++i) {
            if (mEvents[i].type == type && std::find(mTaken.begin(), mTaken.end(), i) == mTaken.end()) {
                found = i;
                return true;
            }
        }
        return false;
    };
    if (!mChanged.wait_for(lock, kPatience, arrived)) {
        // Marks the test as failed but does not end it; the caller goes on with a default event.
        ADD_FAILURE() << "no notification of type " << type;
        return {};
    }
    mTaken.push_back(found);
    return mEvents[found];
}

// Events already handed out by Next count here too.
void DecoderEvents::WaitForCount(int type, size_t count) {
    std::unique_lock lock(mMutex);
    const auto reached = [&] {
        return static_cast<size_t>(std::count_if(mEvents.begin(), mEvents.end(), [&](const DecoderEvent& e) {
                   return e.type == type;
               })) >= count;
    };
    if (!mChanged.wait_for(lock, kPatience, reached)) {
        ADD_FAILURE() << "fewer than " << count << " notifications of type " << type;
    }
}

std::vector<DecoderEvent> DecoderEvents::All() const {
    std::lock_guard lock(mMutex);
    return mEvents;
}

std::vector<DecoderEvent> DecoderEvents::All(int type) const {
    std::vector<DecoderEvent> events = All();
    // Works on the copy made by All, so the lock is no longer needed.
    events.erase(
        std::remove_if(events.begin(), events.end(), [&](const DecoderEvent& e) { return e.type != type; }),
        events.end());
    return events;
}

std::vector<int> DecoderEvents::Types() const {
    std::vector<int> types;
    for (const DecoderEvent& event : All()) {
        // These two types are left out, so exact comparisons of the sequence do not depend on
        // them.
        if (event.type != ASR_EVENT_RMS_CHANGE && event.type != ASR_EVENT_SPEECH_START) {
            types.push_back(event.type);
        }
    }
    return types;
}

std::vector<bool> DecoderEvents::Accelerations() const {
    std::lock_guard lock(mMutex);
    return mAccelerations;
}

bool ScriptedPostProcessor::InitProcessor(std::shared_ptr<KaldiDecoderResource> resourceIn,
                                          std::shared_ptr<LocalAsrEngineParams> params) {
    resource = std::move(resourceIn);
    mEngineParams = std::move(params);
    return initResult;
}

void ScriptedPostProcessor::PostProcess(const PostProcessInfo& info, std::string& result) {
    infos.push_back(info);
    // The pointer belongs to the caller and may not outlive the call, so the stored copy drops it.
    // The script below still gets the original info.
    infos.back().reportPcm = nullptr;
    result = onChunk ? onChunk(info) : "";
}

}  // namespace AudioEngine::Speech::Asr
