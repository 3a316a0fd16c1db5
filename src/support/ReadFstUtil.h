#pragma once

#include <fstream>
#include <string>

namespace AudioEngine::Speech::Utils {

// Reads the two-column text files of a graph set, for parsers that must not see the version trailer.
class ReadFstUtil {
public:
    // The text before the first trailer line. Empty if the file cannot be read, or if a line has
    // one field or more than two.
    static std::string ReadFstString(const std::string& path);

    // The whole content of an open file, less its last `dropBytes`.
    static std::string RegenerateStream(std::ifstream& stream, int dropBytes);
};

}  // namespace AudioEngine::Speech::Utils
