// How this layer fails: it throws, and never logs or aborts. The caller logs what().
#pragma once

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

}  // namespace kaldi
