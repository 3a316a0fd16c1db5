#pragma once

#include <cstdarg>

namespace AudioEngine::Speech::Utils::Bounds {

// A copy of a variable argument list that functions can share by reference on every platform.
class Arguments {
public:
    explicit Arguments(va_list list) { va_copy(mList, list); }
    ~Arguments() { va_end(mList); }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    template <typename T>
    T Next() {
        return va_arg(mList, T);
    }

private:
    va_list mList;
};

}  // namespace AudioEngine::Speech::Utils::Bounds

// The body of a variadic function: hands the arguments behind `format` to its va_list twin.
#define RETURN_WITH_ARGUMENT_LIST(twin, ...)    \
    va_list list;                               \
    va_start(list, format);                     \
    const int result = twin(__VA_ARGS__, list); \
    va_end(list);                               \
    return result
