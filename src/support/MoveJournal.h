#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace AudioEngine::Speech::Utils {

// Replaces a set of files together, so that readers find them all old or all new, also when the process
// dies or the power fails part way. The drafts are made in a folder of their own (the journal's folder),
// and each goes onto its place in the folder above. Before the first move, the journal lists the moves and
// each old file is kept beside its draft (a hard link, or where there are none a copy); the drafts, the kept
// files and the journal are synced, and so is each folder before the journal that depends on it is removed.
// In the journal's folder nothing is made, written or removed through a link.
//
// Processes and threads that share a folder of places take turns through two locks on that folder (see
// FolderLock): a build holds the build lock while it uses the folder
// of drafts, the moves and the completion of a journal hold the set lock exclusively, and a reader holds
// it shared while it reads the set (see Reading).
class MoveJournal {
public:
    // One move takes a draft, named as it stands in the journal's folder, onto its place, named as it
    // stands in the folder above that. Names hold no "/".
    using Moves = std::vector<std::pair<std::string, std::string>>;
    // Says which draft may go onto which place: a journal that names any other move is refused.
    using MoveRule = bool (*)(const std::string& draft, const std::string& place);

    enum class Completion {
        WHOLE,  // there is no journal, or its moves were finished or undone: the places are all old or new
        // The places are all old or all new, but the journal stays: it could not be removed, or the moves
        // could be neither finished nor undone (a file system that turned read-only, also where syncs fail
        // too). The places may be read, but no drafts made until a later completion removes it.
        WHOLE_JOURNAL_STAYS,
        MIXED,     // the journal stays, and a later completion must try again before the places are read
        REFUSED,   // the journal is unreadable or names a move that the rule refuses; it moved nothing
        UNLOCKED,  // the set lock could not be taken; nothing was done
    };

    // What the moves of a new journal do with an earlier one that the rule refuses.
    enum class RefusedJournal {
        STAYS,      // it stays, and the moves are not made: they are only part of a set
        SET_ASIDE,  // renamed to its name with ".refused" first, replacing an earlier one: they make a set
    };

    // Moves the drafts onto their places under the set lock. True when every move was made. False, logged,
    // when a move is not allowed, a draft is missing, a place is a link that leads through another place of
    // the set (nothing is changed then), an earlier journal is pending, a sync failed before the first move,
    // or a move failed: then every place holds its old file again (or, should that fail too, the journal
    // stays for the next completion), and each draft that was not moved is where it was.
    static bool MoveTogether(const std::string& journal, const Moves& moves, MoveRule allowed,
                             RefusedJournal refused);

    // Finishes the moves of a journal that a dead process left, and removes it; where a move cannot be
    // made, the old files go back instead. Each place is judged by the file it holds; one that is still a
    // link through another place of the set (an earlier version moved such sets) by that link, which holds
    // its old file and is left as it is. What a dead process left of the journal's own files in its folder
    // (kept old files once no journal needs them, journals being written) is removed. Takes the set lock
    // exclusively, unless the journal's folder is held by a Reading of this thread, which has completed it
    // already. Journals of earlier versions, whose moves are whole paths, are read when those paths lie in
    // the journal's folder and the folder above; they kept no old files, so they can only be finished.
    static Completion CompleteMoves(const std::string& journal, MoveRule allowed);

    // While one lives on a thread, each folder of places whose journal CompleteMoves completes on that
    // thread stays locked for reading until the Reading ends, or until LetGo: no set there is moved
    // meanwhile, by this process or another, so a start reads one whole set. The lock is shared, or
    // exclusive where the journal stays after its moves. Nested Readings leave it to the outer one.
    // While it holds one folder, a Reading does not wait for another's lock: a writer of that one could be
    // waiting for the first. Not copyable; ends on the thread that made it.
    class Reading {
    public:
        Reading();
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

        // Lets go of the folder of places of `journal`, whose set this thread does not read after all, so
        // that it may wait for the next folder that it reads.
        static void LetGo(const std::string& journal);

    private:
        bool mOuter;
    };
};

// A lock on a folder, across processes by `flock`, and across the threads of this process by a lock of the
// folder's own, which is always taken first. The set lock is taken on the folder itself, so that a reader
// writes nothing, also on a read-only partition; the build lock on a file in it that the first build makes,
// and that is never removed.
class FolderLock {
public:
    enum Kind { BUILD, SET };
    // A name that no file of a set has.
    static constexpr char kBuildLockName[] = ".build.lock";

    // Waits for the lock, unless `wait` is false: it is then held only if it was free. A thread that holds a
    // folder's build lock holds it again at once, for a build that is a step of its own.
    FolderLock(const std::string& folder, Kind kind, bool exclusive, bool wait = true);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False, logged, when the folder or the build lock's file cannot be opened, or the lock was busy and
    // not waited for.
    bool IsHeld() const { return mHeld; }

private:
    struct State;
    std::unique_ptr<State> mState;
    bool mHeld = false;
};

}  // namespace AudioEngine::Speech::Utils
