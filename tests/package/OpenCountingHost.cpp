// A host that loads libmurmel.so at run time and creates and destroys an engine, and fails if any of
// that opened a file. It interposes the C library's ways of opening a file and counts each call made
// while the library loads or an engine is created; the library reads its resources only when asked to.
//
//     open-counting-host <libmurmel.so>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace AudioEngine::Speech::Asr {
class AsrEngine;
}

namespace {

using AudioEngine::Speech::Asr::AsrEngine;

std::atomic<bool> gCounting{false};
std::atomic<int> gOpens{0};

// Keeps the first paths for the report. Runs inside open(), so it only copies into static storage.
constexpr int kKeptPaths = 8;
char gPaths[kKeptPaths][256];

void Count(const char* how, const char* path) {
    if (!gCounting.load()) {
        return;
    }
    const int index = gOpens.fetch_add(1);
    if (index < kKeptPaths) {
        std::snprintf(gPaths[index], sizeof(gPaths[index]), "%s %s", how, path != nullptr ? path : "(null)");
    }
}

// The C library's own function. No static local: a sanitizer's helper thread may open files too, and
// must not meet an initialisation guard.
template <typename Function>
Function Next(std::atomic<void*>& cache, const char* name) {
    void* function = cache.load();
    if (function == nullptr) {
        function = dlsym(RTLD_NEXT, name);
        cache.store(function);
    }
    return reinterpret_cast<Function>(function);
}

// The mode argument exists only when a file may be created.
mode_t ModeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// What the executable exports comes before the C library in every lookup, the library's included.
#define MURMEL_INTERPOSED __attribute__((visibility("default")))

#define MURMEL_INTERPOSE_OPEN(name)                                           \
    extern "C" MURMEL_INTERPOSED int name(const char* path, int flags, ...) { \
        va_list arguments;                                                    \
        va_start(arguments, flags);                                           \
        const mode_t mode = ModeOf(flags, arguments);                         \
        va_end(arguments);                                                    \
        Count(#name, path);                                                   \
        static std::atomic<void*> cache;                                      \
        const auto next = Next<int (*)(const char*, int, ...)>(cache, #name); \
        return next(path, flags, mode);                                       \
    }

#define MURMEL_INTERPOSE_OPENAT(name)                                                        \
    extern "C" MURMEL_INTERPOSED int name(int directory, const char* path, int flags, ...) { \
        va_list arguments;                                                                   \
        va_start(arguments, flags);                                                          \
        const mode_t mode = ModeOf(flags, arguments);                                        \
        va_end(arguments);                                                                   \
        Count(#name, path);                                                                  \
        static std::atomic<void*> cache;                                                     \
        const auto next = Next<int (*)(int, const char*, int, ...)>(cache, #name);           \
        return next(directory, path, flags, mode);                                           \
    }

#define MURMEL_INTERPOSE_FOPEN(name)                                               \
    extern "C" MURMEL_INTERPOSED FILE* name(const char* path, const char* mode) {  \
        Count(#name, path);                                                        \
        static std::atomic<void*> cache;                                           \
        const auto next = Next<FILE* (*)(const char*, const char*)>(cache, #name); \
        return next(path, mode);                                                   \
    }

// The replacements keep the C library's names, reserved ones included, but not its reserved parameter names.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name, bugprone-reserved-identifier)
MURMEL_INTERPOSE_OPEN(open)
MURMEL_INTERPOSE_OPEN(open64)
MURMEL_INTERPOSE_OPENAT(openat)
MURMEL_INTERPOSE_OPENAT(openat64)
MURMEL_INTERPOSE_FOPEN(fopen)
MURMEL_INTERPOSE_FOPEN(fopen64)

extern "C" MURMEL_INTERPOSED int __open_2(const char* path, int flags) {
    Count("__open_2", path);
    static std::atomic<void*> cache;
    const auto next = Next<int (*)(const char*, int)>(cache, "__open_2");
    return next(path, flags);
}

extern "C" MURMEL_INTERPOSED int __open64_2(const char* path, int flags) {
    Count("__open64_2", path);
    static std::atomic<void*> cache;
    const auto next = Next<int (*)(const char*, int)>(cache, "__open64_2");
    return next(path, flags);
}

extern "C" MURMEL_INTERPOSED DIR* opendir(const char* path) {
    Count("opendir", path);
    static std::atomic<void*> cache;
    const auto next = Next<DIR* (*)(const char*)>(cache, "opendir");
    return next(path);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name, bugprone-reserved-identifier)

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <libmurmel.so>\n", argv[0]);
        return 2;
    }
    // The counting must see what another library opens, or it proves nothing.
    gCounting = true;
    { std::ifstream probe("/dev/null"); }
    gCounting = false;
    if (gOpens.exchange(0) == 0) {
        std::fprintf(stderr, "the counting missed a file that the C++ library opened\n");
        return 2;
    }

    gCounting = true;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        gCounting = false;
        std::fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return 2;
    }
    const auto create = reinterpret_cast<AsrEngine* (*)()>(dlsym(library, "CreateAsrEngine"));
    const auto destroy = reinterpret_cast<void (*)(AsrEngine*)>(dlsym(library, "DestroyAsrEngine"));
    AsrEngine* engine = create != nullptr ? create() : nullptr;
    gCounting = false;

    if (engine == nullptr || destroy == nullptr) {
        std::fprintf(stderr, "the library gave no engine\n");
        return 1;
    }
    destroy(engine);
    const int opens = gOpens.load();
    for (int i = 0; i < opens && i < kKeptPaths; ++i) {
        std::fprintf(stderr, "opened: %s\n", gPaths[i]);
    }
    std::printf("%d files opened while loading the library and creating an engine\n", opens);
    return opens == 0 ? 0 : 1;
}
