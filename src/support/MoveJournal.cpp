#include "support/MoveJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <tuple>

#include "support/FileDescriptor.h"
#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "MoveJournal";
constexpr mode_t kLockFileMode = 0644;
constexpr int kLockFileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// A journal is a list of fields, each ended by a NUL: its state, then each move's draft and place.
constexpr char kMovingForward[] = "forward";
constexpr char kMovingBack[] = "back";
// The old file of a place is kept in the journal's folder, under its draft's name and this suffix, for as
// long as the journal is there. It goes back through a link of its own with the second suffix.
constexpr char kKeptSuffix[] = ".old";
constexpr char kPutBackSuffix[] = ".back";
constexpr char kRefusedSuffix[] = ".refused";
// A copy, and a journal, are written under a name of their own with this suffix, and renamed onto theirs.
constexpr char kCopySuffix[] = ".tmp";
constexpr size_t kCompareBlockBytes = 8 * 1024;
// The links followed on the way from a place, as many as the kernel follows in one path.
constexpr int kMaxLinkHops = 40;
// A reader that finds a journal completes it and looks again; only a process that dies while it moves
// leaves another one meanwhile.
constexpr int kReadAttempts = 3;

std::string WithoutFinalSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// The folder's identity, whatever path leads to it.
using FolderId = std::tuple<dev_t, ino_t, int>;

std::optional<FolderId> IdOf(const std::string& folder, int kind) {
    struct stat status {};
    if (stat(WithoutFinalSlashes(folder).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return FolderId{status.st_dev, status.st_ino, kind};
}

// The in-process half of each folder's locks. A folder's entry stays for the life of the process.
std::shared_mutex& InProcessLockOf(const FolderId& id) {
    static std::mutex guard;
    static std::map<FolderId, std::shared_mutex> locks;
    const std::lock_guard<std::mutex> lock(guard);
    return locks[id];
}

bool SyncFolder(const std::string& folder) {
    if (!FileUtil::SyncPath(folder, O_DIRECTORY)) {
        LOGE("sync folder failed, errno %{public}d", errno);
        return false;
    }
    return true;
}

}  // namespace

// The build locks that this thread holds: a build that spans other builds of its folder holds it for them.
thread_local std::vector<FolderId> tHeldBuilds;

struct FolderLock::State {
    std::shared_mutex* inProcess = nullptr;
    bool exclusive = false;
    std::optional<FileDescriptor> file;
    std::optional<FolderId> heldBuild;  // this lock is the thread's hold of the folder's build lock
};

FolderLock::FolderLock(const std::string& folder, Kind kind, bool exclusive, bool wait)
    : mState(std::make_unique<State>()) {
    const std::optional<FolderId> id = IdOf(folder, kind);
    if (!id) {
        LOGE("lock folder is missing");
        return;
    }
    if (kind == BUILD && std::find(tHeldBuilds.begin(), tHeldBuilds.end(), *id) != tHeldBuilds.end()) {
        mHeld = true;
        return;
    }
    const char* const name = kind == BUILD ? "build lock" : "set lock";
    std::shared_mutex& inProcess = InProcessLockOf(*id);
    // The wait is logged, so that a stalled start or update shows what it waits for.
    if (exclusive ? !inProcess.try_lock() : !inProcess.try_lock_shared()) {
        if (!wait) {
            LOGE("%{public}s is busy", name);
            return;
        }
        LOGI("waiting for the %{public}s", name);
        exclusive ? inProcess.lock() : inProcess.lock_shared();
    }
    mState->inProcess = &inProcess;
    mState->exclusive = exclusive;

    // A reader needs no right to write: the set lock is the folder's own, and only a build, which writes
    // there anyway, makes the build lock's file.
    const std::string path = WithoutFinalSlashes(folder);
    mState->file.emplace(
        kind == BUILD ? open((path + "/" + kBuildLockName).c_str(), kLockFileFlags | O_CREAT, kLockFileMode)
                      : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (!mState->file->IsOpen()) {
        LOGE("open %{public}s failed, errno %{public}d", name, errno);
        return;
    }
    const int operation = exclusive ? LOCK_EX : LOCK_SH;
    const int descriptor = mState->file->Get();
    if (flock(descriptor, operation | LOCK_NB) != 0) {
        if (!wait) {
            LOGE("%{public}s is busy in another process", name);
            return;
        }
        LOGI("waiting for the %{public}s of another process", name);
        mHeld = TEMP_FAILURE_RETRY(flock(descriptor, operation)) == 0;
    } else {
        mHeld = true;
    }
    if (!mHeld) {
        LOGE("flock %{public}s failed, errno %{public}d", name, errno);
    } else if (kind == BUILD) {
        mState->heldBuild = id;
        tHeldBuilds.push_back(*id);
    }
}

FolderLock::~FolderLock() {
    if (mState->heldBuild) {
        tHeldBuilds.erase(std::find(tHeldBuilds.begin(), tHeldBuilds.end(), *mState->heldBuild));
    }
    mState->file.reset();  // closing lets go of the file lock
    if (mState->inProcess != nullptr) {
        mState->exclusive ? mState->inProcess->unlock() : mState->inProcess->unlock_shared();
    }
}

namespace {

// A journal's moves, with the two folders in which its names stand.
struct Journal {
    std::string drafts;        // the journal's folder, ending in "/"
    std::string places;        // the folder above it, ending in "/"
    std::string file;          // the journal's own name in its folder
    bool back = false;         // the moves are being undone
    bool keptOld = true;       // false for the journals of earlier versions
    MoveJournal::Moves moves;  // moving back, a draft with kKeptSuffix stands for the kept old file

    std::string Draft(const std::string& name) const { return drafts + name; }
    std::string Place(const std::string& name) const { return places + name; }
    std::string Kept(const std::string& draft) const { return drafts + draft + kKeptSuffix; }
};

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string WithoutKeptSuffix(std::string draft) {
    if (EndsWith(draft, kKeptSuffix)) {
        draft.erase(draft.size() - std::strlen(kKeptSuffix));
    }
    return draft;
}

// A place is what the host sees, and may be reached through a link of the host's. Without a log: a place
// that has no file yet is no failure.
bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The names in the folder of drafts are judged as they are, never through a link.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool IsOwnFile(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsLink(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Where the link leads, as it is written; nothing when the path is no link.
std::optional<std::string> TargetOf(const std::string& link) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) {
        return std::nullopt;
    }
    target.resize(length);
    return target;
}

// A place that is a host's link to no regular file, a dangling one above all, is kept as a link of its own
// with the same target: it holds that link again when it leads there too.
bool IsKeptLinkOf(const std::string& place, const std::string& kept) {
    const std::optional<std::string> target = TargetOf(kept);
    return target && TargetOf(place) == target;
}

// Whatever the name stands for: a link goes, not what it leads to.
bool Remove(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return errno == ENOENT;
    }
    return S_ISDIR(status.st_mode) ? FileUtil::DeleteDir(path.c_str()) : unlink(path.c_str()) == 0;
}

// Up to `size` bytes, fewer only at the end of the file; -1 on failure.
ssize_t ReadBlock(const FileDescriptor& file, char* block, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        const ssize_t count = TEMP_FAILURE_RETRY(read(file.Get(), block + filled, size - filled));
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
        filled += count;
    }
    return static_cast<ssize_t>(filled);
}

bool HaveSameBytes(const std::string& place, const std::string& own) {
    const FileDescriptor placed(open(place.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const FileDescriptor ownFile(open(own.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!placed.IsOpen() || !ownFile.IsOpen()) {
        return false;
    }
    char block[kCompareBlockBytes];
    char ownBlock[kCompareBlockBytes];
    for (;;) {
        const ssize_t count = ReadBlock(placed, block, sizeof(block));
        if (count < 0 || ReadBlock(ownFile, ownBlock, sizeof(ownBlock)) != count ||
            std::memcmp(block, ownBlock, count) != 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
    }
}

// A place holds a file of the journal's folder (a kept old file, a draft) when it is that file or has its
// bytes: a kept file is a copy where links cannot be made, and a draft may have its old file's bytes.
bool HoldsOwnFile(const std::string& place, const std::string& own) {
    struct stat status {};
    struct stat ownStatus {};
    if (stat(place.c_str(), &status) != 0 || lstat(own.c_str(), &ownStatus) != 0 ||
        !S_ISREG(status.st_mode) || !S_ISREG(ownStatus.st_mode)) {
        return false;
    }
    if (status.st_dev == ownStatus.st_dev && status.st_ino == ownStatus.st_ino) {
        return true;
    }
    return status.st_size == ownStatus.st_size && HaveSameBytes(place, own);
}

// Where a rename is a link and then an unlink, a power cut between the two leaves the draft's name beside its
// place, both one file: the place holds its new file then, and the draft has moved as far as it is concerned.
// A draft that is gone has moved too.
bool HasMoved(const std::string& draft, const std::string& place) {
    struct stat status {};
    struct stat draftStatus {};
    if (lstat(draft.c_str(), &draftStatus) != 0) {
        return true;
    }
    return lstat(place.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_dev == draftStatus.st_dev && status.st_ino == draftStatus.st_ino;
}

// What `realpath` gives for a folder, without its final "/"; empty when there is none. Without a log: a link
// may lead into a folder that does not exist.
std::string RealFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The other place of the set, if any, that a host's link at `place` leads through, however it is spelled
// ("a", "./a", the whole path, through a folder's link or another link) and whether that place has a file
// yet. A move onto that place changes what this one holds, so the two cannot be replaced apart. Each name on
// the way counts, as its folder's real path and its last name.
std::optional<std::string> PlaceLedTo(const Journal& journal, const std::string& place) {
    const std::string places = RealFolder(journal.places);
    std::string path = journal.Place(place);
    for (int hop = 0; hop < kMaxLinkHops && !places.empty(); ++hop) {
        const std::optional<std::string> target = TargetOf(path);
        if (!target || target->empty()) {
            break;
        }
        path = target->front() == '/' ? *target : path.substr(0, path.rfind('/') + 1) + *target;
        const size_t slash = path.rfind('/');
        const std::string name = path.substr(slash + 1);
        const bool inSet = std::any_of(journal.moves.begin(), journal.moves.end(),
                                       [&](const auto& move) { return move.second == name; });
        if (inSet && name != place && RealFolder(path.substr(0, slash + 1)) == places) {
            return name;
        }
    }
    return std::nullopt;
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
    moves.file = journal.substr(slash + 1);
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
               MoveJournal::MoveRule allowed) {
    if (!IsName(draft) || !IsName(place)) {
        return false;
    }
    if (journal.back && EndsWith(draft, kKeptSuffix)) {
        return allowed(WithoutKeptSuffix(draft), place);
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

std::optional<Journal> ReadJournal(const std::string& path, MoveJournal::MoveRule allowed) {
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

// What a place holds, judged by its bytes: the kept old file's, and the new file's, which is its draft's
// while the draft waits and the place's once it has moved. A draft moves onto its place only forward, and
// goes back to its draft only before the kept old file is put back, so a place beside its draft holds its old
// file, unless the two are one file.
enum class Holds {
    OLD,      // its old file, or no file where it had none
    NEW,      // the file of its draft
    NOTHING,  // no file, though one is kept to go back there
    EITHER,   // a file whose bytes are both the old file's and the new one's
};

Holds WhatPlaceHolds(const Journal& journal, const std::string& draft, const std::string& place) {
    const std::string name = WithoutKeptSuffix(draft);
    const std::string to = journal.Place(place);
    const std::string kept = journal.Kept(name);
    // A host's link into the set is an entry that no move or put-back makes: the place holds its old file,
    // whatever the place that it leads to holds.
    if (PlaceLedTo(journal, place)) {
        return Holds::OLD;
    }
    const bool hasKept = IsOwnFile(kept);
    if (!IsRegularFile(to)) {
        // A kept link stands for the old file too, which the place holds once it is that link again.
        const bool linkGone = IsLink(kept) && !IsKeptLinkOf(to, kept);
        return hasKept || linkGone ? Holds::NOTHING : Holds::OLD;
    }
    if (hasKept && !HoldsOwnFile(to, kept)) {
        return Holds::NEW;
    }
    // The place holds its old file, or, where none is kept and the draft has moved, the new one.
    const std::string waiting = journal.Draft(name);
    const bool moved = HasMoved(waiting, to);
    if (!hasKept && moved) {
        return Holds::NEW;
    }
    return moved || HoldsOwnFile(to, waiting) ? Holds::EITHER : Holds::OLD;
}

bool EveryPlaceHolds(const Journal& journal, Holds holds) {
    return std::all_of(journal.moves.begin(), journal.moves.end(), [&](const auto& move) {
        const Holds held = WhatPlaceHolds(journal, move.first, move.second);
        return held == holds || held == Holds::EITHER;
    });
}

bool IsWhole(const Journal& journal) {
    return EveryPlaceHolds(journal, Holds::OLD) || EveryPlaceHolds(journal, Holds::NEW);
}

// A completion that could not finish still says the truth: a set that is whole on disk may be read while
// the journal stays for the next completion.
MoveJournal::Completion WhatStays(const Journal& journal) {
    if (IsWhole(journal)) {
        LOGW("the set is whole, but its move journal stays");
        return MoveJournal::Completion::WHOLE_JOURNAL_STAYS;
    }
    return MoveJournal::Completion::MIXED;
}

// A draft that is gone has been moved, by this process or by one that died: nothing but a move takes a
// draft away while its journal is there. One that is its place's file already loses its name, which a rename
// onto that place would leave.
bool MakeMoves(const Journal& journal) {
    for (const auto& [draft, place] : journal.moves) {
        const std::string from = journal.Draft(draft);
        const std::string to = journal.Place(place);
        if (!Exists(from)) {
            continue;
        }
        const bool made =
            HasMoved(from, to) ? unlink(from.c_str()) == 0 : rename(from.c_str(), to.c_str()) == 0;
        if (!made && Exists(from)) {
            LOGE("move onto %{public}s failed, errno %{public}d", place.c_str(), errno);
            return false;
        }
    }
    return true;
}

// Names that only the journal makes in its folder: kept old files, their links or copies for putting them
// back, copies being made, and journals being written.
bool IsJournalsOwn(const std::string& name, const std::string& journal, bool keptFiles) {
    const std::string kept = kKeptSuffix;
    const std::string putBack = kept + kPutBackSuffix;
    const bool keptOne = EndsWith(name, kept) || EndsWith(name, putBack) ||
                         EndsWith(name, kept + kCopySuffix) || EndsWith(name, putBack + kCopySuffix);
    const bool draftOfJournal = name.size() > journal.size() + 1 &&
                                name.compare(0, journal.size(), journal) == 0 &&
                                name[journal.size()] == '.' && EndsWith(name, kCopySuffix);
    return draftOfJournal || (keptFiles && keptOne);
}

// What a process that died left of the journal's own files, under the set lock. Kept files are left
// while a journal needs them.
std::vector<std::string> LeftOver(const Journal& journal, bool keptFiles) {
    std::vector<std::string> found;
    struct stat status {};
    if (lstat(WithoutFinalSlashes(journal.drafts).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return found;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(journal.drafts.c_str()), closedir);
    while (dir != nullptr) {
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            break;
        }
        if (IsJournalsOwn(entry->d_name, journal.file, keptFiles)) {
            found.push_back(journal.Draft(entry->d_name));
        }
    }
    return found;
}

void RemoveLeftOver(const Journal& journal, bool keptFiles) {
    for (const std::string& path : LeftOver(journal, keptFiles)) {
        if (!Remove(path)) {
            LOGW("remove %{public}s failed, errno %{public}d", path.c_str(), errno);
        }
    }
}

void RemoveKeptFiles(const Journal& journal) {
    for (const auto& move : journal.moves) {
        const std::string kept = journal.Kept(WithoutKeptSuffix(move.first));
        const std::string putBack = kept + kPutBackSuffix;
        for (const std::string& path : {putBack, putBack + kCopySuffix, kept + kCopySuffix, kept}) {
            Remove(path);
        }
    }
}

// A link of the same target, made under a name of its own and renamed onto its name.
bool CopyLink(const std::string& from, const std::string& to) {
    const std::optional<std::string> target = TargetOf(from);
    const std::string copy = to + kCopySuffix;
    if (target && Remove(copy) && symlink(target->c_str(), copy.c_str()) == 0 &&
        rename(copy.c_str(), to.c_str()) == 0) {
        return true;
    }
    Remove(copy);
    return false;
}

// A link costs nothing; a file system without links gets a synced copy, made under a name of its own and
// renamed onto its name, so that a copy cut short is never taken for the file.
bool LinkOrCopy(const std::string& from, const std::string& to) {
    if (!Remove(to)) {
        return false;
    }
    // A place that is a link of the host's is kept as a copy of the file it leads to: a hard link would
    // keep the link itself, and one to that file would share it, outside the folder, with the place.
    struct stat status {};
    const bool isLink = lstat(from.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    if (!isLink && link(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    const std::string copy = to + kCopySuffix;
    if (Remove(copy) && FileUtil::CopyToNewFile(from, copy) && rename(copy.c_str(), to.c_str()) == 0) {
        return true;
    }
    Remove(copy);
    return false;
}

// The kept files are needed for as long as the journal is there. False, logged, when the journal stays:
// the places are whole, but a build must not make drafts that it names until it is gone.
bool Finish(const std::string& path, const Journal& journal) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        LOGE("remove move journal failed, errno %{public}d", errno);
        return false;
    }
    RemoveKeptFiles(journal);
    return true;
}

// Each place that does not hold its old file gets its kept one back (a kept link, the link again), or
// loses the draft's file again when it had none. Whether a place holds its old file is judged by its bytes;
// a draft that has moved says where the new file is, which is taken back. The new file goes back to its draft
// first, so that a forward journal, should it still be there, moves it again rather than take the place as
// moved. The kept file stays, since that journal may yet move the draft over the place again and then fail to
// finish. Every step can be made again, so a journal moving back is finished the same way, and one whose
// files are back already writes nothing. A kept file that is gone beside a journal moving back was renamed
// onto its place by an earlier version. Stops at the first failure, which leaves the journal to finish it.
bool PutBack(const Journal& journal) {
    // The places that this call took new files from, with their drafts: a failure gives them their new
    // files again, so that a set that was whole on disk stays whole for the next completion.
    std::vector<std::pair<std::string, std::string>> takenBack;
    const auto fail = [&takenBack] {
        for (auto taken = takenBack.rbegin(); taken != takenBack.rend(); ++taken) {
            rename(taken->first.c_str(), taken->second.c_str());
        }
        return false;
    };
    for (const auto& [draft, place] : journal.moves) {
        const bool hasKept = EndsWith(draft, kKeptSuffix);
        const std::string kept = journal.Draft(draft);
        const std::string to = journal.Place(place);
        const bool keptLink = hasKept && IsLink(kept);
        if (keptLink ? IsKeptLinkOf(to, kept) : hasKept && (!IsOwnFile(kept) || HoldsOwnFile(to, kept))) {
            continue;
        }
        if (PlaceLedTo(journal, place)) {
            continue;  // the host's link is still there, and leads to a place that is put back on its own
        }
        // A new file that is its draft's already loses only the place's name.
        const std::string ownDraft = journal.Draft(WithoutKeptSuffix(draft));
        if (IsRegularFile(to) && HasMoved(ownDraft, to)) {
            if (Exists(ownDraft) ? unlink(to.c_str()) != 0 : rename(to.c_str(), ownDraft.c_str()) != 0) {
                LOGE("take back %{public}s failed, errno %{public}d", place.c_str(), errno);
                return fail();
            }
            takenBack.emplace_back(ownDraft, to);
        }
        const std::string putBack = kept + kPutBackSuffix;
        if (!hasKept) {
            continue;
        }
        if (!(keptLink ? CopyLink(kept, putBack) : LinkOrCopy(kept, putBack)) ||
            rename(putBack.c_str(), to.c_str()) != 0) {
            LOGE("put back %{public}s failed, errno %{public}d", place.c_str(), errno);
            Remove(putBack);
            return fail();
        }
    }
    return true;
}

// A journal that cannot be removed leaves whole places, which may be read.
MoveJournal::Completion Removed(bool removed) {
    return removed ? MoveJournal::Completion::WHOLE : MoveJournal::Completion::WHOLE_JOURNAL_STAYS;
}

// Puts back and syncs both folders before the journal goes: a power cut must not find the journal gone
// and a move undone only in part. Then removes the journal and the files kept for `kept`'s moves.
MoveJournal::Completion FinishBack(const std::string& path, const Journal& back, const Journal& kept) {
    if (!PutBack(back) || !SyncFolder(back.places) || !SyncFolder(back.drafts)) {
        LOGE("put back old files failed");
        return WhatStays(back);
    }
    return Removed(Finish(path, kept));
}

// Undoes the moves: the journal says so first, so that a process that dies meanwhile leaves the undoing to
// be finished rather than the moves. Should it not say so, the order of PutBack keeps the forward journal
// sound, which then finishes the moves instead. Every move is named, each with its kept file where it has
// one: whether a place needs its old file back is judged by what it holds when it is put back.
MoveJournal::Completion MoveBack(const std::string& path, const Journal& journal) {
    Journal back = journal;
    back.back = true;
    back.moves.clear();
    for (const auto& [draft, place] : journal.moves) {
        const std::string kept = journal.Kept(draft);
        back.moves.emplace_back(IsOwnFile(kept) || IsLink(kept) ? draft + kKeptSuffix : draft, place);
    }
    if (!FileUtil::ReplaceFile(path, Encode(back)) || !SyncFolder(journal.drafts)) {
        LOGE("write move journal failed");
        return FinishBack(path, back, journal);
    }
    return FinishBack(path, back, back);
}

// A kept file that an earlier journal left would stand for an old file that the place does not have. A
// place that is a host's link to no regular file (one that leads nowhere above all) is kept as that link.
bool KeepOldFiles(const Journal& journal) {
    for (const auto& [draft, place] : journal.moves) {
        const std::string old = journal.Place(place);
        const std::string kept = journal.Kept(draft);
        const bool keptOne = IsRegularFile(old) ? LinkOrCopy(old, kept)
                             : IsLink(old)      ? CopyLink(old, kept)
                                                : Remove(kept);
        if (!keptOne) {
            LOGE("keep old file %{public}s failed", place.c_str());
            RemoveKeptFiles(journal);
            return false;
        }
    }
    return true;
}

// A forward journal moves a draft that has not moved over the old file that its place holds: that file is
// kept again unless its kept file is whole, so that a move that then fails can put it back. A place whose
// draft has not moved holds its old file whatever its bytes, and without a kept file nothing else tells.
// (An earlier version used the kept file up in putting it back.) A host's link into the set, which an earlier
// version moved, holds the bytes of the place that it leads to, and stays as it is.
bool KeepOldFilesAgain(const Journal& journal) {
    bool keptAny = false;
    for (const auto& [draft, place] : journal.moves) {
        const std::string old = journal.Place(place);
        const std::string kept = journal.Kept(draft);
        if (!HasMoved(journal.Draft(draft), old) && IsRegularFile(old) && !HoldsOwnFile(old, kept) &&
            !PlaceLedTo(journal, place)) {
            if (!LinkOrCopy(old, kept)) {
                LOGE("keep old file %{public}s failed", place.c_str());
                return false;
            }
            keptAny = true;
        }
    }
    return !keptAny || SyncFolder(journal.drafts);
}

// Whoever wrote a draft, it reaches the disk before the journal that moves it.
bool SyncDrafts(const Journal& journal) {
    for (const auto& move : journal.moves) {
        if (!FileUtil::SyncPath(journal.Draft(move.first), O_NOFOLLOW)) {
            LOGE("sync draft %{public}s failed, errno %{public}d", move.first.c_str(), errno);
            return false;
        }
    }
    return true;
}

// Under the exclusive set lock.
MoveJournal::Completion CompleteLocked(const std::string& path, MoveJournal::MoveRule allowed) {
    using Completion = MoveJournal::Completion;
    Journal folders;
    const bool found = FindFolders(path, folders);
    if (!Exists(path)) {
        if (found) {
            RemoveLeftOver(folders, true);
        }
        return Completion::WHOLE;
    }
    const std::optional<Journal> journal = ReadJournal(path, allowed);
    if (!journal) {
        return Completion::REFUSED;
    }
    RemoveLeftOver(*journal, false);
    if (journal->back) {
        const Completion completed = FinishBack(path, *journal, *journal);
        if (completed != Completion::MIXED && EveryPlaceHolds(*journal, Holds::OLD)) {
            LOGI("put back the old files of an interrupted update");
        }
        return completed;
    }
    if ((!journal->keptOld || KeepOldFilesAgain(*journal)) && MakeMoves(*journal) &&
        SyncFolder(journal->places)) {
        LOGI("completed the moves of an interrupted update");
        return Removed(Finish(path, *journal));
    }
    if (!journal->keptOld) {
        LOGE("complete moves failed, errno %{public}d", errno);
        return WhatStays(*journal);
    }
    const Completion completed = MoveBack(path, *journal);
    if (completed != Completion::MIXED && EveryPlaceHolds(*journal, Holds::OLD)) {
        LOGW("could not complete the moves of an interrupted update, the old files are back");
    }
    return completed;
}

// The set folders that this thread's outer Reading holds, and how deep its Readings are nested.
struct HeldFolder {
    FolderId id;
    std::unique_ptr<FolderLock> lock;
    bool journalStays = false;  // held exclusively: its moves are complete, but its journal is there
};
thread_local std::vector<HeldFolder> tHeldFolders;
thread_local int tReadingDepth = 0;

MoveJournal::Completion CompleteForReading(const std::string& path, const Journal& folders,
                                           MoveJournal::MoveRule allowed) {
    using Completion = MoveJournal::Completion;
    const std::optional<FolderId> id = IdOf(folders.places, FolderLock::SET);
    if (!id) {
        return Exists(path) ? Completion::MIXED : Completion::WHOLE;
    }
    for (const HeldFolder& held : tHeldFolders) {
        if (held.id == *id) {
            return !Exists(path)       ? Completion::WHOLE
                   : held.journalStays ? Completion::WHOLE_JOURNAL_STAYS
                                       : Completion::MIXED;
        }
    }
    // A reader that holds another folder waits for none: a writer of this one could be waiting for that.
    const bool wait = tHeldFolders.empty();
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        auto shared = std::make_unique<FolderLock>(folders.places, FolderLock::SET, false, wait);
        if (!shared->IsHeld()) {
            return Completion::UNLOCKED;
        }
        if (!Exists(path)) {
            tHeldFolders.push_back({*id, std::move(shared)});
            return Completion::WHOLE;
        }
        shared.reset();
        auto exclusive = std::make_unique<FolderLock>(folders.places, FolderLock::SET, true, wait);
        if (!exclusive->IsHeld()) {
            return Completion::UNLOCKED;
        }
        const Completion completed = CompleteLocked(path, allowed);
        if (completed == Completion::WHOLE_JOURNAL_STAYS) {
            // No lock is traded for another in one step: the set is read under the lock that completed it.
            LOGW("the set is read, but its move journal %{public}s cannot be removed", path.c_str());
            tHeldFolders.push_back({*id, std::move(exclusive), true});
            return completed;
        }
        if (completed != Completion::WHOLE) {
            return completed;
        }
    }
    LOGE("graph set keeps changing");
    return Completion::MIXED;
}

// A place that is a host's link through another place of its set has no file of its own: a move onto the
// other place changes what it holds, and nothing kept could give its old file back apart from that place.
// Such a set is refused before anything changes. True, logged, for one.
bool LeadsToItsSet(const Journal& plan) {
    for (const auto& move : plan.moves) {
        if (const std::optional<std::string> other = PlaceLedTo(plan, move.second)) {
            LOGE("place %{public}s is a link to %{public}s of the same set, so the set is not replaced",
                 move.second.c_str(), other->c_str());
            return true;
        }
    }
    return false;
}

// A journal that names moves no build of ours made, under the set lock: the build that is about to move a
// whole set renames it, replacing an earlier one.
bool SetAsideRefused(const std::string& journal) {
    const std::string aside = journal + kRefusedSuffix;
    if (rename(journal.c_str(), aside.c_str()) != 0) {
        LOGE("set aside refused move journal failed, errno %{public}d", errno);
        return false;
    }
    LOGW("set aside a refused move journal as %{public}s", aside.c_str());
    return true;
}

}  // namespace

bool MoveJournal::MoveTogether(const std::string& journal, const Moves& moves, MoveRule allowed,
                               RefusedJournal refused) {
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
        if (!Exists(plan.Draft(draft))) {
            LOGE("draft %{public}s is missing", draft.c_str());
            return false;
        }
    }
    const FolderLock lock(plan.places, FolderLock::SET, true);
    if (!lock.IsHeld() || LeadsToItsSet(plan)) {
        return false;
    }
    if (Exists(journal)) {
        if (ReadJournal(journal, allowed)) {
            LOGE("an earlier move journal is pending");
            return false;
        }
        if (refused == RefusedJournal::STAYS) {
            LOGE("a refused move journal stays, and these moves are only part of a set");
            return false;
        }
        if (!SetAsideRefused(journal)) {
            return false;
        }
    }
    RemoveLeftOver(plan, true);
    if (!KeepOldFiles(plan)) {
        return false;
    }
    // The drafts' and kept files' entries too: a completion takes a draft that is gone as moved.
    if (!SyncDrafts(plan) || !SyncFolder(plan.drafts) || !FileUtil::ReplaceFile(journal, Encode(plan))) {
        LOGE("write move journal failed");
        RemoveKeptFiles(plan);
        return false;
    }
    // Nothing has moved yet: without the journal on disk, the old set stays.
    if (!SyncFolder(plan.drafts)) {
        Finish(journal, plan);
        return false;
    }
    if (MakeMoves(plan) && SyncFolder(plan.places)) {
        Finish(journal, plan);  // a journal that stays is completed again, and moves nothing more
        return true;
    }
    if (MoveBack(journal, plan) != Completion::MIXED && EveryPlaceHolds(plan, Holds::OLD)) {
        LOGE("move files failed, the old ones are back");
    }
    return false;
}

MoveJournal::Completion MoveJournal::CompleteMoves(const std::string& journal, MoveRule allowed) {
    Journal folders;
    if (tReadingDepth > 0 && FindFolders(journal, folders)) {
        return CompleteForReading(journal, folders, allowed);
    }
    const bool named = FindFolders(journal, folders);
    if (!Exists(journal) && (!named || LeftOver(folders, true).empty())) {
        return Completion::WHOLE;
    }
    if (!named) {
        LOGE("move journal unreadable");
        return Completion::REFUSED;
    }
    const FolderLock lock(folders.places, FolderLock::SET, true);
    if (!lock.IsHeld()) {
        return Completion::UNLOCKED;
    }
    return CompleteLocked(journal, allowed);
}

MoveJournal::Reading::Reading() : mOuter(tReadingDepth++ == 0) {}

void MoveJournal::Reading::LetGo(const std::string& journal) {
    Journal folders;
    const std::optional<FolderId> id =
        FindFolders(journal, folders) ? IdOf(folders.places, FolderLock::SET) : std::nullopt;
    tHeldFolders.erase(std::remove_if(tHeldFolders.begin(), tHeldFolders.end(),
                                      [&](const HeldFolder& held) { return id && held.id == *id; }),
                       tHeldFolders.end());
}

MoveJournal::Reading::~Reading() {
    --tReadingDepth;
    if (mOuter) {
        tHeldFolders.clear();
    }
}

}  // namespace AudioEngine::Speech::Utils
