#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace AudioEngine::Speech::Utils {

// The results of IsDir().
enum PathKind { PATH_FILE = 0, PATH_DIR = 1, PATH_OTHER = 2 };

struct TextLines {
    std::vector<std::string> lines;  // without their line feeds
    bool hasMore = false;            // the file goes on after them
};

// Files and folders. Stateless. Failures are logged, and a null path is one.
class FileUtil {
public:
    static bool FileExist(const char* path);
    static bool FileExist(const std::string& path) { return FileExist(path.c_str()); }
    static bool FileExistNotEmpty(const char* path) { return GetFileSize(path) > 0; }

    // 0 on failure.
    static uint64_t GetFileSize(const char* path);

    // Follows links. A missing path is PATH_OTHER.
    static PathKind IsDir(const char* path);
    // What the name itself is, without following a link or logging: a link, or a missing path, is
    // PATH_OTHER. Final "/"s are dropped, since they would follow a link to a folder.
    static PathKind KindOfName(std::string path);

    // The canonical path, with a final "/" for a folder. Empty if the path does not exist.
    static std::string GetRealPath(const std::string& path);

    // Cuts the path before its last "/".
    static void GetCurrentDir(std::string& path);

    // Both "/a/b" and "/a/b/" give "/a". A path without "/" stays as it is.
    static std::string GetParentDirName(std::string path);

    // Makes the one folder, with mode 0770, unless the path exists.
    static bool CheckAndCreateDir(const std::string& dir);

    // Removes a file, or a folder with what it holds: down to 500 levels, and at most 10,001
    // entries of a folder. Links inside it are removed, not followed.
    static bool DeleteDir(const char* path, unsigned depth = 0);

    // Empties an existing folder.
    static void ClearDir(const std::string& dir);

    // A binary stream, which has failed unless `path` is a regular file: opening a pipe could hang.
    static std::ifstream OpenForReading(const std::string& path);

    // Reads all of a regular file. Does not log.
    static bool ReadFile(const std::string& path, std::string& bytes);

    // The first `maxLines` lines of a regular file; nothing if it cannot be read. Does not log.
    static std::optional<TextLines> ReadLines(const std::string& path, size_t maxLines);

    // Creates or overwrites a file. Returns false, without a log, unless every byte was written.
    static bool WriteFile(const std::string& path, std::string_view bytes);

    // The same, but readers see either the old file or the whole new one, also after a power cut,
    // and a failure leaves the old one.
    static bool ReplaceFile(const std::string& path, std::string_view bytes);

    // Makes a file of its own under `path`, never through a link: whatever stands there, a link too, is
    // removed first, but a folder. Returns false, without a log, unless every byte was written; a failed
    // write may leave part of the file.
    static bool WriteNewFile(const std::string& path, std::string_view bytes);

    // Makes a file's data, or a folder's entries, last through a power cut. `flags` are added to the
    // read-only open, such as O_DIRECTORY or O_NOFOLLOW. Does not log.
    static bool SyncPath(const std::string& path, int flags = 0);

    // Returns false on any I/O error. Copying a file onto itself leaves it alone.
    static bool CopyFile(const char* source, const char* destination);

    // Copies a regular file, and syncs the copy, to a name that nothing has yet: makes nothing through a
    // link. A failure removes what it made.
    static bool CopyToNewFile(const std::string& source, const std::string& destination);

    // Writes `count` zero bytes.
    static void WriteFill(FILE* file, unsigned count);

    // Maps a whole file of at most 100 MiB; null on failure. The caller owes one UnMap().
    static void* OpenReadonlyMmap(const char* path, int flags, unsigned long& size);
    // Logs a null address, which maps nothing.
    static void UnMap(const void* address, size_t size);

private:
    static bool CheckDir(const char* path, unsigned& depth);
};

}  // namespace AudioEngine::Speech::Utils
