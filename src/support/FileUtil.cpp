/*
 * Wraps POSIX file calls into functions that report failure by their result. Writers share one
 * path: a file is opened with one of two flag sets, WriteAll() pushes out the bytes, and Close()
 * is checked because an error may first show there. Deletion is a recursion from DeleteDir()
 * through DeleteEntries() and DeleteEntry() back to DeleteDir(), with the depth passed along. The
 * one shared state is the atomic counter that keeps the draft names of ReplaceFile() apart.
 */
#include "support/FileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "support/FileDescriptor.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "FileUtil";
constexpr mode_t kDirMode = 0770;
constexpr mode_t kFileMode = 0666;
constexpr unsigned kMaxDeleteDepth = 500;
constexpr unsigned kMaxDeleteEntries = 10000;
// The limit itself is allowed: a file of 104,857,600 bytes is mapped, one byte more is refused.
constexpr off_t kMaxMappedBytes = 100 * 1024 * 1024;
constexpr size_t kCopyBlockBytes = 16 * 1024;

// Without O_NONBLOCK, opening a pipe waits for its other end. It does not affect regular files.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
// O_TRUNC empties an existing file at the open, so a write that fails later has already lost the
// old content. ReplaceFile() exists for callers who can't accept that.
constexpr int kWriteFlags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_CREAT | O_TRUNC;
// A file of our own: made here, not found, and not reached through a link.
constexpr int kNewFileFlags = O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW;

// One write() may take fewer bytes than it was given: if it takes 4 of 10, the next round offers
// the other 6. A call interrupted by a signal is repeated.
bool WriteAll(const FileDescriptor& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(write(file.Get(), bytes.data(), bytes.size()));
        // Zero counts as a failure too, since a loop without progress might never end.
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    // Matters for empty input, which skips the loop: a failed open would otherwise pass as a
    // success.
    return file.IsOpen();
}

// Device and inode together identify a file, so this sees through links and different spellings of
// a path. False if either path is missing, as for a destination yet to be made.
bool IsSameFile(const char* first, const char* second) {
    struct stat a {};
    struct stat b {};
    return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads `from` to its end into `to`: 0 when every byte was copied, below 0 when a read failed, above 0
// when a write did.
ssize_t CopyBytes(const FileDescriptor& from, const FileDescriptor& to) {
    char block[kCopyBlockBytes];
    ssize_t count = 0;
    do {
        count = TEMP_FAILURE_RETRY(read(from.Get(), block, sizeof(block)));
    } while (count > 0 && WriteAll(to, std::string_view(block, count)));
    // When a write fails, count still holds the positive size of the block just read, which is how
    // the caller tells it from a read error (-1) and the end of the file (0).
    return count;
}

// Whatever stands under the name, a link too, is removed, but a folder: a new file is never reached
// through a link.
int OpenNewFile(const std::string& path) {
    const int descriptor = open(path.c_str(), kNewFileFlags, kFileMode);
    // O_EXCL makes the open fail with EEXIST for any existing name, even a dangling link. unlink()
    // refuses a folder, so then the failed descriptor is returned. The second open is exclusive
    // again and fails if the name has been taken in the meantime.
    if (descriptor < 0 && errno == EEXIST && unlink(path.c_str()) == 0) {
        return open(path.c_str(), kNewFileFlags, kFileMode);
    }
    return descriptor;
}

// Sockets, pipes and devices are left where they are.
bool DeleteEntry(const std::string& path, unsigned depth) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        // An entry that has vanished since it was listed counts as deleted.
        return errno == ENOENT;
    }
    if (S_ISDIR(status.st_mode)) {
        return FileUtil::DeleteDir(path.c_str(), depth);
    }
    // A socket, pipe or device gives true without being removed, so the loop goes on to the other
    // entries. The folder is then not empty, and the rmdir() in DeleteDir() fails.
    return (!S_ISLNK(status.st_mode) && !S_ISREG(status.st_mode)) || std::remove(path.c_str()) == 0;
}

bool DeleteEntries(const char* path, unsigned depth) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path), closedir);
    if (!dir) {
        return false;
    }
    unsigned count = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (!DeleteEntry(path + ("/" + name), depth)) {
            return false;
        }
        // Counted after the deletion, so entry 10,001 is still removed before the loop stops. The
        // result is true even so; if more entries remain, rmdir() reports the failure.
        if (++count > kMaxDeleteEntries) {
            LOGW("files num is more than maximum: %{public}u, stop to delete dir", kMaxDeleteEntries);
            break;
        }
    }
    return true;
}

}  // namespace

bool FileUtil::FileExist(const char* path) {
    if (path == nullptr) {
        LOGE("file is nullptr");
        return false;
    }
    struct stat status {};
    return stat(path, &status) == 0;
}

uint64_t FileUtil::GetFileSize(const char* path) {
    if (path == nullptr) {
        LOGE("file is nullptr");
        return 0;
    }
    struct stat status {};
    // The 0 returned here looks like the size of an empty file, which suits FileExistNotEmpty(),
    // but a caller who must tell the two apart needs FileExist().
    if (stat(path, &status) != 0) {
        LOGE("get file status failed");
        return 0;
    }
    return status.st_size;
}

PathKind FileUtil::KindOfName(std::string path) {
    // Turns "/a/b//" into "/a/b" but keeps a lone "/", which names the root.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return PATH_OTHER;
    }
    return S_ISDIR(status.st_mode) ? PATH_DIR : S_ISREG(status.st_mode) ? PATH_FILE : PATH_OTHER;
}

PathKind FileUtil::IsDir(const char* path) {
    if (path == nullptr) {
        LOGE("path is nullptr");
        return PATH_OTHER;
    }
    struct stat status {};
    if (stat(path, &status) != 0) {
        LOGW("get file status failed");
        return PATH_OTHER;
    }
    if (S_ISDIR(status.st_mode)) {
        return PATH_DIR;
    }
    return S_ISREG(status.st_mode) ? PATH_FILE : PATH_OTHER;
}

std::string FileUtil::GetRealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        // Saved first, because logging may itself change errno.
        const int error = errno;
        LOGE("real path error: %{public}d", error);
        return "";
    }
    return std::string(resolved) + (IsDir(resolved) == PATH_DIR ? "/" : "");
}

void FileUtil::GetCurrentDir(std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        LOGW("get current dir fail");
        return;
    }
    // The "/" goes too: "/a/b" becomes "/a", "/a/b/" becomes "/a/b", and "/a" becomes empty.
    path.resize(slash);
}

std::string FileUtil::GetParentDirName(std::string path) {
    if (path.find('/') == std::string::npos) {
        return path;
    }
    if (path.back() == '/') {
        path.pop_back();
    }
    GetCurrentDir(path);
    return path;
}

bool FileUtil::CheckAndCreateDir(const std::string& dir) {
    // mkdir() also fails if the path exists, and then FileExist() turns that into success, even
    // when the path is a regular file. A missing parent folder fails both.
    return mkdir(dir.c_str(), kDirMode) == 0 || FileExist(dir);
}

bool FileUtil::CheckDir(const char* path, unsigned& depth) {
    if (path == nullptr) {
        LOGE("path is nullptr");
        return false;
    }
    // Raises the caller's own copy, which DeleteDir() then hands down. The top folder starts at 0
    // and counts as level 1, so level 500 is still handled and 501 is refused.
    if (++depth > kMaxDeleteDepth) {
        LOGE("number of recursions is more than maximum");
        return false;
    }
    if (IsDir(path) == PATH_OTHER) {
        LOGI("file status is error");
        return false;
    }
    return true;
}

bool FileUtil::DeleteDir(const char* path, unsigned depth) {
    if (!CheckDir(path, depth)) {
        return false;
    }
    if (IsDir(path) == PATH_FILE) {
        return std::remove(path) == 0;
    }
    // rmdir() accepts an empty folder alone, so the entries must go first, and a failure among
    // them leaves the folder standing.
    return DeleteEntries(path, depth) && rmdir(path) == 0;
}

void FileUtil::ClearDir(const std::string& dir) {
    // The folder itself is removed and made again, so it comes back with kDirMode, less the umask,
    // whatever mode it had. A missing folder is a failure here and is not created.
    if (!DeleteDir(dir.c_str())) {
        LOGE("delete dir files failed");
    } else if (!CheckAndCreateDir(dir)) {
        LOGE("make dir failed");
    }
}

std::ifstream FileUtil::OpenForReading(const std::string& path) {
    std::ifstream file;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        file.open(path, std::ios::binary);
    } else {
        file.setstate(std::ios::failbit);
    }
    return file;
}

bool FileUtil::ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream file = OpenForReading(path);
    // On a stream that failed to open, tellg() gives -1, so the test below covers both a bad open
    // and a failed seek.
    const std::streamoff size = file.seekg(0, std::ios::end).tellg();
    if (size < 0) {
        return false;
    }
    try {
        bytes.resize(size);
    } catch (const std::exception&) {
        return false;
    }
    // On a short read `bytes` has already been resized, so its content is not to be used after
    // false.
    return static_cast<bool>(file.seekg(0).read(bytes.data(), size));
}

std::optional<TextLines> FileUtil::ReadLines(const std::string& path, size_t maxLines) {
    std::ifstream file = OpenForReading(path);
    if (!file) {
        return std::nullopt;
    }
    TextLines text;
    // The count is tested before getline(), so no line is taken from the file and then lost.
    for (std::string line; text.lines.size() < maxLines && std::getline(file, line);) {
        text.lines.push_back(line);
    }
    // For "a", "b" on two lines, a limit of 1 leaves "b" to peek at, so hasMore is true; a limit
    // of 2 reaches the end and gives false.
    text.hasMore = file.peek() != std::ifstream::traits_type::eof();
    return file.bad() ? std::nullopt : std::optional(std::move(text));
}

bool FileUtil::WriteFile(const std::string& path, std::string_view bytes) {
    FileDescriptor file(open(path.c_str(), kWriteFlags, kFileMode));
    return WriteAll(file, bytes) && file.Close();
}

bool FileUtil::WriteNewFile(const std::string& path, std::string_view bytes) {
    FileDescriptor file(OpenNewFile(path));
    return WriteAll(file, bytes) && file.Close();
}

bool FileUtil::ReplaceFile(const std::string& path, std::string_view bytes) {
    static std::atomic<unsigned> serial{0};
    // The draft lies in the target's folder because rename() is atomic only within one file
    // system. Process id and counter keep parallel writers apart: "/a/x" may get "/a/x.123-0.tmp".
    const std::string draft = path + "." + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp";
    FileDescriptor file(OpenNewFile(draft));
    // The data must be on disk before the rename; otherwise a power cut could leave the new name
    // on a file without its content.
    if (WriteAll(file, bytes) && fsync(file.Get()) == 0 && file.Close() &&
        std::rename(draft.c_str(), path.c_str()) == 0) {
        return true;
    }
    std::remove(draft.c_str());
    return false;
}

bool FileUtil::SyncPath(const std::string& path, int flags) {
    const FileDescriptor file(open(path.c_str(), kReadFlags | flags));
    return file.IsOpen() && fsync(file.Get()) == 0;
}

bool FileUtil::CopyFile(const char* source, const char* destination) {
    if (source == nullptr || destination == nullptr) {
        LOGE("src or dest is nullptr");
        return false;
    }
    const FileDescriptor from(open(source, kReadFlags));
    if (!from.IsOpen() || IsDir(source) != PATH_FILE) {
        LOGE("open src file fail");
        return false;
    }
    // Has to come before the destination is opened, since O_TRUNC would empty the source.
    if (IsSameFile(source, destination)) {
        return true;
    }
    FileDescriptor to(open(destination, kWriteFlags, kFileMode));
    if (!to.IsOpen()) {
        LOGE("open dest file fail");
        return false;
    }
    const ssize_t count = CopyBytes(from, to);
    if (count < 0) {
        LOGE("read file error");
        return false;
    }
    if (count > 0 || !to.Close()) {
        LOGE("write file error");
        return false;
    }
    return true;
}

bool FileUtil::CopyToNewFile(const std::string& source, const std::string& destination) {
    const FileDescriptor from(open(source.c_str(), kReadFlags));
    struct stat status {};
    // Checks the open descriptor, not the path, so the file tested is the one that is copied.
    if (!from.IsOpen() || fstat(from.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        LOGE("open src file fail");
        return false;
    }
    FileDescriptor to(open(destination.c_str(), kNewFileFlags, kFileMode));
    if (!to.IsOpen()) {
        LOGE("create dest file fail, errno %{public}d", errno);
        return false;
    }
    if (CopyBytes(from, to) != 0 || fsync(to.Get()) != 0 || !to.Close()) {
        LOGE("copy file error, errno %{public}d", errno);
        // The exclusive open has shown that this call made the file, so no older file is lost.
        unlink(destination.c_str());
        return false;
    }
    return true;
}

void FileUtil::WriteFill(FILE* file, unsigned count) {
    if (file == nullptr) {
        LOGW("des is null,return");
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        std::fputc(0, file);
    }
}

void* FileUtil::OpenReadonlyMmap(const char* path, int flags, unsigned long& size) {
    if (path == nullptr) {
        LOGE("file is nullptr");
        return nullptr;
    }
    // Every failure from here on leaves 0; a null path returns above and leaves `size` as it was.
    size = 0;
    const FileDescriptor file(open(path, kReadFlags));
    if (!file.IsOpen()) {
        LOGE("fail to open");
        return nullptr;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) {
        LOGE("fail to fstat");
        return nullptr;
    }
    if (status.st_size > kMaxMappedBytes) {
        LOGE("file too large");
        return nullptr;
    }
    // The mapping outlives the descriptor, which closes on return. An empty file ends as a
    // failure, because mmap() rejects a length of 0.
    void* address = mmap(nullptr, status.st_size, PROT_READ, flags, file.Get(), 0);
    if (address == MAP_FAILED) {
        LOGE("fail to mmap");
        return nullptr;
    }
    size = status.st_size;
    return address;
}

// `size` must be the one that OpenReadonlyMmap() gave for this address, or part of the mapping may
// stay behind.
void FileUtil::UnMap(const void* address, size_t size) {
    if (address == nullptr) {
        LOGE("pAddr is nullptr");
        return;
    }
    if (munmap(const_cast<void*>(address), size) != 0) {
        LOGE("fail to munmap");
    }
}

}  // namespace AudioEngine::Speech::Utils
