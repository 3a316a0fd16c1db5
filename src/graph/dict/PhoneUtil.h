#pragma once

#include <string>
#include <vector>

namespace AudioEngine::Speech::Asr {

// Text utilities for wake phrases and phone lists. Stateless.
class PhoneUtil {
public:
    // Keeps only the Chinese characters of a UTF-8 text.
    static void TrimNonChn(std::string& text);

    // Reads lines of "name id" into a table indexed by phone id; ids without a line get an empty name.
    // Leaves the table unchanged when the file is missing, too long, or has an id outside 0 to 32767.
    static void ReadId2Phone(const std::string& path, std::vector<std::string>& id2Phone);
};

}  // namespace AudioEngine::Speech::Asr
