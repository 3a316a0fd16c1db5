#pragma once

#include <array>
#include <cstdint>

#include "support/LogFormat.h"

// Logging through the device's service, from any thread:
//
//     constexpr char kLogTag[] = "FileUtil";      // once in each source file
//     LOGE("open %{public}s failed", path.c_str());
//
// The macros add the tag, the function and the line. A format whose conversions are not marked
// public, or do not fit the arguments, does not compile. Use them in ordinary functions of source
// files: GCC cannot put the format of an inline function or a template into the format section.
#define LOGI(...) MURMEL_LOG(4, __func__, __VA_ARGS__)
#define LOGW(...) MURMEL_LOG(5, __func__, __VA_ARGS__)
#define LOGE(...) MURMEL_LOG(6, __func__, __VA_ARGS__)
#define LOGF(...) MURMEL_LOG(7, __func__, __VA_ARGS__)

// On behalf of another function, such as a template, or the function that a lambda is written in
// (inside a lambda __func__ names its call operator): name it before the lambda,
// `const char* const function = __func__;`, and pass it.
#define LOGI_FROM(function, ...) MURMEL_LOG(4, function, __VA_ARGS__)
#define LOGW_FROM(function, ...) MURMEL_LOG(5, function, __VA_ARGS__)
#define LOGE_FROM(function, ...) MURMEL_LOG(6, function, __VA_ARGS__)

#define MURMEL_LOG(level, function, format, ...)                                                            \
    do {                                                                                                    \
        namespace Log = ::AudioEngine::Speech::Utils::Log;                                                  \
        static_assert(decltype(Log::TypesOf(__VA_ARGS__))::Fit(format), "log format and arguments differ"); \
        [[gnu::section("_kestrel_")]] static const char kLogFormat[] = "%{public}s<%{public}d>: " format;   \
        KestrelPrintDict(Log::kType, level, Log::kDomain, kLogTag, Log::DictionaryKey(kLogFormat).data(),   \
                         kLogFormat, static_cast<const char*>(function), __LINE__, ##__VA_ARGS__);          \
    } while (false)

extern "C" __attribute__((visibility("default"))) int KestrelPrintDict(int type, int level,
                                                                       unsigned int domain, const char* tag,
                                                                       const uint32_t* dictionaryKey,
                                                                       const char* format, ...);

namespace AudioEngine::Speech::Utils::Log {

constexpr int kType = 3;
constexpr unsigned int kDomain = 0xD002561;

// How the device's tools find a format again: the first four bytes of this library's build
// identifier, and the format's offset in the section "_kestrel_".
std::array<uint32_t, 2> DictionaryKey(const char* format);

}  // namespace AudioEngine::Speech::Utils::Log
