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
constexpr off_t kMaxMappedBytes = 100 * 1024 * 1024;
constexpr size_t kCopyBlockBytes = 16 * 1024;

// Without O_NONBLOCK, opening a pipe waits for its other end. It does not affect regular files.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
constexpr int kWriteFlags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_CREAT | O_TRUNC;

bool WriteAll(const FileDescriptor& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(write(file.Get(), bytes.data(), bytes.size()));
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return file.IsOpen();
}

bool IsSameFile(const char* first, const char* second) {
    struct stat a {};
    struct stat b {};
    return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Sockets, pipes and devices are left where they are.
bool DeleteEntry(const std::string& path, unsigned depth) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return errno == ENOENT;
    }
    if (S_ISDIR(status.st_mode)) {
        return FileUtil::DeleteDir(path.c_str(), depth);
    }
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
    if (stat(path, &status) != 0) {
        LOGE("get file status failed");
        return 0;
    }
    return status.st_size;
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
    return mkdir(dir.c_str(), kDirMode) == 0 || FileExist(dir);
}

bool FileUtil::CheckDir(const char* path, unsigned& depth) {
    if (path == nullptr) {
        LOGE("path is nullptr");
        return false;
    }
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
    return DeleteEntries(path, depth) && rmdir(path) == 0;
}

void FileUtil::ClearDir(const std::string& dir) {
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
    const std::streamoff size = file.seekg(0, std::ios::end).tellg();
    if (size < 0) {
        return false;
    }
    try {
        bytes.resize(size);
    } catch (const std::exception&) {
        return false;
    }
    return static_cast<bool>(file.seekg(0).read(bytes.data(), size));
}

std::optional<TextLines> FileUtil::ReadLines(const std::string& path, size_t maxLines) {
    std::ifstream file = OpenForReading(path);
    if (!file) {
        return std::nullopt;
    }
    TextLines text;
    for (std::string line; text.lines.size() < maxLines && std::getline(file, line);) {
        text.lines.push_back(line);
    }
    text.hasMore = file.peek() != std::ifstream::traits_type::eof();
    return file.bad() ? std::nullopt : std::optional(std::move(text));
}

bool FileUtil::WriteFile(const std::string& path, std::string_view bytes) {
    FileDescriptor file(open(path.c_str(), kWriteFlags, kFileMode));
    return WriteAll(file, bytes) && file.Close();
}

bool FileUtil::ReplaceFile(const std::string& path, std::string_view bytes) {
    static std::atomic<unsigned> serial{0};
    const std::string draft = path + "." + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp";
    FileDescriptor file(open(draft.c_str(), kWriteFlags | O_NOFOLLOW, kFileMode));
    if (WriteAll(file, bytes) && fsync(file.Get()) == 0 && file.Close() &&
        std::rename(draft.c_str(), path.c_str()) == 0) {
        return true;
    }
    std::remove(draft.c_str());
    return false;
}

namespace {

// A journal is a list of fields, each ended by a NUL: its state, then each move's draft and place.
constexpr char kMovingForward[] = "forward";
constexpr char kMovingBack[] = "back";
// The old file of a place is kept in the journal's folder, under its draft's name and this suffix.
constexpr char kKeptSuffix[] = ".old";

// Journals are read and written by one thread at a time: starts of several engines may meet an update.
std::mutex gJournalMutex;

// A journal's moves, with the two folders in which its names stand.
struct Journal {
    std::string drafts;     // the journal's folder, ending in "/"
    std::string places;     // the folder above it, ending in "/"
    bool back = false;      // the moves are being undone
    bool keptOld = true;    // false for the journals of earlier versions
    FileUtil::Moves moves;  // moving back, a draft with kKeptSuffix stands for the kept old file

    std::string Draft(const std::string& name) const { return drafts + name; }
    std::string Place(const std::string& name) const { return places + name; }
    std::string Kept(const std::string& draft) const { return drafts + draft + kKeptSuffix; }
};

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Without a log: a place that has no file yet is no failure.
bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// "a/b/tmp/moves" stands in "a/b/tmp/", below "a/b/".
bool FindFolders(const std::string& journal, Journal& moves) {
    const size_t slash = journal.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    moves.drafts = journal.substr(0, slash + 1);
    std::string folder = moves.drafts;
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    const size_t up = folder.rfind('/');
    if (up == std::string::npos) {
        return false;
    }
    moves.places = folder.substr(0, up + 1);
    return true;
}

// The builder makes the folder of drafts: one that is a link would lead the moves out of the set.
bool IsOwnFolder(const Journal& journal) {
    std::string folder = journal.drafts;
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        LOGE("move journal folder is not a folder of its own");
        return false;
    }
    return true;
}

bool IsAllowed(const Journal& journal, const std::string& draft, const std::string& place,
               FileUtil::MoveRule allowed) {
    if (!IsName(draft) || !IsName(place)) {
        return false;
    }
    if (journal.back && EndsWith(draft, kKeptSuffix)) {
        return allowed(draft.substr(0, draft.size() - std::strlen(kKeptSuffix)), place);
    }
    return allowed(draft, place);
}

// An earlier version wrote whole paths; their folders must be the journal's.
bool TakeName(std::string& path, const std::string& folder) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string pathFolder = FileUtil::GetRealPath(path.substr(0, slash + 1));
    if (pathFolder.empty() || pathFolder != FileUtil::GetRealPath(folder)) {
        return false;
    }
    path.erase(0, slash + 1);
    return true;
}

std::string Encode(const Journal& journal) {
    std::string fields(journal.back ? kMovingBack : kMovingForward);
    fields.push_back('\0');
    for (const auto& [draft, place] : journal.moves) {
        fields.append(draft).push_back('\0');
        fields.append(place).push_back('\0');
    }
    return fields;
}

std::optional<Journal> ReadJournal(const std::string& path, FileUtil::MoveRule allowed) {
    Journal journal;
    std::string text;
    if (!FindFolders(path, journal) || !IsOwnFolder(journal) || !FileUtil::ReadFile(path, text) ||
        text.empty() || text.back() != '\0') {
        LOGE("move journal unreadable");
        return std::nullopt;
    }
    std::vector<std::string> fields;
    for (size_t begin = 0; begin < text.size();) {
        const size_t end = text.find('\0', begin);
        fields.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    size_t first = 0;
    if (fields[0] == kMovingForward || fields[0] == kMovingBack) {
        journal.back = fields[0] == kMovingBack;
        first = 1;
    } else {
        journal.keptOld = false;
    }
    if ((fields.size() - first) % 2 != 0) {
        LOGE("move journal damaged");
        return std::nullopt;
    }
    for (size_t i = first; i < fields.size(); i += 2) {
        std::string draft = fields[i];
        std::string place = fields[i + 1];
        const bool named =
            journal.keptOld || (TakeName(draft, journal.drafts) && TakeName(place, journal.places));
        if (!named || !IsAllowed(journal, draft, place, allowed)) {
            LOGE("move journal refused, it names %{public}s for %{public}s", fields[i].c_str(),
                 fields[i + 1].c_str());
            return std::nullopt;
        }
        journal.moves.emplace_back(std::move(draft), std::move(place));
    }
    return journal;
}

// A draft that is gone has been moved, by this process or by one that died.
bool MakeMoves(const Journal& journal) {
    for (const auto& [draft, place] : journal.moves) {
        const std::string from = journal.Draft(draft);
        if (FileUtil::FileExist(from) && std::rename(from.c_str(), journal.Place(place).c_str()) != 0 &&
            FileUtil::FileExist(from)) {
            LOGE("move onto %{public}s failed, errno %{public}d", place.c_str(), errno);
            return false;
        }
    }
    return true;
}

void RemoveKeptFiles(const Journal& journal) {
    for (const auto& move : journal.moves) {
        std::string draft = move.first;
        if (EndsWith(draft, kKeptSuffix)) {
            draft.erase(draft.size() - std::strlen(kKeptSuffix));
        }
        std::remove(journal.Kept(draft).c_str());
    }
}

void Finish(const std::string& path, const Journal& journal) {
    std::remove(path.c_str());
    RemoveKeptFiles(journal);
}

// Each place that was given its draft gets its kept old file back, or loses the draft again when it
// had none. Every step can be made again, so a journal moving back is finished the same way.
bool PutBack(const std::string& path, const Journal& journal) {
    bool whole = true;
    for (const auto& [draft, place] : journal.moves) {
        const std::string to = journal.Place(place);
        if (EndsWith(draft, kKeptSuffix)) {
            const std::string kept = journal.Draft(draft);
            if (FileUtil::FileExist(kept) && std::rename(kept.c_str(), to.c_str()) != 0) {
                whole = false;
            }
        } else if (IsRegularFile(to) && std::rename(to.c_str(), journal.Draft(draft).c_str()) != 0) {
            whole = false;
        }
    }
    if (!whole) {
        LOGE("put back old files failed, errno %{public}d", errno);
        return false;
    }
    Finish(path, journal);
    return true;
}

// Undoes the moves that were made: the journal says so first, so that a process that dies meanwhile
// leaves the undoing to be finished rather than the moves.
bool MoveBack(const std::string& path, const Journal& journal) {
    Journal back = journal;
    back.back = true;
    back.moves.clear();
    for (const auto& [draft, place] : journal.moves) {
        if (!FileUtil::FileExist(journal.Draft(draft))) {
            const bool kept = FileUtil::FileExist(journal.Kept(draft));
            back.moves.emplace_back(kept ? draft + kKeptSuffix : draft, place);
        }
    }
    if (!FileUtil::ReplaceFile(path, Encode(back))) {
        LOGE("write move journal failed");
    }
    for (const auto& [draft, place] : journal.moves) {
        if (FileUtil::FileExist(journal.Draft(draft))) {
            std::remove(journal.Kept(draft).c_str());
        }
    }
    return PutBack(path, back);
}

// Hard links cost nothing; a file system without them gets copies.
bool KeepOldFiles(const Journal& journal) {
    for (const auto& [draft, place] : journal.moves) {
        const std::string kept = journal.Kept(draft);
        const std::string old = journal.Place(place);
        std::remove(kept.c_str());
        if (IsRegularFile(old) && link(old.c_str(), kept.c_str()) != 0 &&
            !FileUtil::CopyFile(old.c_str(), kept.c_str())) {
            LOGE("keep old file %{public}s failed", place.c_str());
            RemoveKeptFiles(journal);
            return false;
        }
    }
    return true;
}

}  // namespace

bool FileUtil::MoveTogether(const std::string& journal, const Moves& moves, MoveRule allowed) {
    const std::lock_guard<std::mutex> lock(gJournalMutex);
    Journal plan;
    plan.moves = moves;
    if (!FindFolders(journal, plan)) {
        LOGE("move journal has no folder");
        return false;
    }
    if (!IsOwnFolder(plan)) {
        return false;
    }
    for (const auto& [draft, place] : moves) {
        if (!IsAllowed(plan, draft, place, allowed)) {
            LOGE("move of %{public}s onto %{public}s is not allowed", draft.c_str(), place.c_str());
            return false;
        }
        if (!FileExist(plan.Draft(draft))) {
            LOGE("draft %{public}s is missing", draft.c_str());
            return false;
        }
    }
    if (FileExist(journal)) {
        LOGE("an earlier move journal is pending");
        return false;
    }
    if (!KeepOldFiles(plan)) {
        return false;
    }
    if (!ReplaceFile(journal, Encode(plan))) {
        LOGE("write move journal failed");
        RemoveKeptFiles(plan);
        return false;
    }
    if (MakeMoves(plan)) {
        Finish(journal, plan);
        return true;
    }
    if (MoveBack(journal, plan)) {
        LOGE("move files failed, the old ones are back");
    }
    return false;
}

bool FileUtil::CompleteMoves(const std::string& journal, MoveRule allowed) {
    const std::lock_guard<std::mutex> lock(gJournalMutex);
    if (!FileExist(journal)) {
        return true;
    }
    const std::optional<Journal> found = ReadJournal(journal, allowed);
    if (!found) {
        return false;
    }
    if (found->back) {
        const bool whole = PutBack(journal, *found);
        if (whole) {
            LOGI("put back the old files of an interrupted update");
        }
        return whole;
    }
    if (MakeMoves(*found)) {
        Finish(journal, *found);
        LOGI("completed the moves of an interrupted update");
        return true;
    }
    if (!found->keptOld) {
        LOGE("complete moves failed, errno %{public}d", errno);
        return false;
    }
    const bool whole = MoveBack(journal, *found);
    if (whole) {
        LOGW("could not complete the moves of an interrupted update, the old files are back");
    }
    return whole;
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
    if (IsSameFile(source, destination)) {
        return true;
    }
    FileDescriptor to(open(destination, kWriteFlags, kFileMode));
    if (!to.IsOpen()) {
        LOGE("open dest file fail");
        return false;
    }
    char block[kCopyBlockBytes];
    ssize_t count = 0;
    do {
        count = TEMP_FAILURE_RETRY(read(from.Get(), block, sizeof(block)));
    } while (count > 0 && WriteAll(to, std::string_view(block, count)));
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
    void* address = mmap(nullptr, status.st_size, PROT_READ, flags, file.Get(), 0);
    if (address == MAP_FAILED) {
        LOGE("fail to mmap");
        return nullptr;
    }
    size = status.st_size;
    return address;
}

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
