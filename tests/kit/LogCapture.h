#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace TestKit {

// Collects the log lines of all threads for as long as it lives. One at a time.
class LogCapture {
public:
    struct Line {
        int level;
        std::string tag;
        std::string text;
    };

    explicit LogCapture(int lowestLevel = 4);
    ~LogCapture();

    std::vector<Line> Lines() const;
    bool Contains(std::string_view text) const;
    // Waits up to a minute for `count` lines holding the text; false if fewer came.
    bool WaitFor(std::string_view text, size_t count = 1) const;

private:
    size_t CountLocked(std::string_view text) const;

    mutable std::mutex mMutex;
    mutable std::condition_variable mLineAdded;
    std::vector<Line> mLines;
    int mPreviousLevel;
};

}  // namespace TestKit
