/*
 * Finds, reads and writes the files that tests use, and gives them temporary folders that delete
 * themselves. ReadWav and FolderTree read through ReadFile, and TempDir::Write goes through
 * WriteFile, so a failed read or write reaches the test as an exception. FolderTree turns a folder
 * into a map that can be compared or restored.
 */
#include "kit/Files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TestKit {

namespace fs = std::filesystem;

std::string DataPath(const std::string& name) {
    return MURMEL_SOURCE_DIR "/tests/data/" + name;
}

std::string SamplePath(const std::string& name) {
    return MURMEL_SOURCE_DIR "/sample/" + name;
}

std::string BuildPath(const std::string& name) {
    return MURMEL_BUILD_DIR "/" + name;
}

std::string ShortReadingFile() {
    const std::string path = "/sys/devices/system/cpu/online";
    struct stat status {};
    // A sysfs file reports a size larger than what can be read from it, hence a short read. The
    // result is empty where the file is absent or reports no size.
    return stat(path.c_str(), &status) == 0 && status.st_size > 0 ? path : "";
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(path);  // It may be a link to a file that other tests read.
    std::ofstream file(path, std::ios::binary);
    // The flush brings out errors such as a full disk here; the destructor would swallow them.
    if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<int16_t> ReadWav(const std::string& path) {
    constexpr size_t kRiffHeaderBytes = 12;
    constexpr size_t kChunkHeaderBytes = 8;
    const std::string bytes = ReadFile(path);
    for (size_t chunk = kRiffHeaderBytes; chunk + kChunkHeaderBytes <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[chunk + 4], sizeof(size));
        const size_t body = chunk + kChunkHeaderBytes;
        if (bytes.compare(chunk, 4, "data") == 0) {
            // The size in the header is cut to the bytes that are there, so a truncated file gives
            // the samples it has. An odd last byte is dropped.
            std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - body) / sizeof(int16_t));
            std::memcpy(samples.data(), &bytes[body], samples.size() * sizeof(int16_t));
            return samples;
        }
        // RIFF chunks start at even offsets, with a pad byte after an odd size: a 5-byte chunk at
        // 12 has its body at 20, and the next chunk is at 26.
        chunk = body + size + size % 2;
    }
    throw std::runtime_error("no audio in " + path);
}

std::map<std::string, std::string> FolderTree(const std::string& folder) {
    std::map<std::string, std::string> tree;
    // The iterator does not descend into links to folders, so such a link is a single entry.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The folder of the entry, not the entry, is made relative: that would follow a link.
        const std::string name = (fs::relative(entry.path().parent_path(), folder) / entry.path().filename())
                                     .lexically_normal()
                                     .string();
        // The link test comes first, because is_regular_file follows links and would store the
        // target's bytes instead.
        tree[name] = entry.is_symlink()        ? "(link to " + fs::read_symlink(entry.path()).string() + ")"
                     : entry.is_regular_file() ? ReadFile(entry.path().string())
                                               : std::string("(folder)");
    }
    return tree;
}

TempDir::TempDir() : mPath(fs::temp_directory_path() / "murmel-test-XXXXXX") {
    // mkdtemp replaces the six X's in place, so mPath then holds the real name.
    if (mkdtemp(mPath.data()) == nullptr) {
        throw std::runtime_error("cannot make " + mPath);
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, which in a destructor
    // would end the program.
    fs::remove_all(mPath, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
    WriteFile(*this / name, bytes);
    return *this / name;
}

}  // namespace TestKit
