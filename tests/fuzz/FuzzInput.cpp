/*
 * Turns fuzz bytes into files for readers that take a path, and cuts one input into several. The
 * files live in a folder named after the process id, so parallel processes keep apart. Paths are
 * kept in static maps, whose references stay valid as names are added; the maps have no lock.
 */
#include "FuzzInput.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace MurmelFuzz {

const std::string& InputFolder() {
    static const std::string folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("murmel-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path.string() + "/";
    }();
    return folder;
}

const std::string& CopyFolder(const std::string& from, const std::string& name) {
    static std::map<std::string, std::string> copies;
    std::string& copy = copies[name];
    if (copy.empty()) {
        copy = InputFolder() + name;
        // Clears what an earlier process with the same id may have left, which would make the copy
        // fail.
        std::filesystem::remove_all(copy);
        std::filesystem::copy(from, copy, std::filesystem::copy_options::recursive);
    }
    return copy;
}

const std::string& WriteInput(std::string_view bytes, const std::string& name) {
    static std::map<std::string, std::string> paths;
    std::string& path = paths[name];
    if (path.empty()) {
        path = InputFolder() + name;
        // A name may contain folders, as in "res/condict/phones.txt".
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open; going on would test stale bytes.
    if (!file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

const std::string& WriteInput(const uint8_t* data, size_t size, const std::string& name) {
    return WriteInput(std::string_view(reinterpret_cast<const char*>(data), size), name);
}

std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t count) {
    constexpr std::string_view kSeparator = "\n--\n";
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    // The last part keeps any further separators: with count 2, "a\n--\nb\n--\nc" gives "a" and
    // "b\n--\nc".
    while (parts.size() + 1 < count) {
        const size_t end = rest.find(kSeparator);
        if (end == std::string_view::npos) {
            break;
        }
        parts.push_back(rest.substr(0, end));
        rest.remove_prefix(end + kSeparator.size());
    }
    parts.push_back(rest);
    parts.resize(count);
    return parts;
}

}  // namespace MurmelFuzz
