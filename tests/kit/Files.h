#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Files for tests. Whatever fails here throws, which fails the test.
namespace TestKit {

std::string DataPath(const std::string& name);    // below tests/data/
std::string SamplePath(const std::string& name);  // below sample/
std::string BuildPath(const std::string& name);   // below the build folder

std::string ReadFile(const std::string& path);

// Makes the folders that lead to `path`, and replaces what is there.
void WriteFile(const std::string& path, std::string_view bytes);

// Every path below the folder, relative to it, with the bytes of each file ("(folder)" for a folder, and
// "(link to T)" for a symbolic link to T, which is not followed).
std::map<std::string, std::string> FolderTree(const std::string& folder);

// The samples of a 16-bit WAV file.
std::vector<int16_t> ReadWav(const std::string& path);

// A kernel attribute file: it states the size of a page and holds a few bytes, so that a read of the size it
// states comes up short, as from a model file cut while it is being read. Empty where /sys is not mounted.
std::string ShortReadingFile();

// A new, empty folder that is removed with all it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Without a final "/".
    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

    // Writes a file into the folder and returns its path.
    std::string Write(const std::string& name, std::string_view bytes) const;

private:
    std::string mPath;
};

}  // namespace TestKit
