#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A stand-in for the device's logging service. It prints to standard error. All calls are thread-safe.
#pragma GCC visibility push(default)

// The service's one entry point. `format` is a printf format whose conversions may be marked
// "%{public}"; `dictionaryKey` identifies it to the device's tools and is not needed here.
extern "C" int KestrelPrintDict(int type, int level, unsigned int domain, const char* tag,
                                const uint32_t* dictionaryKey, const char* format, ...);

// Controls that only the stand-in has.
namespace Kestrel {

using Sink = std::function<void(int level, const std::string& tag, const std::string& text)>;

// Lines below `level` are dropped before they are formatted. It starts as 5 (warnings), or as the
// number in the environment variable KESTREL_LEVEL; 8 is silence. Returns the previous level.
int SetLevel(int level);

// Hands the lines to `sink`, one at a time, in place of standard error. An empty sink ends that.
void SetSink(Sink sink);

}  // namespace Kestrel

#pragma GCC visibility pop
