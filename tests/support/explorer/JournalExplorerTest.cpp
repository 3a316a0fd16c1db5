// Walks chains of file-system faults through the move journal, and checks the set at every state that a
// chain reaches. An update whose move fails (and whose back journal may fail too, and whose process may die
// in its put-back) is followed by completions, each with a fault of its own or a failure and then a death,
// until they reach no state that was not reached before; so are the journals that an earlier version
// left, and each state then meets a completion without a fault. Where the file system has links, its rename
// may be a link and then an unlink: a death in a rename may also leave both names, one file. A place may be
// the host's link: to a file outside the set, to none, or to another place of the set, whose update is
// refused, so that only the journals of earlier versions move it. The calls that change the disk are replaced
// here, so this is a program of its own.
//
// The sets of five files have too many states for a test run: of each depth after the states that the
// update leaves, up to kDrawnStates are drawn.
// MURMEL_EXPLORE_STATES=N draws up to N, and 0 walks every state; MURMEL_EXPLORE_SEED repeats a draw;
// MURMEL_EXPLORE_VERBOSE prints every failure, not only the first of each invariant.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "support/MoveJournal.h"

namespace {

// The lines with which an update or a completion says that every place holds its old file again. Each is
// counted apart, so that a line reworded leaves a count at zero rather than checks that pass unseen.
struct OldFilesBackLine {
    const char* text;
    bool byUpdate;  // said by an update whose move failed, rather than by a completion
};
constexpr OldFilesBackLine kOldFilesBackLines[] = {
    {"move files failed, the old ones are back", true},
    {"could not complete the moves of an interrupted update, the old files are back", false},
    {"put back the old files of an interrupted update", false},
};

// What the next changing calls do.
struct Plan {
    int failMove = 0;              // the move of this draft (counted from 1) fails with EIO
    bool failBackJournal = false;  // after that, the journal that undoes the moves cannot be written
    int failAt = 0;                // this call fails: EIO, or ENOSPC for a write or a rename
    int dieAt = 0;                 // from this call on, no call changes the disk; a write there is cut short
    bool tornRename = false;       // ... and a rename there leaves both names, as a link without its unlink
    bool readOnly = false;         // every change fails with EROFS
    bool syncFails = false;        // ... and so does every sync
    int linkError = 0;             // where there are no hard links: link fails with EPERM or EXDEV
};

enum class Call { RENAME, LINK, SYMLINK, UNLINK, REMOVE, RMDIR, MKDIR, OPEN, SYNC, WRITE, TRUNCATE };

constexpr int kMaxDescriptors = 65536;

bool gArmed = false;
Plan gPlan;
int gCalls = 0;
int gFailedMoveCall = 0;  // the call at which the planned move failed
int gMoves = 0;
bool gDead = false;
bool gTearing = false;     // the rename being made dies between its link and its unlink
std::vector<Call> gKinds;  // each call's kind, in order
std::string gSetFolder;    // the folder of places, ending in "/"
std::array<bool, kMaxDescriptors> gWriting{};

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The error that the call meets, or 0 when it is made. `from` and `to` are a rename's.
int Decide(Call call, const char* from = "", const char* to = "") {
    if (!gArmed) {
        return 0;
    }
    const int count = ++gCalls;
    gKinds.push_back(call);
    if (gDead) {
        return EIO;
    }
    if (gPlan.readOnly && (call != Call::SYNC || gPlan.syncFails)) {
        return EROFS;
    }
    if (count == gPlan.dieAt) {
        gDead = true;
        gTearing = call == Call::RENAME && gPlan.tornRename;
        return call == Call::WRITE ? 0 : EIO;
    }
    if (count == gPlan.failAt) {
        return call == Call::WRITE || call == Call::RENAME ? ENOSPC : EIO;
    }
    if (call == Call::LINK && gPlan.linkError != 0) {
        return gPlan.linkError;
    }
    if (call == Call::RENAME && StartsWith(from, gSetFolder + "tmp/") && EndsWith(from, ".new") &&
        std::strchr(to + gSetFolder.size(), '/') == nullptr && ++gMoves == gPlan.failMove) {
        gFailedMoveCall = count;
        return EIO;
    }
    if (call == Call::RENAME && gPlan.failBackJournal && gFailedMoveCall != 0 && EndsWith(to, "/tmp/moves")) {
        return ENOSPC;
    }
    return 0;
}

// From the next call on, the changing calls meet `plan` in the folder of places `set`.
void Arm(const std::string& set, const Plan& plan) {
    gSetFolder = set;
    gPlan = plan;
    gCalls = 0;
    gMoves = 0;
    gFailedMoveCall = 0;
    gDead = false;
    gTearing = false;
    gKinds.clear();
    gArmed = true;
}

int Fails(int error) {
    errno = error;
    return -1;
}

bool ChangesFile(int flags) {
    return (flags & (O_CREAT | O_WRONLY | O_RDWR | O_TRUNC)) != 0;
}

int Opened(int descriptor, int flags) {
    if (descriptor >= 0 && descriptor < kMaxDescriptors) {
        gWriting[descriptor] = gArmed && (flags & (O_WRONLY | O_RDWR)) != 0;
    }
    return descriptor;
}

using RealOpen = int (*)(const char*, int, ...);
using RealPaths = int (*)(const char*, const char*);

// A rename cut between its link and its unlink: `to` is a second name of the file of `from`, which stays.
// Its link is made under a name of its own and renamed onto `to`, as the file system replaces the name.
void Tear(const char* from, const char* to) {
    static const auto realLink = Real<RealPaths>("link");
    static const auto realRename = Real<RealPaths>("rename");
    static const auto realUnlink = Real<int (*)(const char*)>("unlink");
    const std::string second = std::string(to) + ".torn";
    if (realLink(from, second.c_str()) == 0) {
        realRename(second.c_str(), to);
        realUnlink(second.c_str());  // there still when `to` cannot be replaced, or is that file already
    }
}

// Either name of the C library's open, with the mode that O_CREAT takes.
int OpenThrough(RealOpen real, const char* path, int flags, va_list arguments) {
    const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(arguments, mode_t) : 0;
    const int error = ChangesFile(flags) ? Decide(Call::OPEN) : 0;
    return error != 0 ? Fails(error) : Opened(real(path, flags, mode), flags);
}

}  // namespace

// The C library's parameter names are reserved ones, which a replacement does not take.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

__attribute__((visibility("default"))) int rename(const char* from, const char* to) noexcept {
    static const auto real = Real<RealPaths>("rename");
    const int error = Decide(Call::RENAME, from, to);
    if (gTearing) {
        gTearing = false;
        Tear(from, to);
    }
    return error != 0 ? Fails(error) : real(from, to);
}

__attribute__((visibility("default"))) int link(const char* from, const char* to) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    const int error = Decide(Call::LINK);
    return error != 0 ? Fails(error) : real(from, to);
}

__attribute__((visibility("default"))) int symlink(const char* target, const char* path) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("symlink");
    const int error = Decide(Call::SYMLINK);
    return error != 0 ? Fails(error) : real(target, path);
}

__attribute__((visibility("default"))) int unlink(const char* path) noexcept {
    static const auto real = Real<int (*)(const char*)>("unlink");
    const int error = Decide(Call::UNLINK);
    return error != 0 ? Fails(error) : real(path);
}

__attribute__((visibility("default"))) int remove(const char* path) noexcept {
    static const auto real = Real<int (*)(const char*)>("remove");
    const int error = Decide(Call::REMOVE);
    return error != 0 ? Fails(error) : real(path);
}

__attribute__((visibility("default"))) int rmdir(const char* path) noexcept {
    static const auto real = Real<int (*)(const char*)>("rmdir");
    const int error = Decide(Call::RMDIR);
    return error != 0 ? Fails(error) : real(path);
}

__attribute__((visibility("default"))) int mkdir(const char* path, mode_t mode) noexcept {
    static const auto real = Real<int (*)(const char*, mode_t)>("mkdir");
    const int error = Decide(Call::MKDIR);
    return error != 0 ? Fails(error) : real(path, mode);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    static const auto real = Real<RealOpen>("open");
    const int result = OpenThrough(real, path, flags, arguments);
    va_end(arguments);
    return result;
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    static const auto real = Real<RealOpen>("open64");
    const int result = OpenThrough(real, path, flags, arguments);
    va_end(arguments);
    return result;
}

__attribute__((visibility("default"))) int openat(int folder, const char* path, int flags, ...) {
    static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    const int error = ChangesFile(flags) ? Decide(Call::OPEN) : 0;
    return error != 0 ? Fails(error) : Opened(real(folder, path, flags, mode), flags);
}

// A sync changes nothing that a death can show, and the real one takes the disk's time: while armed, only
// its outcome is played.
__attribute__((visibility("default"))) int fsync(int descriptor) {
    static const auto real = Real<int (*)(int)>("fsync");
    const int error = Decide(Call::SYNC);
    return error != 0 ? Fails(error) : gArmed ? 0 : real(descriptor);
}

__attribute__((visibility("default"))) int fdatasync(int descriptor) {
    static const auto real = Real<int (*)(int)>("fdatasync");
    const int error = Decide(Call::SYNC);
    return error != 0 ? Fails(error) : gArmed ? 0 : real(descriptor);
}

__attribute__((visibility("default"))) ssize_t write(int descriptor, const void* bytes, size_t count) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    if (descriptor < 0 || descriptor >= kMaxDescriptors || !gWriting[descriptor]) {
        return real(descriptor, bytes, count);
    }
    const bool alive = !gDead;
    const int error = Decide(Call::WRITE);
    if (error != 0) {
        return Fails(error);
    }
    if (alive && gDead) {
        return real(descriptor, bytes, count / 2);  // the process dies part way through the write
    }
    return real(descriptor, bytes, count);
}

__attribute__((visibility("default"))) int ftruncate(int descriptor, off_t length) noexcept {
    static const auto real = Real<int (*)(int, off_t)>("ftruncate");
    const int error = Decide(Call::TRUNCATE);
    return error != 0 ? Fails(error) : real(descriptor, length);
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

namespace AudioEngine::Speech::Utils {
namespace {

namespace fs = std::filesystem;
using Completion = MoveJournal::Completion;

// A draft "x.new" goes onto "x", for the places "a" to "e".
bool IsSetMove(const std::string& draft, const std::string& place) {
    return place.size() == 1 && place[0] >= 'a' && place[0] <= 'e' && draft == place + ".new";
}

// What a place of the host's is, one letter a place: '.' a file, 'o' a link to a file outside the set, 'n' a
// link that leads nowhere, or the name of another place that it is a link to.
constexpr char kPlainPlace = '.';
constexpr char kLinkOutside = 'o';
constexpr char kLinkNowhere = 'n';

struct SetKind {
    const char* name;
    int files;
    bool lastHasOld;
    bool links;
    int unchanged = 0;            // the place (counted from 1) whose draft has its old file's bytes, or none
    const char* hosts = nullptr;  // what each place is, as above; all files where there is none
};

std::string OldBytes(char place) {
    return std::string("old file of ") + place + std::string(40, place);
}

std::string NewBytes(char place, int generation = 1) {
    return "new file " + std::to_string(generation) + " of " + place + std::string(23, place);
}

// The folders' contents: each file's name, bytes, and which names share it.
struct State {
    std::map<std::string, std::string> files;  // below the set's folder
    std::map<std::string, int> group;          // names with one number are links of one file
    std::map<std::string, std::string> links;  // the symbolic links below the set's folder, and their targets
    bool hasTmp = true;

    std::string Key() const {
        std::string key = hasTmp ? "tmp/\n" : "\n";
        for (const auto& [name, bytes] : files) {
            key.append(name).append(1, '\0').append(bytes).append(1, '\0');
            key.append(std::to_string(group.at(name))).append(1, '\n');
        }
        for (const auto& [name, target] : links) {
            key.append(name).append(" -> ").append(target).append(1, '\n');
        }
        return key;
    }
    bool Has(const std::string& name) const { return files.count(name) != 0 || links.count(name) != 0; }
    const std::string* Target(const std::string& name) const {
        const auto found = links.find(name);
        return found == links.end() ? nullptr : &found->second;
    }
    const std::string* Bytes(const std::string& name) const {
        const auto found = files.find(name);
        return found == files.end() ? nullptr : &found->second;
    }
};

// A journal being written has the writer's process id and a serial number in its name: states that differ
// only there are one.
bool IsJournalDraft(const std::string& name) {
    const std::string start = "tmp/moves.";
    const std::string end = ".tmp";
    if (!StartsWith(name, start) || !EndsWith(name, end) || name.size() <= start.size() + end.size()) {
        return false;
    }
    const std::string serial = name.substr(start.size(), name.size() - start.size() - end.size());
    const size_t dash = serial.find('-');
    return dash != std::string::npos && dash > 0 && dash + 1 < serial.size() &&
           serial.find_first_not_of("0123456789-") == std::string::npos &&
           serial.find('-', dash + 1) == std::string::npos;
}

// Numbered as Read numbers them, so that a state read from the disk has the same key.
State Renumbered(State state) {
    std::map<int, int> numbers;
    for (auto& [name, number] : state.group) {
        number = numbers.emplace(number, static_cast<int>(numbers.size())).first->second;
    }
    return state;
}

State Read(const std::string& set) {
    State state;
    state.hasTmp = fs::is_directory(fs::symlink_status(set + "tmp"));
    std::map<std::string, std::string> paths;  // each name's path on disk
    int journalDrafts = 0;
    for (const auto& entry : fs::recursive_directory_iterator(set)) {
        // Its folder, not the entry, is made relative: that would follow a link.
        std::string name = (fs::relative(entry.path().parent_path(), set) / entry.path().filename())
                               .lexically_normal()
                               .string();
        if (entry.is_symlink()) {
            state.links[name] = fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            if (IsJournalDraft(name)) {
                name = "tmp/moves.1-" + std::to_string(journalDrafts++) + ".tmp";
            }
            state.files[name] = TestKit::ReadFile(entry.path());
            paths[name] = entry.path().string();
        }
    }
    // Groups are numbered by their first name, so that equal structures have equal keys.
    std::map<std::pair<dev_t, ino_t>, int> numbers;
    for (const auto& [name, path] : paths) {
        struct stat status {};
        lstat(path.c_str(), &status);
        const int next = static_cast<int>(numbers.size());
        state.group[name] = numbers.emplace(std::pair{status.st_dev, status.st_ino}, next).first->second;
    }
    return state;
}

void Write(const std::string& set, const State& state) {
    for (const auto& entry : fs::directory_iterator(set)) {
        fs::remove_all(entry.path());
    }
    if (state.hasTmp) {
        fs::create_directory(set + "tmp");
    }
    std::map<int, std::string> first;
    for (const auto& [name, bytes] : state.files) {
        const int group = state.group.at(name);
        const auto found = first.find(group);
        if (found != first.end()) {
            fs::create_hard_link(set + found->second, set + name);
        } else {
            TestKit::WriteFile(set + name, bytes);
            first[group] = name;
        }
    }
    for (const auto& [name, target] : state.links) {
        fs::create_symlink(target, set + name);
    }
}

const char* NameOf(Completion completion) {
    switch (completion) {
        case Completion::WHOLE:
            return "WHOLE";
        case Completion::WHOLE_JOURNAL_STAYS:
            return "WHOLE_JOURNAL_STAYS";
        case Completion::MIXED:
            return "MIXED";
        case Completion::REFUSED:
            return "REFUSED";
        case Completion::UNLOCKED:
            break;
    }
    return "UNLOCKED";
}

// A folder of its own, in memory where the machine has a file system there: the walk writes many small
// files.
class Folder {
public:
    Folder() {
        const fs::path memory = "/dev/shm";
        std::error_code error;
        const fs::path base = fs::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0
                                  ? memory
                                  : fs::temp_directory_path();
        mPath = (base / "murmel-explorer-XXXXXX").string();
        if (mkdtemp(mPath.data()) == nullptr) {
            throw std::runtime_error("cannot make " + mPath);
        }
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

struct Stats {
    std::set<std::string> states;
    long steps = 0;
    long failures = 0;
    std::map<std::string, long> oldFilesBack;  // steps, by the line that says that the old files are back
    std::map<std::string, long> byInvariant;   // "(a)" to "(f)"
};

class Explorer {
public:
    explicit Explorer(const SetKind& kind)
        : mKind(kind), mSet(mDir.Path() + "/set/"), mOutside(mDir.Path() + "/outside/") {
        fs::create_directories(mSet + "tmp");
        fs::create_directories(mOutside);
        for (int i = 0; i < kind.files; ++i) {
            const char place = static_cast<char>('a' + i);
            mPlaces.emplace_back(1, place);
            mMoves.emplace_back(mPlaces.back() + ".new", mPlaces.back());
        }
    }

    struct Outcome {
        State after;
        int calls = 0;
        int failedMoveCall = 0;
        std::vector<Call> kinds;  // of each call
        bool died = false;
        Completion result = Completion::WHOLE;
        bool moved = false;
        std::set<size_t> oldFilesBack;               // the lines of kOldFilesBackLines that were said
        std::map<std::string, std::string> outside;  // what the files outside the set hold afterwards
    };

    State Initial() const {
        State state;
        int group = 0;
        for (int i = 0; i < mKind.files; ++i) {
            if (IsLink(i)) {
                state.links[mPlaces[i]] = Target(i);
            } else if (HasOld(i)) {
                state.files[mPlaces[i]] = OldBytes(mPlaces[i][0]);
                state.group[mPlaces[i]] = group++;
            }
            state.files["tmp/" + mMoves[i].first] = FirstNew(i);
            state.group["tmp/" + mMoves[i].first] = group++;
        }
        return Renumbered(state);
    }

    // What earlier versions left: a forward journal whose first `moved` drafts were moved, of which the first
    // `putBack` are back in the journal's folder, their old files renamed from their kept ones onto their
    // places and kept no more (with `renamedBack`). Without, none is put back: an update left it as it died,
    // where it also moved the places that are a host's link to another place; each place's old file was kept
    // as a copy of the file that it leads to, a link that leads nowhere as that link.
    std::vector<State> EarlierStates(bool renamedBack) const {
        std::string journal = std::string("forward") + '\0';
        for (const auto& [draft, place] : mMoves) {
            journal.append(draft).append(1, '\0').append(place).append(1, '\0');
        }
        std::vector<State> states;
        for (int moved = 0; moved <= mKind.files; ++moved) {
            // Those versions kept no link: one that leads nowhere was not renamed back.
            const int most = renamedBack ? std::min(moved, FirstLinkNowhere()) : 0;
            for (int putBack = renamedBack ? 1 : 0; putBack <= most; ++putBack) {
                State state;
                int group = 0;
                const auto add = [&](const std::string& name, const std::string& bytes, bool link = false) {
                    state.files[name] = bytes;
                    state.group[name] = link ? group - 1 : group++;
                };
                for (int i = 0; i < mKind.files; ++i) {
                    const std::string draft = "tmp/" + mMoves[i].first;
                    const bool keptAsLink = Host(i) == kLinkNowhere;
                    if (i >= putBack && i < moved) {
                        add(mPlaces[i], FirstNew(i));
                    } else {
                        add(draft, FirstNew(i));
                        if (IsLink(i) && (i >= moved || keptAsLink)) {
                            state.links[mPlaces[i]] = Target(i);
                        } else if (HasOld(i)) {
                            add(mPlaces[i], OldOf(i));
                        }
                    }
                    if (i >= putBack && keptAsLink) {
                        state.links[draft + ".old"] = Target(i);
                    } else if (i >= putBack && HasOld(i)) {
                        add(draft + ".old", OldOf(i), i >= moved && mKind.links && !IsLink(i));
                    }
                }
                add("tmp/moves", journal);
                states.push_back(Renumbered(state));
            }
        }
        return states;
    }

    // The update's plans: a failure at each call, each move failing with or without its back journal, and
    // a death at any call after the failure; and a death at any call of an update whose moves would all be
    // made.
    std::vector<Plan> UpdatePlans(const State& start) {
        std::vector<Plan> plans;
        const Outcome plain = Updated(start, Base());
        for (int at = 1; at <= plain.calls; ++at) {
            Plan dying = Base();
            dying.dieAt = at;
            AddDeath(plans, dying, plain);
        }
        for (int at = 1; at <= plain.calls; ++at) {
            Plan failing = Base();
            failing.failAt = at;
            plans.push_back(failing);
            const Outcome dry = Updated(start, failing);
            for (int die = at + 1; die <= dry.calls; ++die) {
                Plan dying = failing;
                dying.dieAt = die;
                AddDeath(plans, dying, dry);
            }
        }
        for (int move = 1; move <= mKind.files; ++move) {
            for (const bool backFails : {false, true}) {
                Plan failing = Base();
                failing.failMove = move;
                failing.failBackJournal = backFails;
                const Outcome dry = Updated(start, failing);
                plans.push_back(failing);
                for (int at = dry.failedMoveCall + 1; at <= dry.calls; ++at) {
                    Plan dying = failing;
                    dying.dieAt = at;
                    AddDeath(plans, dying, dry);
                }
            }
        }
        return plans;
    }

    // A completion's plans: a failure or a death at each of its calls, a failure followed by a death at
    // any later call (with `twoFaults`), and read-only with and without syncs.
    std::vector<Plan> CompletionPlans(const State& start, bool twoFaults) {
        std::vector<Plan> plans;
        const Outcome plain = Completed(start, Base(), true);
        for (int at = 1; at <= plain.calls; ++at) {
            Plan dying = Base();
            dying.dieAt = at;
            AddDeath(plans, dying, plain);
            Plan failing = Base();
            failing.failAt = at;
            plans.push_back(failing);
            if (!twoFaults) {
                continue;
            }
            const Outcome dry = Completed(start, failing, true);
            for (int die = at + 1; die <= dry.calls; ++die) {
                dying = failing;
                dying.dieAt = die;
                AddDeath(plans, dying, dry);
            }
        }
        for (const bool syncFails : {false, true}) {
            Plan readOnly = Base();
            readOnly.readOnly = true;
            readOnly.syncFails = syncFails;
            plans.push_back(readOnly);
        }
        return plans;
    }

    // A death at a call of `dry`, the run of the same plan without it; one in a rename, on a file system with
    // links, also as a rename that is a link and then an unlink, cut between the two.
    void AddDeath(std::vector<Plan>& plans, Plan dying, const Outcome& dry) const {
        plans.push_back(dying);
        const size_t call = static_cast<size_t>(dying.dieAt) - 1;
        if (mKind.links && call < dry.kinds.size() && dry.kinds[call] == Call::RENAME) {
            dying.tornRename = true;
            plans.push_back(dying);
        }
    }

    // Runs `step` from `start` under `plan`, and reads the disk as the step left it.
    Outcome Run(const State& start, const Plan& plan, const std::function<void(Outcome&)>& step) {
        for (int i = 0; i < mKind.files; ++i) {
            if (Host(i) == kLinkOutside) {
                TestKit::WriteFile(Target(i), OldBytes(mPlaces[i][0]));
            }
        }
        Write(mSet, start);
        Outcome outcome;
        {
            const TestKit::LogCapture log;
            Arm(mSet, plan);
            step(outcome);
            gArmed = false;
            for (const auto& line : log.Lines()) {
                for (size_t said = 0; said < std::size(kOldFilesBackLines); ++said) {
                    if (line.text.find(kOldFilesBackLines[said].text) != std::string::npos) {
                        outcome.oldFilesBack.insert(said);
                    }
                }
            }
        }
        for (int i = 0; i < mKind.files; ++i) {
            if (Host(i) == kLinkOutside) {
                outcome.outside[mPlaces[i]] = TestKit::ReadFile(Target(i));
            }
        }
        mMostCalls = std::max(mMostCalls, gCalls);
        outcome.calls = gCalls;
        outcome.failedMoveCall = gFailedMoveCall;
        outcome.kinds = gKinds;
        outcome.died = gDead;
        outcome.after = Read(mSet);
        return outcome;
    }

    Outcome Updated(const State& start, const Plan& plan) {
        return Run(start, plan, [&](Outcome& outcome) { outcome.moved = Update(); });
    }

    Outcome Completed(const State& start, const Plan& plan, bool reading) {
        return Run(start, plan, [&](Outcome& outcome) { outcome.result = Complete(reading); });
    }

    // Checks the invariants of one step; false, with a message, when one does not hold.
    bool Check(const State& before, const Plan& plan, const Outcome& outcome, bool isCompletion,
               std::string& failure) const {
        const State& after = outcome.after;
        const bool journal = after.Has("tmp/moves");
        const bool allNew = Every(after, true);
        const bool allOld = Every(after, false);
        if (!outcome.oldFilesBack.empty() && !allOld) {
            failure = "(f) a line says that the old files are back over a set that is not old";
            return false;
        }
        for (const auto& [place, bytes] : outcome.outside) {
            if (bytes != OldBytes(place[0])) {
                failure = "(a) the file outside the set that " + place + " leads to has changed";
                return false;
            }
        }
        if (!allNew) {
            for (int i = 0; i < mKind.files; ++i) {
                if (HasOld(i) && !HoldsOld(after, i) && !(journal && KeepsOld(after, i))) {
                    failure = "(a) the old file of " + mPlaces[i] + " is lost";
                    return false;
                }
            }
        }
        // The journal's own rule, which (a) leans on: an old file stays kept for as long as its journal is
        // there, since the journal may yet move its draft over the place again. Where an earlier version
        // left a journal without one, it is kept again before its draft moves.
        for (int i = 0; journal && i < mKind.files; ++i) {
            const std::string draft = "tmp/" + mMoves[i].first;
            const bool wasKept = !before.Has("tmp/moves") || before.Has(draft + ".old");
            const bool mustKeep = wasKept || !after.Has(draft);
            if (HasOld(i) && mustKeep && !KeepsOld(after, i)) {
                failure = "(a) the kept old file of " + mPlaces[i] + " is gone while its journal stays";
                return false;
            }
        }
        if (!isCompletion || outcome.died) {
            return true;
        }
        const bool saysWhole =
            outcome.result == Completion::WHOLE || outcome.result == Completion::WHOLE_JOURNAL_STAYS;
        if (saysWhole && !allNew && !allOld) {
            failure = std::string("(b) a completion returns ") + NameOf(outcome.result) + " over a mix";
            return false;
        }
        if (before.Has("tmp/moves") && (Every(before, true) || Every(before, false)) && !saysWhole) {
            failure = std::string("(c) a start cannot read a whole set: ") + NameOf(outcome.result);
            return false;
        }
        if (plan.readOnly && before.Key() != after.Key()) {
            failure = "(d) a read-only completion changed the disk";
            return false;
        }
        return true;
    }

    // (e): after a completion without a fault, the set is whole and clean, and the next update works.
    bool CheckClean(const Outcome& outcome, std::string& failure) {
        const State& after = outcome.after;
        if (outcome.result != Completion::WHOLE) {
            failure = std::string("(e) a completion without a fault returns ") + NameOf(outcome.result);
            return false;
        }
        for (const auto& names : {after.files, after.links}) {
            for (const auto& [name, content] : names) {
                if (name == "tmp/moves" || EndsWith(name, ".old") || EndsWith(name, ".old.back") ||
                    EndsWith(name, ".tmp")) {
                    failure = "(e) " + name + " is left";
                    return false;
                }
            }
        }
        if (!Every(after, true) && !Every(after, false)) {
            failure = "(e) the set is mixed";
            return false;
        }
        // A draft that is still a name of its place's file is a move left unfinished. A draft with the old
        // file's bytes may stay so beside a place that is put back, which holds those bytes anyway.
        for (int i = 0; i < mKind.files; ++i) {
            const std::string draft = "tmp/" + mMoves[i].first;
            const std::string* bytes = after.Bytes(draft);
            if (bytes != nullptr && *bytes != OldOf(i) && after.Bytes(mPlaces[i]) != nullptr &&
                after.group.at(draft) == after.group.at(mPlaces[i])) {
                failure = "(e) " + draft + " is left as a name of the file of " + mPlaces[i];
                return false;
            }
        }
        State next = after;
        for (int i = 0; i < mKind.files; ++i) {
            next.files["tmp/" + mMoves[i].first] = NewBytes(mPlaces[i][0], 2);
            next.group["tmp/" + mMoves[i].first] = 1000 + i;
        }
        next.hasTmp = true;
        const Outcome updated = Updated(next, Base());
        // A place that is still a host's link to another place of the set has the update refused.
        if (LeadsToAnotherPlace(after)) {
            if (updated.moved || updated.after.Key() != Renumbered(next).Key()) {
                failure = "(e) the next update is not refused, though a place leads to another";
                return false;
            }
            return true;
        }
        bool whole = updated.moved && !updated.after.Has("tmp/moves");
        for (int i = 0; i < mKind.files; ++i) {
            const std::string* placed = updated.after.Bytes(mPlaces[i]);
            whole = whole && placed != nullptr && *placed == NewBytes(mPlaces[i][0], 2);
        }
        if (!whole) {
            failure = "(e) the next update does not move its set";
            return false;
        }
        return true;
    }

    bool Update() {
        return MoveJournal::MoveTogether(mSet + "tmp/moves", mMoves, IsSetMove,
                                         MoveJournal::RefusedJournal::SET_ASIDE);
    }

    Completion Complete(bool reading) {
        if (reading) {
            const MoveJournal::Reading read;
            return MoveJournal::CompleteMoves(mSet + "tmp/moves", IsSetMove);
        }
        return MoveJournal::CompleteMoves(mSet + "tmp/moves", IsSetMove);
    }

    Plan Base() const {
        Plan plan;
        // Both ways in which a file system refuses links, one for sets of an even number of files.
        plan.linkError = mKind.links ? 0 : mKind.files % 2 == 0 ? EPERM : EXDEV;
        return plan;
    }

    const SetKind& Kind() const { return mKind; }
    // The most calls that changed the disk in one step: none means that they are not replaced.
    int MostCalls() const { return mMostCalls; }
    // Whether an update of the set as it starts moves its files.
    bool UpdateMoves() const { return !LeadsToAnotherPlace(Initial()); }

private:
    char Host(int i) const { return mKind.hosts != nullptr ? mKind.hosts[i] : kPlainPlace; }
    bool IsLink(int i) const { return Host(i) != kPlainPlace; }
    bool LeadsToPlace(int i) const { return IsLink(i) && Host(i) != kLinkOutside && Host(i) != kLinkNowhere; }
    // The target of the host's link at the place.
    std::string Target(int i) const {
        return Host(i) == kLinkOutside   ? mOutside + mPlaces[i]
               : Host(i) == kLinkNowhere ? "gone/" + mPlaces[i]
                                         : std::string(1, Host(i));
    }
    int FirstLinkNowhere() const {
        int i = 0;
        while (i < mKind.files && Host(i) != kLinkNowhere) {
            ++i;
        }
        return i;
    }
    bool HasOld(int i) const { return i + 1 < mKind.files || mKind.lastHasOld; }
    // The bytes that the place held before the update: a link's are those of the file that it leads to.
    std::string OldOf(int i) const { return OldBytes(LeadsToPlace(i) ? Host(i) : mPlaces[i][0]); }
    // The first update's file for the place: one draft may be the old file rewritten unchanged.
    std::string FirstNew(int i) const {
        return i + 1 == mKind.unchanged ? OldBytes(mPlaces[i][0]) : NewBytes(mPlaces[i][0]);
    }

    // The place holds its old file: a host's link is its link again, or, for one that leads to a file, a file
    // of that file's bytes, as a put-back leaves it in the folder's own file.
    bool HoldsOld(const State& state, int i) const {
        const std::string* target = state.Target(mPlaces[i]);
        const std::string* placed = state.Bytes(mPlaces[i]);
        if (IsLink(i) && target != nullptr) {
            return *target == Target(i);
        }
        if (Host(i) == kLinkNowhere) {
            return false;
        }
        if (!HasOld(i)) {
            return !state.Has(mPlaces[i]);
        }
        return placed != nullptr && *placed == OldOf(i);
    }
    // The journal's folder keeps the old file of the place.
    bool KeepsOld(const State& state, int i) const {
        const std::string kept = "tmp/" + mMoves[i].first + ".old";
        if (Host(i) == kLinkNowhere) {
            const std::string* target = state.Target(kept);
            return target != nullptr && *target == Target(i);
        }
        const std::string* bytes = state.Bytes(kept);
        return bytes != nullptr && *bytes == OldOf(i);
    }
    bool LeadsToAnotherPlace(const State& state) const {
        for (int i = 0; i < mKind.files; ++i) {
            const std::string* target = state.Target(mPlaces[i]);
            if (LeadsToPlace(i) && target != nullptr && *target == Target(i)) {
                return true;
            }
        }
        return false;
    }

    // Every place holds its new file, or every place its old one.
    bool Every(const State& state, bool isNew) const {
        for (int i = 0; i < mKind.files; ++i) {
            const std::string* placed = state.Bytes(mPlaces[i]);
            if (isNew ? placed == nullptr || *placed != FirstNew(i) : !HoldsOld(state, i)) {
                return false;
            }
        }
        return true;
    }

    const SetKind mKind;
    const Folder mDir;
    const std::string mSet;
    const std::string mOutside;  // the folder of the files outside the set that places lead to
    std::vector<std::string> mPlaces;
    MoveJournal::Moves mMoves;
    int mMostCalls = 0;
};

std::string Describe(const State& state) {
    std::string text;
    for (const auto& [name, bytes] : state.files) {
        text += " " + name + "=" + bytes.substr(0, bytes.find(' ', 4)) + "#" +
                std::to_string(state.group.at(name)) + "(" + std::to_string(bytes.size()) + ")";
    }
    for (const auto& [name, target] : state.links) {
        text += " " + name + "->" + target;
    }
    return text.empty() ? " (empty)" : text;
}

std::string Describe(const Plan& plan) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (plan.failMove != 0) {
        add("move " + std::to_string(plan.failMove) + " fails");
    }
    if (plan.failBackJournal) {
        add("back journal fails");
    }
    if (plan.failAt != 0) {
        add("call " + std::to_string(plan.failAt) + " fails");
    }
    if (plan.dieAt != 0) {
        add("death at call " + std::to_string(plan.dieAt) +
            (plan.tornRename ? ", a rename leaving both names" : ""));
    }
    if (plan.readOnly) {
        add(plan.syncFails ? "read-only, syncs fail" : "read-only");
    }
    return text.empty() ? "no fault" : text;
}

// The states that an update leaves are all walked, but under a sanitizer, where a step takes several times
// as long: there they are drawn too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kDrawsFirstDepth = true;
#else
constexpr bool kDrawsFirstDepth = false;
#endif

// Walks chains from the set's start and from what an earlier version left, and records what it finds.
class Walk {
public:
    Walk(const SetKind& kind, uint32_t seed) : mExplorer(kind), mRandom(seed) {}

    // Every chain of an update and completions, until no completion reaches a state not reached before;
    // a later depth with more than `maxStates` states (none when 0) has that many of them drawn. The chains
    // from what an earlier version left meet one fault in each completion: their copies cut short by a
    // death, which stay beside the journal, would multiply the states.
    void All(size_t maxStates) {
        const State start = mExplorer.Initial();
        std::vector<State> frontier;
        Reached(start, frontier);
        for (const Plan& plan : mExplorer.UpdatePlans(start)) {
            const auto outcome = mExplorer.Updated(start, plan);
            Checked(start, plan, outcome, false, "update");
            Reached(outcome.after, frontier);
        }
        // Those of an update that moves are reached already; where the update is refused, they are the ones
        // that a journal of an earlier version brings.
        for (const State& earlier : mExplorer.EarlierStates(false)) {
            Reached(earlier, frontier);
        }
        Completions(frontier, maxStates, true);
        for (const State& earlier : mExplorer.EarlierStates(true)) {
            Reached(earlier, frontier);
        }
        Completions(frontier, maxStates, false);
        for (const State& state : mReached) {
            Finished(state);
        }
    }

    const Stats& Result() const { return mStats; }
    int MostCalls() const { return mExplorer.MostCalls(); }
    bool UpdateMoves() const { return mExplorer.UpdateMoves(); }
    const std::vector<std::string>& Failures() const { return mFailures; }
    bool Sampled() const { return mSampled; }

private:
    void Reached(const State& state, std::vector<State>& frontier) {
        if (mStats.states.insert(state.Key()).second) {
            frontier.push_back(state);
            mReached.push_back(state);
        }
    }

    void Completions(std::vector<State>& frontier, size_t maxStates, bool twoFaults) {
        for (int depth = 1; !frontier.empty(); ++depth) {
            if ((depth > 1 || kDrawsFirstDepth) && maxStates != 0 && frontier.size() > maxStates) {
                std::shuffle(frontier.begin(), frontier.end(), mRandom);
                frontier.resize(maxStates);
                mSampled = true;
            }
            std::vector<State> next;
            for (const State& state : frontier) {
                for (const Plan& plan : mExplorer.CompletionPlans(state, twoFaults)) {
                    const auto outcome = mExplorer.Completed(state, plan, true);
                    Checked(state, plan, outcome, true, "completion " + std::to_string(depth));
                    Reached(outcome.after, next);
                }
            }
            frontier = std::move(next);
        }
    }

    void Checked(const State& before, const Plan& plan, const Explorer::Outcome& outcome, bool isCompletion,
                 const std::string& step) {
        Counted(outcome);
        std::string failure;
        if (!mExplorer.Check(before, plan, outcome, isCompletion, failure)) {
            Failed(failure, before, step + ", " + Describe(plan), outcome.after);
        }
    }

    void Counted(const Explorer::Outcome& outcome) {
        ++mStats.steps;
        for (const size_t said : outcome.oldFilesBack) {
            ++mStats.oldFilesBack[kOldFilesBackLines[said].text];
        }
    }

    void Finished(const State& state) {
        const auto outcome = mExplorer.Completed(state, mExplorer.Base(), false);
        Counted(outcome);
        std::string failure;
        if (!mExplorer.Check(state, mExplorer.Base(), outcome, true, failure) ||
            !mExplorer.CheckClean(outcome, failure)) {
            Failed(failure, state, "completion without a fault", outcome.after);
        }
    }

    // The first failure of each invariant is shown, and all are counted.
    void Failed(const std::string& failure, const State& before, const std::string& step,
                const State& after) {
        ++mStats.failures;
        static const bool everyOne = std::getenv("MURMEL_EXPLORE_VERBOSE") != nullptr;
        if (everyOne) {
            std::printf("%s\n    from:%s\n    by %s\n    to:%s\n", failure.c_str(), Describe(before).c_str(),
                        step.c_str(), Describe(after).c_str());
        }
        if (++mStats.byInvariant[failure.substr(0, 3)] == 1) {
            mFailures.push_back(failure + "\n    from:" + Describe(before) + "\n    by " + step +
                                "\n    to:" + Describe(after));
        }
    }

    Explorer mExplorer;
    std::mt19937 mRandom;
    Stats mStats;
    std::vector<State> mReached;
    std::vector<std::string> mFailures;
    bool mSampled = false;
};

// Of each depth of a set of five files, a test run walks this many states.
constexpr size_t kDrawnStates = 20;

constexpr SetKind kSets[] = {
    {"TwoFiles", 2, true, true},
    {"TwoFilesWithoutLinks", 2, true, false},
    {"FiveFiles", 5, true, true},
    {"FiveFilesWithoutLinks", 5, true, false},
    {"LastIsNew", 3, false, true},
    {"LastIsNewWithoutLinks", 3, false, false},
    {"TwoFilesLastUnchanged", 2, true, true, 2},
    {"TwoFilesLastUnchangedWithoutLinks", 2, true, false, 2},
    {"TwoFilesFirstUnchanged", 2, true, true, 1},
    {"TwoFilesFirstUnchangedWithoutLinks", 2, true, false, 1},
    {"FiveFilesLastUnchanged", 5, true, true, 5},
    {"FiveFilesLastUnchangedWithoutLinks", 5, true, false, 5},
    // A host's links: to a file outside the set, to none, and to another place of the set.
    {"FirstLeadsOutside", 2, true, true, 0, "o."},
    {"FirstLeadsOutsideWithoutLinks", 2, true, false, 0, "o."},
    {"FirstLeadsNowhere", 2, true, true, 0, "n."},
    {"FirstLeadsNowhereWithoutLinks", 2, true, false, 0, "n."},
    {"SecondLeadsToFirst", 2, true, true, 0, ".a"},
    {"SecondLeadsToFirstWithoutLinks", 2, true, false, 0, ".a"},
};

uint32_t Seed() {
    const char* given = std::getenv("MURMEL_EXPLORE_SEED");
    return given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                            : std::random_device{}();
}

class JournalExplorer : public testing::TestWithParam<SetKind> {};

// Each invariant holds at every state of every chain walked.
TEST_P(JournalExplorer, EveryChainOfFaultsKeepsTheSet) {
    const uint32_t seed = Seed();
    // Before the first step, so that a walk that stops short can be repeated.
    std::printf("%s: seed %u\n", GetParam().name, seed);
    std::fflush(stdout);
    Walk walk(GetParam(), seed);
    const char* drawn = std::getenv("MURMEL_EXPLORE_STATES");
    const size_t states = GetParam().files < 5 ? 0
                          : drawn != nullptr   ? std::strtoul(drawn, nullptr, 10)
                                               : kDrawnStates;
    walk.All(states);
    ASSERT_GT(walk.MostCalls(), 0) << "the calls that change the disk are not replaced";
    const Stats& stats = walk.Result();
    std::printf("%s: %zu states, %ld steps%s, %ld failures\n", GetParam().name, stats.states.size(),
                stats.steps, walk.Sampled() ? " (states drawn)" : "", stats.failures);
    for (const auto& [line, count] : stats.oldFilesBack) {
        std::printf("  \"%s\" after %ld steps\n", line.c_str(), count);
    }
    for (const auto& [invariant, count] : stats.byInvariant) {
        std::printf("  %s failed %ld times\n", invariant.c_str(), count);
    }
    for (const std::string& failure : walk.Failures()) {
        ADD_FAILURE() << failure;
    }
    EXPECT_EQ(stats.failures, 0);
    // Every set meets failed moves whose old files are put back, by an update where it moves and by both
    // kinds of completion: without each line, (f) does not check what it says.
    for (const OldFilesBackLine& line : kOldFilesBackLines) {
        if (!line.byUpdate || walk.UpdateMoves()) {
            EXPECT_GT(stats.oldFilesBack.count(line.text), 0U) << "no line says \"" << line.text << "\"";
        }
    }
}

// A new file with the old one's bytes counts as either: a set whose moves were all made is whole, and is
// read as whole by a completion on a file system that turned read-only.
TEST(JournalVerdict, ANewFileWithTheOldOnesBytesLeavesAWholeSet) {
    const Folder dir;
    const std::string set = dir.Path() + "/set/";
    fs::create_directories(set + "tmp");
    const std::pair<const char*, std::string> files[] = {
        {"a", "new A"},
        {"b", "unchanged B"},
        {"tmp/a.new.old", "old A"},
        {"tmp/b.new.old", "unchanged B"},
        {"tmp/moves",
         std::string("forward") + '\0' + "a.new" + '\0' + "a" + '\0' + "b.new" + '\0' + "b" + '\0'},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream(set + name, std::ios::binary) << bytes;
    }
    Plan readOnly;
    readOnly.readOnly = true;
    readOnly.syncFails = true;
    Arm(set, readOnly);
    Completion completed = Completion::MIXED;
    {
        const MoveJournal::Reading read;
        completed = MoveJournal::CompleteMoves(set + "tmp/moves", IsSetMove);
    }
    gArmed = false;
    EXPECT_EQ(completed, Completion::WHOLE_JOURNAL_STAYS);
}

// A place whose old file is a host's link leading nowhere holds it only once it is that link again: a
// put-back cut short before it leaves a mix, on a file system that turned read-only.
TEST(JournalVerdict, APlaceWithoutItsKeptLinkIsNotOld) {
    for (const bool linkBack : {false, true}) {
        const Folder dir;
        const std::string set = dir.Path() + "/set/";
        fs::create_directories(set + "tmp");
        fs::create_symlink("gone/a", set + "tmp/a.new.old");
        if (linkBack) {
            fs::create_symlink("gone/a", set + "a");
        }
        const std::pair<const char*, std::string> files[] = {
            {"b", "old B"},
            {"tmp/a.new", "new A"},
            {"tmp/b.new", "new B"},
            {"tmp/b.new.old", "old B"},
            {"tmp/moves",
             std::string("back") + '\0' + "a.new.old" + '\0' + "a" + '\0' + "b.new.old" + '\0' + "b" + '\0'},
        };
        for (const auto& [name, bytes] : files) {
            TestKit::WriteFile(set + name, bytes);
        }
        Plan readOnly;
        readOnly.readOnly = true;
        readOnly.syncFails = true;
        Arm(set, readOnly);
        Completion completed = Completion::WHOLE;
        {
            const MoveJournal::Reading read;
            completed = MoveJournal::CompleteMoves(set + "tmp/moves", IsSetMove);
        }
        gArmed = false;
        SCOPED_TRACE(linkBack ? "the link is back" : "the link is not back");
        EXPECT_EQ(completed, linkBack ? Completion::WHOLE_JOURNAL_STAYS : Completion::MIXED);
    }
}

// A put-back cut between the link and the unlink of its rename leaves a place one file with its draft: the
// place holds its new file, whatever its old one was (a kept file, a kept link, or none), and a start on a
// file system that turned read-only reads the set as whole only where the other place holds its new file
// too.
TEST(JournalVerdict, APlaceThatIsItsDraftsFileHoldsTheNewOne) {
    enum class Old { FILE, LINK, NONE };
    for (const Old old : {Old::FILE, Old::LINK, Old::NONE}) {
        for (const bool otherIsNew : {false, true}) {
            const Folder dir;
            const std::string set = dir.Path() + "/set/";
            fs::create_directories(set + "tmp");
            TestKit::WriteFile(set + "tmp/a.new", "new A");
            fs::create_hard_link(set + "tmp/a.new", set + "a");
            if (old == Old::FILE) {
                TestKit::WriteFile(set + "tmp/a.new.old", "old A");
            } else if (old == Old::LINK) {
                fs::create_symlink("gone/a", set + "tmp/a.new.old");
            }
            TestKit::WriteFile(set + "b", otherIsNew ? "new B" : "old B");
            if (!otherIsNew) {
                TestKit::WriteFile(set + "tmp/b.new", "new B");
            }
            TestKit::WriteFile(set + "tmp/b.new.old", "old B");
            const std::string a = old == Old::NONE ? "a.new" : "a.new.old";
            TestKit::WriteFile(set + "tmp/moves", std::string("back") + '\0' + a + '\0' + "a" + '\0' +
                                                      "b.new.old" + '\0' + "b" + '\0');
            Plan readOnly;
            readOnly.readOnly = true;
            readOnly.syncFails = true;
            Arm(set, readOnly);
            Completion completed = Completion::WHOLE;
            {
                const MoveJournal::Reading read;
                completed = MoveJournal::CompleteMoves(set + "tmp/moves", IsSetMove);
            }
            gArmed = false;
            SCOPED_TRACE(std::string(old == Old::FILE   ? "a's old file kept"
                                     : old == Old::LINK ? "a's link kept"
                                                        : "a had none") +
                         (otherIsNew ? ", b is new" : ", b is old"));
            EXPECT_EQ(completed, otherIsNew ? Completion::WHOLE_JOURNAL_STAYS : Completion::MIXED);
        }
    }
}

// A failed update leaves every place as it was, one that is a host's link leading nowhere too, and keeps no
// copy of that link: whether the journal could say that it puts back or not, and with or without hard links.
TEST(JournalUpdate, AFailedUpdateLeavesADanglingLinkAsItWas) {
    for (const bool backJournalFails : {false, true}) {
        for (const int linkError : {0, EXDEV}) {
            const Folder dir;
            const std::string set = dir.Path() + "/set/";
            fs::create_directories(set + "tmp");
            fs::create_symlink("gone/a", set + "a");
            TestKit::WriteFile(set + "b", "old B");
            TestKit::WriteFile(set + "tmp/a.new", "new A");
            TestKit::WriteFile(set + "tmp/b.new", "new B");
            Plan plan;
            plan.failMove = 2;
            plan.failBackJournal = backJournalFails;
            plan.linkError = linkError;
            Arm(set, plan);
            const bool moved = MoveJournal::MoveTogether(set + "tmp/moves", {{"a.new", "a"}, {"b.new", "b"}},
                                                         IsSetMove, MoveJournal::RefusedJournal::SET_ASIDE);
            gArmed = false;
            SCOPED_TRACE(std::string(backJournalFails ? "back journal fails" : "back journal written") +
                         (linkError != 0 ? ", without links" : ""));
            EXPECT_FALSE(moved);
            std::error_code error;
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(set + "a")));
            EXPECT_EQ(fs::read_symlink(set + "a", error).string(), "gone/a");
            EXPECT_EQ(TestKit::ReadFile(set + "b"), "old B");
            EXPECT_EQ(TestKit::ReadFile(set + "tmp/a.new"), "new A");
            EXPECT_FALSE(fs::exists(fs::symlink_status(set + "tmp/moves")));
            EXPECT_FALSE(fs::exists(fs::symlink_status(set + "tmp/a.new.old")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, JournalExplorer, testing::ValuesIn(kSets),
                         [](const testing::TestParamInfo<SetKind>& set) { return set.param.name; });

}  // namespace
}  // namespace AudioEngine::Speech::Utils
