/*
 * Routes the library's log lines into a list through a sink that is installed for the object's
 * lifetime, and lets tests search that list or block until a line arrives. One mutex guards the
 * list, since lines may come from several threads.
 */
#include "kit/LogCapture.h"

#include <algorithm>
#include <chrono>

#include "kestrel/Kestrel.h"

namespace TestKit {

LogCapture::LogCapture(int lowestLevel) {
    Kestrel::SetSink([this](int level, const std::string& tag, const std::string& text) {
        {
            std::lock_guard lock(mMutex);
            mLines.push_back({level, tag, text});
        }
        // Notifying after the lock is released lets a woken waiter take the mutex at once.
        mLineAdded.notify_all();
    });
    mPreviousLevel = Kestrel::SetLevel(lowestLevel);
}

LogCapture::~LogCapture() {
    Kestrel::SetLevel(mPreviousLevel);
    Kestrel::SetSink(nullptr);
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard lock(mMutex);
    return mLines;
}

bool LogCapture::Contains(std::string_view text) const {
    std::lock_guard lock(mMutex);
    return CountLocked(text) != 0;
}

bool LogCapture::WaitFor(std::string_view text, size_t count) const {
    std::unique_lock lock(mMutex);
    return mLineAdded.wait_for(lock, std::chrono::minutes(1), [&] { return CountLocked(text) >= count; });
}

// The caller holds mMutex; locking it again here would deadlock, as std::mutex is not recursive.
size_t LogCapture::CountLocked(std::string_view text) const {
    return std::count_if(mLines.begin(), mLines.end(),
                         [text](const Line& line) { return line.text.find(text) != std::string::npos; });
}

}  // namespace TestKit
