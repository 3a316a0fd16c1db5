// How this layer fails: it throws, and never aborts. The caller logs what(). Its few warnings go to
// standard error, as Kaldi's do.
#pragma once

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace kaldi {

class KaldiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws a KaldiError whose text is the arguments, streamed one after another.
template <typename... Pieces>
[[noreturn, gnu::cold, gnu::noinline]] void ThrowError(const Pieces&... pieces) {
    std::ostringstream text;
    (text << ... << pieces);
    throw KaldiError(text.str());
}

// Throws as ThrowError does unless the condition holds.
template <typename... Pieces>
void Require(bool condition, const Pieces&... pieces) {
    if (!condition) {
        ThrowError(pieces...);
    }
}

// Writes "WARNING (function()) " and the arguments to standard error, as one piece. Never throws.
template <typename... Pieces>
void Warn(const char* function, const Pieces&... pieces) noexcept {
    try {
        std::ostringstream text;
        text << "WARNING (" << function << "()) ";
        (text << ... << pieces);
        std::cerr << text.str() << std::flush;
    } catch (...) {
        // A warning that cannot be written is lost; the operation goes on.
    }
}

}  // namespace kaldi
