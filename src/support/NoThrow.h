#pragma once

#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace AudioEngine::Speech::Utils::NoThrow {

enum class Form { kShared, kUnique, kSharedArray };

// Logs the failure unless `count` is between 1 and 524,288,000.
bool IsValidArraySize(int count);

void LogBadAlloc(Form form);
void LogLengthError(Form form);

template <typename Make>
auto Try(Form form, Make make) -> decltype(make()) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        LogBadAlloc(form);
    } catch (const std::length_error&) {
        LogLengthError(form);
    }
    return nullptr;
}

}  // namespace AudioEngine::Speech::Utils::NoThrow

// Each of these logs and returns an empty pointer when memory is short. Any other exception of a
// constructor reaches the caller.

template <typename T, typename... Args>
std::shared_ptr<T> MakeSharedNoThrow(Args&&... args) {
    namespace NoThrow = AudioEngine::Speech::Utils::NoThrow;
    return NoThrow::Try(NoThrow::Form::kShared,
                        [&] { return std::make_shared<T>(std::forward<Args>(args)...); });
}

template <typename T, typename... Args>
std::unique_ptr<T> MakeUniqueNoThrow(Args&&... args) {
    namespace NoThrow = AudioEngine::Speech::Utils::NoThrow;
    return NoThrow::Try(NoThrow::Form::kUnique,
                        [&] { return std::make_unique<T>(std::forward<Args>(args)...); });
}

// Points at the first of `count` elements. Elements of a built-in type are not initialised.
template <typename T>
std::shared_ptr<T> MakeSharedArrayNoThrow(int count) {
    namespace NoThrow = AudioEngine::Speech::Utils::NoThrow;
    if (!NoThrow::IsValidArraySize(count)) {
        return nullptr;
    }
    return NoThrow::Try(NoThrow::Form::kSharedArray,
                        [count] { return std::shared_ptr<T>(new T[count], std::default_delete<T[]>()); });
}
