// The undefined-behaviour sanitizer's defaults for every program of a sanitizer build; see Compiler.cmake.
// UBSAN_OPTIONS in the environment overrides them one by one.
extern "C" __attribute__((visibility("default"))) const char*
__ubsan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return MURMEL_UBSAN_OPTIONS;
}
