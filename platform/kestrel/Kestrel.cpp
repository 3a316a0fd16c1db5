#include "Kestrel.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace Kestrel {
namespace {

constexpr int kWarningLevel = 5;
constexpr std::string_view kLevelLetters = "DDDDIWEF";
constexpr size_t kMaxLineBytes = 4096;

struct Service {
    Service() {
        const char* setting = std::getenv("KESTREL_LEVEL");
        level = setting != nullptr ? std::atoi(setting) : kWarningLevel;
    }

    std::atomic<int> level;
    std::mutex outputMutex;
    Sink sink;
};

// Never destroyed: other libraries still log while the process exits.
Service& TheService() {
    static auto* service = new Service;
    return *service;
}

std::string WithoutPrivacyMarks(std::string_view format) {
    constexpr std::string_view kMark = "{public}";
    std::string plain;
    while (!format.empty()) {
        const bool startsConversion = format.front() == '%';
        plain += format.front();
        format.remove_prefix(1);
        if (startsConversion && format.substr(0, kMark.size()) == kMark) {
            format.remove_prefix(kMark.size());
        }
    }
    return plain;
}

int Print(int level, const char* tag, const char* format, va_list arguments) noexcept try {
    char text[kMaxLineBytes];
    const int length = std::vsnprintf(text, sizeof(text), WithoutPrivacyMarks(format).c_str(), arguments);
    if (length < 0) {
        return -1;
    }
    Service& service = TheService();
    std::lock_guard lock(service.outputMutex);
    if (service.sink) {
        service.sink(level, tag, text);
    } else {
        const char letter = kLevelLetters[std::clamp<int>(level, 0, kLevelLetters.size() - 1)];
        std::fprintf(stderr, "%c %s: %s\n", letter, tag, text);
    }
    return length;
} catch (const std::exception&) {
    return -1;
}

}  // namespace

int SetLevel(int level) {
    return TheService().level.exchange(level);
}

void SetSink(Sink sink) {
    std::lock_guard lock(TheService().outputMutex);
    TheService().sink = std::move(sink);
}

}  // namespace Kestrel

int KestrelPrintDict(int /*type*/, int level, unsigned int /*domain*/, const char* tag,
                     const uint32_t* /*dictionaryKey*/, const char* format, ...) {
    if (level < Kestrel::TheService().level.load(std::memory_order_relaxed)) {
        return 0;
    }
    va_list arguments;
    va_start(arguments, format);
    const int length = Kestrel::Print(level, tag, format, arguments);
    va_end(arguments);
    return length;
}
