#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

// The compile-time check behind the logging macros. The compiler's own printf check cannot be
// used, because it does not know "%{public}".
namespace AudioEngine::Speech::Utils::Log {

// An argument as it arrives through "...".
enum class Argument { kInt, kLong, kDouble, kText, kPointer, kUnprintable };

template <typename T>
constexpr Argument ArgumentOf() {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return sizeof(T) <= sizeof(int) ? Argument::kInt : Argument::kLong;
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        return Argument::kDouble;
    } else if constexpr (std::is_same_v<T, char*> || std::is_same_v<T, const char*>) {
        return Argument::kText;
    } else {
        return std::is_pointer_v<T> ? Argument::kPointer : Argument::kUnprintable;
    }
}

// Drops the text up to the next conversion's '%'. Returns false if there is none.
constexpr bool SkipToConversion(std::string_view& format) {
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
        } else if (format[i] == '%') {
            format.remove_prefix(i + 1);
            return true;
        }
    }
    return false;
}

constexpr bool IsOneOf(char c, std::string_view set) {
    for (const char member : set) {
        if (member == c) {
            return true;
        }
    }
    return false;
}

// Drops the next conversion. Returns whether it is marked public and prints `argument`.
constexpr bool TakeConversion(std::string_view& format, Argument argument) {
    constexpr std::string_view kMark = "{public}";
    if (!SkipToConversion(format) || format.substr(0, kMark.size()) != kMark) {
        return false;
    }
    format.remove_prefix(kMark.size());
    bool wide = false;
    while (!format.empty() && IsOneOf(format.front(), "-+ #.0123456789hlzjt")) {
        wide = wide || IsOneOf(format.front(), "lzjt");
        format.remove_prefix(1);
    }
    const char letter = format.empty() ? ' ' : format.front();
    if (IsOneOf(letter, "cdiuoxX")) {
        return argument == (wide ? Argument::kLong : Argument::kInt);
    }
    return (IsOneOf(letter, "efg") && argument == Argument::kDouble) ||
           (letter == 's' && argument == Argument::kText) ||
           (letter == 'p' && argument == Argument::kPointer);
}

template <typename... Types>
struct ArgumentTypes {
    static constexpr bool Fit(std::string_view format) {
        return (TakeConversion(format, ArgumentOf<Types>()) && ...) && !SkipToConversion(format);
    }
};

// Only for decltype.
template <typename... Types>
ArgumentTypes<std::decay_t<Types>...> TypesOf(Types&&...);

}  // namespace AudioEngine::Speech::Utils::Log
