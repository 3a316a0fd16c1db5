#include <sys/mman.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include <gmock/gmock.h>

#include "kit/Files.h"
#include "support/FileUtil.h"
#include "support/MoveJournal.h"
#include "support/ReadFstUtil.h"
#include "support/VersionControl.h"

namespace AudioEngine::Speech::Utils {
namespace {

namespace fs = std::filesystem;
using TestKit::ReadFile;
using TestKit::TempDir;

TEST(FileUtil, Paths) {
    const TempDir dir;
    EXPECT_EQ(FileUtil::GetRealPath(dir / "."), fs::canonical(dir.Path()).string() + "/");
    EXPECT_EQ(FileUtil::GetRealPath(dir / "missing"), "");
    for (const auto& [path, parent] : {std::pair{"/a/b/", "/a"}, {"/a/b", "/a"}, {"/", ""}, {"a", "a"}}) {
        EXPECT_EQ(FileUtil::GetParentDirName(path), parent);
    }
}

TEST(FileUtil, DeletingFollowsNoLinkAndStopsAtItsLimits) {
    const TempDir dir;
    dir.Write("outside/file", "kept");
    dir.Write("tree/sub/file", "x");
    fs::create_directory_symlink(dir / "outside", dir / "tree/link");
    EXPECT_FALSE(FileUtil::DeleteDir((dir / "tree").c_str(), 499));
    FileUtil::ClearDir(dir / "tree");
    EXPECT_TRUE(fs::is_empty(dir / "tree"));
    EXPECT_EQ(ReadFile(dir / "outside/file"), "kept");

    ASSERT_EQ(mkfifo((dir / "tree/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(FileUtil::DeleteDir((dir / "tree").c_str()));
    EXPECT_FALSE(FileUtil::OpenForReading(dir / "tree/pipe"));
}

TEST(FileUtil, CopyingReportsEveryErrorAndNeverHarmsTheSource) {
    const TempDir dir;
    const std::string content(40000, 'x');
    const std::string source = dir.Write("source", content);
    EXPECT_TRUE(FileUtil::CopyFile(source.c_str(), dir.Write("copy", content + "longer").c_str()));
    EXPECT_EQ(ReadFile(dir / "copy"), content);
    EXPECT_TRUE(FileUtil::CopyFile(source.c_str(), (dir / "./source").c_str()));
    EXPECT_EQ(ReadFile(source), content);
    EXPECT_FALSE(FileUtil::CopyFile(source.c_str(), "/dev/full"));
    EXPECT_FALSE(FileUtil::CopyFile(dir.Path().c_str(), (dir / "copy").c_str()));
}

// A draft made anew replaces whatever stands under its name, a link too, and writes nothing through it.
TEST(FileUtil, ANewFileReplacesALinkUnderItsName) {
    const TempDir dir;
    const std::string outside = dir.Write("outside", "kept");
    for (const std::string& target : {outside, dir / "missing"}) {
        fs::remove(dir / "draft");
        fs::create_symlink(target, dir / "draft");
        EXPECT_TRUE(FileUtil::WriteNewFile(dir / "draft", "new"));
        EXPECT_FALSE(fs::is_symlink(dir / "draft"));
        EXPECT_EQ(ReadFile(dir / "draft"), "new");
    }
    EXPECT_EQ(ReadFile(outside), "kept");
    EXPECT_FALSE(fs::exists(dir / "missing"));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(FileUtil::WriteNewFile(dir / "folder", "new"));
}

TEST(FileUtil, MapsFilesUpTo100MiB) {
    const TempDir dir;
    const std::string path = dir.Write("file", "");
    for (const auto& [bytes, mapped] : {std::pair{0UL, false}, {104857600, true}, {104857601, false}}) {
        fs::resize_file(path, bytes);
        unsigned long size = 1;
        void* address = FileUtil::OpenReadonlyMmap(path.c_str(), MAP_SHARED, size);
        EXPECT_EQ(address != nullptr, mapped);
        EXPECT_EQ(size, mapped ? bytes : 0);
        if (mapped) {
            FileUtil::UnMap(address, size);
        }
    }
}

constexpr MoveJournal::Completion kWhole = MoveJournal::Completion::WHOLE;
constexpr MoveJournal::Completion kRefused = MoveJournal::Completion::REFUSED;
constexpr MoveJournal::RefusedJournal kSetAside = MoveJournal::RefusedJournal::SET_ASIDE;

// The journal's rule: "a.new" goes onto "a", "b.new" onto "b", nothing else.
bool IsSetMove(const std::string& draft, const std::string& place) {
    return (draft == "a.new" && place == "a") || (draft == "b.new" && place == "b");
}

std::string Fields(const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) {
        text.append(field).push_back('\0');
    }
    return text;
}

// A set of two files in "set", with the drafts of new ones and the journal in "set/tmp".
class MoveJournalTest : public testing::Test {
protected:
    MoveJournalTest() {
        mDir.Write("set/a", "old A");
        mDir.Write("set/b", "old B");
        mDir.Write("set/tmp/a.new", "A");
        mDir.Write("set/tmp/b.new", "B");
    }

    std::string Journal() const { return mDir / "set/tmp/moves"; }
    std::string Set() const { return ReadFile(mDir / "set/a") + "," + ReadFile(mDir / "set/b"); }
    // What the folder of drafts holds but the drafts: the journal, or old files kept aside.
    std::vector<std::string> LeftOver() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mDir / "set/tmp")) {
            const std::string name = entry.path().filename().string();
            if (name != "a.new" && name != "b.new") {
                names.push_back(name);
            }
        }
        return names;
    }

    const TempDir mDir;
    const MoveJournal::Moves mMoves = {{"a.new", "a"}, {"b.new", "b"}};
};

TEST_F(MoveJournalTest, MovesAllTogether) {
    EXPECT_TRUE(MoveJournal::MoveTogether(Journal(), mMoves, IsSetMove, kSetAside));
    EXPECT_EQ(Set(), "A,B");
    EXPECT_THAT(LeftOver(), testing::IsEmpty());
    EXPECT_TRUE(fs::is_empty(mDir / "set/tmp"));
}

// A move that fails, on whichever file, puts the old set back whole and leaves no journal to change it
// later; moves that a journal does not allow move nothing.
TEST_F(MoveJournalTest, AFailedOrRefusedMoveLeavesTheOldSet) {
    for (const std::string blocked : {"set/a", "set/b"}) {
        SCOPED_TRACE(blocked);
        fs::rename(mDir / blocked, mDir / "set/kept");
        fs::create_directories(mDir / blocked + "/in the way");
        EXPECT_FALSE(MoveJournal::MoveTogether(Journal(), mMoves, IsSetMove, kSetAside));
        EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
        fs::remove_all(mDir / blocked);
        fs::rename(mDir / "set/kept", mDir / blocked);
        EXPECT_EQ(Set(), "old A,old B");
        EXPECT_EQ(ReadFile(mDir / "set/tmp/b.new"), "B");
        EXPECT_THAT(LeftOver(), testing::IsEmpty());
        mDir.Write("set/tmp/a.new", "A");
    }
    for (const MoveJournal::Moves& refused :
         {MoveJournal::Moves{{"a.new", "b"}}, MoveJournal::Moves{{"a.new", "../a"}},
          MoveJournal::Moves{{"a.new", "a"}, {"c.new", "c"}}}) {
        EXPECT_FALSE(MoveJournal::MoveTogether(Journal(), refused, IsSetMove, kSetAside));
    }
    fs::remove(mDir / "set/tmp/b.new");
    EXPECT_FALSE(MoveJournal::MoveTogether(Journal(), mMoves, IsSetMove, kSetAside));
    EXPECT_EQ(Set(), "old A,old B");
    EXPECT_THAT(LeftOver(), testing::IsEmpty());
}

// Journals as a dead process leaves them: this version's, and an earlier version's, whose moves are whole
// paths. Those are finished whichever of their moves were made; a journal that moves any file but the
// set's own, or is damaged, is refused: it moves nothing and stays.
TEST_F(MoveJournalTest, CompletingAJournalFinishesOnlyTheSetsOwnMoves) {
    EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
    const std::string tmp = mDir / "set/tmp";
    const std::string set = mDir / "set";
    const std::string outside = mDir.Write("outside/a", "outside");
    struct Case {
        std::string journal;
        bool completed;
    };
    const Case cases[] = {
        {Fields({"forward", "a.new", "a", "b.new", "b"}), true},
        {Fields({tmp + "//a.new", set + "/a", tmp + "/b.new", set + "//b"}), true},
        {Fields({"forward", "a.new", "b"}), false},
        {Fields({"forward", "a.new", "../outside/a"}), false},
        {Fields({"forward", "a.new", outside}), false},
        {Fields({tmp + "/a.new", outside}), false},
        {Fields({mDir / "outside/a", set + "/a"}), false},
        {Fields({tmp + "/a.new", set + "/a", tmp + "/b.new", mDir / "b"}), false},
        {"", false},
        {"a.new", false},
        {Fields({"a.new"}), false},
        {"forward", false},
        {Fields({"forward", "a.new"}), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.journal));
        for (const bool firstMoved : {false, true}) {
            mDir.Write("set/a", "old A");
            mDir.Write("set/b", "old B");
            mDir.Write("set/tmp/a.new", "A");
            mDir.Write("set/tmp/b.new", "B");
            if (firstMoved) {
                fs::rename(tmp + "/a.new", set + "/a");
            }
            mDir.Write("set/tmp/moves", test.journal);
            EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), test.completed ? kWhole : kRefused);
            EXPECT_EQ(fs::exists(Journal()), !test.completed);
            EXPECT_EQ(Set(), test.completed ? "A,B" : firstMoved ? "A,old B" : "old A,old B");
            EXPECT_EQ(ReadFile(outside), "outside");
            fs::remove(Journal());
        }
    }
}

// A journal of this version keeps the old files until every move is made: one that cannot be finished
// puts them back, and so does one that was putting them back when the process died.
TEST_F(MoveJournalTest, AJournalThatCannotBeFinishedPutsTheOldSetBack) {
    mDir.Write("set/tmp/a.new.old", "old A");
    mDir.Write("set/tmp/b.new.old", "old B");
    fs::rename(mDir / "set/tmp/a.new", mDir / "set/a");
    fs::remove(mDir / "set/tmp/b.new");
    fs::create_directories(mDir / "set/tmp/b.new/cannot move");
    mDir.Write("set/tmp/moves", Fields({"forward", "a.new", "a", "b.new", "b"}));
    EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
    EXPECT_EQ(Set(), "old A,old B");
    EXPECT_THAT(LeftOver(), testing::IsEmpty());

    fs::remove_all(mDir / "set/tmp/b.new");
    mDir.Write("set/b", "B");  // its draft had been moved, and the old "a" put back
    mDir.Write("set/tmp/b.new.old", "old B");
    mDir.Write("set/tmp/moves", Fields({"back", "a.new.old", "a", "b.new.old", "b"}));
    EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
    EXPECT_EQ(Set(), "old A,old B");
    EXPECT_THAT(LeftOver(), testing::IsEmpty());

    // Replayed after it was finished, as a power cut may leave it with its kept files and its drafts gone:
    // the places hold their old files, and keep them.
    fs::remove(mDir / "set/tmp/a.new");
    fs::remove(mDir / "set/tmp/b.new");
    mDir.Write("set/tmp/moves", Fields({"back", "a.new.old", "a", "b.new.old", "b"}));
    EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
    EXPECT_EQ(Set(), "old A,old B");

    // A place that had no old file loses its new one again.
    mDir.Write("set/tmp/moves", Fields({"back", "a.new", "a"}));
    EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
    EXPECT_FALSE(fs::exists(mDir / "set/a"));
    EXPECT_EQ(ReadFile(mDir / "set/tmp/a.new"), "old A");
}

// A forward journal that stayed while the old files were put back, and whose move fails again when it is
// replayed: the old file of a place whose draft is moved over it once more still comes back, also where an
// earlier version had used its kept copy up in putting it back. The kept copies and what put them back go
// with the journal.
TEST_F(MoveJournalTest, AReplayWhoseMoveFailsAgainKeepsTheOldFiles) {
    for (const bool keptCopyUsedUp : {true, false}) {
        SCOPED_TRACE(keptCopyUsedUp ? "kept copy used up" : "kept copy there");
        mDir.Write("set/a", "old A");
        mDir.Write("set/tmp/a.new", "A");
        mDir.Write("set/tmp/b.new", "B");
        if (!keptCopyUsedUp) {
            mDir.Write("set/tmp/a.new.old", "old A");
            mDir.Write("set/tmp/a.new.old.back", "old A");
        }
        fs::remove_all(mDir / "set/b");
        fs::create_directories(mDir / "set/b/in the way");
        mDir.Write("set/tmp/moves", Fields({"forward", "a.new", "a", "b.new", "b"}));
        EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
        EXPECT_EQ(ReadFile(mDir / "set/a"), "old A");
        EXPECT_EQ(ReadFile(mDir / "set/tmp/a.new"), "A");
        EXPECT_THAT(LeftOver(), testing::IsEmpty());
    }
}

// Where a rename is a link and then an unlink, a power cut may leave a place and its draft one file: the
// place holds its new file. A completion finishes that move, and one whose next move fails puts the kept old
// file back over it rather than keep the new file as the old one; a put-back cut so takes the new file back
// to its draft, also from a place that had no old file.
TEST_F(MoveJournalTest, ARenameThatLeftBothNamesHasMoved) {
    struct Case {
        const char* name;
        std::vector<std::string> journal;
        bool bBlocked;  // a folder stands where b, which had no file, is to be
        bool aHadFile;
        const char* a;  // what a holds afterwards, or nullptr for no file; its draft stays but after "A"
    };
    const Case cases[] = {
        {"finished", {"forward", "a.new", "a", "b.new", "b"}, false, true, "A"},
        {"next move fails", {"forward", "a.new", "a", "b.new", "b"}, true, true, "old A"},
        {"put back", {"back", "a.new.old", "a", "b.new.old", "b"}, false, true, "old A"},
        {"put back, a had no file", {"back", "a.new", "a", "b.new.old", "b"}, false, false, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        mDir.Write("set/b", "old B");
        mDir.Write("set/tmp/a.new", "A");
        mDir.Write("set/tmp/b.new", "B");
        if (test.aHadFile) {
            mDir.Write("set/tmp/a.new.old", "old A");
        }
        fs::remove(mDir / "set/a");
        fs::create_hard_link(mDir / "set/tmp/a.new", mDir / "set/a");
        if (test.bBlocked) {
            fs::remove(mDir / "set/b");
            fs::create_directories(mDir / "set/b/in the way");
        } else {
            mDir.Write("set/tmp/b.new.old", "old B");
        }
        mDir.Write("set/tmp/moves", Fields(test.journal));
        EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
        EXPECT_THAT(LeftOver(), testing::IsEmpty());
        EXPECT_EQ(fs::exists(mDir / "set/a"), test.a != nullptr);
        if (test.a != nullptr) {
            EXPECT_EQ(ReadFile(mDir / "set/a"), test.a);
        }
        const bool moved = test.a != nullptr && std::string(test.a) == "A";
        EXPECT_EQ(fs::exists(mDir / "set/tmp/a.new"), !moved);
        if (!moved) {
            EXPECT_EQ(ReadFile(mDir / "set/tmp/a.new"), "A");
        }
        if (test.bBlocked) {
            fs::remove_all(mDir / "set/b");
        } else {
            EXPECT_EQ(ReadFile(mDir / "set/b"), moved ? "B" : "old B");
        }
    }
}

// A place may be a link of the host's to its file: a copy of that file is kept, and put back after a failed
// move as a file of the set's own; the host's file is left as it was, and shares nothing with the place.
TEST_F(MoveJournalTest, AFailedMoveOverAPlaceThatIsALinkPutsItsFileBack) {
    fs::remove(mDir / "set/a");
    const std::string hosts = mDir.Write("host/a", "old A");
    fs::create_symlink(hosts, mDir / "set/a");
    fs::remove(mDir / "set/b");
    fs::create_directories(mDir / "set/b/in the way");
    EXPECT_FALSE(MoveJournal::MoveTogether(Journal(), mMoves, IsSetMove, kSetAside));
    EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
    EXPECT_EQ(ReadFile(mDir / "set/a"), "old A");
    EXPECT_FALSE(fs::equivalent(mDir / "set/a", hosts));
    EXPECT_EQ(ReadFile(hosts), "old A");
    EXPECT_EQ(ReadFile(mDir / "set/tmp/a.new"), "A");
    EXPECT_THAT(LeftOver(), testing::IsEmpty());
}

// A folder of drafts that is a link leads elsewhere: neither a new journal nor one found there moves,
// and what the link leads to stays as it was.
TEST_F(MoveJournalTest, AFolderOfDraftsThatIsALinkMovesNothing) {
    fs::rename(mDir / "set/tmp", mDir / "elsewhere");
    fs::create_directory_symlink(mDir / "elsewhere", mDir / "set/tmp");
    EXPECT_FALSE(MoveJournal::MoveTogether(Journal(), mMoves, IsSetMove, kSetAside));
    EXPECT_FALSE(fs::exists(mDir / "elsewhere/moves"));

    mDir.Write("elsewhere/moves", Fields({"forward", "a.new", "a", "b.new", "b"}));
    mDir.Write("elsewhere/a.new.old", "not kept by the set");
    EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kRefused);
    EXPECT_EQ(Set(), "old A,old B");
    EXPECT_EQ(ReadFile(mDir / "elsewhere/a.new"), "A");
    EXPECT_EQ(ReadFile(mDir / "elsewhere/a.new.old"), "not kept by the set");
    EXPECT_TRUE(fs::exists(mDir / "elsewhere/moves"));
}

// A link in the folder of drafts where the journal keeps or puts back an old file leads nowhere: it is
// removed, not followed, and the moves are made or undone without writing where it points.
TEST_F(MoveJournalTest, ALinkWhereAFileIsKeptIsRemovedNotFollowed) {
    const std::string outside = mDir / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside + "/kept", mDir / "set/tmp/a.new.old");
    mDir.Write("set/tmp/b.new.old", "old B");
    mDir.Write("set/tmp/moves", Fields({"forward", "a.new", "a", "b.new", "b"}));
    EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
    EXPECT_EQ(Set(), "A,B");

    mDir.Write("set/tmp/a.new.old", "old A");
    fs::create_symlink(outside + "/back", mDir / "set/tmp/a.new.old.back");
    mDir.Write("set/tmp/moves", Fields({"back", "a.new.old", "a"}));
    EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
    EXPECT_EQ(Set(), "old A,B");
    EXPECT_EQ(ReadFile(mDir / "set/tmp/a.new"), "A");

    mDir.Write("set/tmp/b.new", "B2");
    fs::create_symlink(outside + "/update", mDir / "set/tmp/a.new.old");
    EXPECT_TRUE(MoveJournal::MoveTogether(Journal(), mMoves, IsSetMove, kSetAside));
    EXPECT_EQ(Set(), "A,B2");
    EXPECT_THAT(LeftOver(), testing::IsEmpty());
    EXPECT_TRUE(fs::is_empty(outside));
}

// A place that is a host's link through another place of its set shares that place's file: however the link
// is spelled, and whether that place has a file yet, an update refuses the set and changes nothing. A journal
// that an earlier version left over such a set, after the other place's move, and whose move of the link
// cannot be made, puts the other place's old file back and leaves the link as it is, also where the link's
// kept copy was made again from the other place's new file. A link to a file outside the set, or to none, is
// the host's own, even where that file bears another place's name, and so is a link to itself: it gives way
// to the new file.
TEST_F(MoveJournalTest, APlaceThatLeadsToAnotherPlaceOfItsSetIsNotReplacedApart) {
    const std::string outside = mDir / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(mDir / "set", outside + "/set");
    fs::create_symlink("../set/a", outside + "/to-a");
    mDir.Write("outside/a", "old A");
    mDir.Write("outside/b", "old B");
    fs::create_symlink("b", outside + "/to-b");
    const auto newOf = [](char place) { return std::string(1, static_cast<char>(std::toupper(place))); };
    const auto oldOf = [&](char place) { return "old " + newOf(place); };
    struct Case {
        char link;  // the place that is the host's link
        std::string target;
        bool leadsToOther;
    };
    const Case cases[] = {
        {'b', "a", true},
        {'b', "./a", true},
        {'b', mDir / "set/a", true},
        {'b', "../set/a", true},
        {'b', "../outside/set/a", true},
        {'b', "../outside/to-a", true},
        {'a', "b", true},
        {'a', "../outside/set/b", true},
        {'b', "../outside/b", false},
        {'b', "../outside/to-b", false},
        {'b', "x", false},
        {'b', "gone/b", false},
        // Outside the set, under the other place's name.
        {'a', "../outside/b", false},
        {'a', "../outside/to-b", false},
        {'b', "../outside/a", false},
        {'b', "gone/a", false},
        // To itself.
        {'b', "b", false},
        {'b', "../outside/set/b", false},
        {'a', "a", false},
    };
    for (const Case& test : cases) {
        const char other = test.link == 'a' ? 'b' : 'a';
        const std::string link(1, test.link);
        const std::string place(1, other);
        const std::string linkPath = mDir / ("set/" + link);
        const std::string placePath = mDir / ("set/" + place);
        for (const bool otherHasFile : {true, false}) {
            SCOPED_TRACE(link + " -> " + test.target + (otherHasFile ? "" : ", " + place + " has no file"));
            const auto makeSet = [&] {
                fs::remove_all(mDir / "set");
                fs::create_directories(mDir / "set/tmp");
                mDir.Write("set/x", "old B");  // in the folder, but no place of the set
                if (otherHasFile) {
                    mDir.Write("set/" + place, oldOf(other));
                }
                fs::create_symlink(test.target, linkPath);
                mDir.Write("set/tmp/a.new", "A");
                mDir.Write("set/tmp/b.new", "B");
            };
            makeSet();
            const auto before = TestKit::FolderTree(mDir.Path());
            const bool moved = MoveJournal::MoveTogether(Journal(), mMoves, IsSetMove, kSetAside);
            EXPECT_EQ(moved, !test.leadsToOther);
            if (moved != !test.leadsToOther) {
                continue;  // what follows would only show the same fault again
            }
            if (moved) {
                EXPECT_EQ(Set(), "A,B");
                EXPECT_FALSE(fs::is_symlink(linkPath));
                EXPECT_EQ(ReadFile(outside + "/a"), "old A");
                EXPECT_EQ(ReadFile(outside + "/b"), "old B");
                EXPECT_EQ(ReadFile(mDir / "set/x"), "old B");
                continue;
            }
            EXPECT_TRUE(TestKit::FolderTree(mDir.Path()) == before);
            const std::string linkDraft = "set/tmp/" + link + ".new";
            const std::string otherDraft = "set/tmp/" + place + ".new";
            for (const bool keptAgain : {false, true}) {
                SCOPED_TRACE(keptAgain ? "kept again from the new file" : "kept as the update kept it");
                makeSet();
                fs::rename(mDir / otherDraft, placePath);
                if (otherHasFile) {
                    mDir.Write(otherDraft + ".old", oldOf(other));
                }
                if (otherHasFile || keptAgain) {
                    mDir.Write(linkDraft + ".old", keptAgain ? newOf(other) : oldOf(other));
                } else {
                    fs::create_symlink(test.target, mDir / (linkDraft + ".old"));
                }
                fs::remove(mDir / linkDraft);
                fs::create_directories(mDir / (linkDraft + "/cannot move"));
                mDir.Write("set/tmp/moves", Fields({"forward", place + ".new", place, link + ".new", link}));
                EXPECT_EQ(MoveJournal::CompleteMoves(Journal(), IsSetMove), kWhole);
                EXPECT_EQ(fs::exists(placePath), otherHasFile);
                std::error_code noLink;
                EXPECT_EQ(fs::read_symlink(linkPath, noLink).string(), test.target);
                if (otherHasFile) {
                    EXPECT_EQ(ReadFile(placePath), oldOf(other));
                }
                EXPECT_EQ(ReadFile(mDir / otherDraft), newOf(other));
                fs::remove_all(mDir / linkDraft);
                mDir.Write(linkDraft, newOf(test.link));
                EXPECT_TRUE(TestKit::FolderTree(mDir.Path()) == before);
            }
        }
    }
}

TEST(VersionControl, TheTrailerStartsAtTheLastAngleBracket) {
    const TempDir dir;
    const std::string longest = "<Version>" + std::string(119, 'v');
    const std::pair<std::string, std::string> cases[] = {{"<Nnet>\n<Version> 1.0.3\n", "<Version> 1.0.3\n"},
                                                         {"x" + longest, longest},
                                                         {longest + "v", ""},
                                                         {"<Vers", ""},
                                                         {"<Version> 1 <b>", ""},
                                                         {"", ""}};
    for (const auto& [content, expected] : cases) {
        std::string version;
        EXPECT_EQ(VersionControl::GetModelVersion(dir.Write("file", content), version), !expected.empty());
        EXPECT_EQ(version, expected);
    }
}

TEST(VersionControl, AGraphSetTakesTheModelsTrailer) {
    const TempDir dir;
    const ModelPath paths{dir.Write("model", "m<Version> 2\n"), dir.Write("tree", "<Version> 1\n"),
                          dir.Write("fst", "f")};
    const auto add = [&] {
        return VersionControl::AddModelVersion(paths.acousticModel, paths.graph, dir.Write("words", "a 1\n"),
                                               dir.Write("cfg", ""), dir / "w2p");
    };
    EXPECT_FALSE(add());
    EXPECT_EQ(VersionControl::CheckModelVersion(paths, false), 3);
    dir.Write("w2p", "p");
    ASSERT_TRUE(add());
    EXPECT_EQ(ReadFile(paths.graph), "f\n<Version> 2\n");
    EXPECT_EQ(ReadFile(dir / "words"), "a 1\n<Version> 2\n");
    EXPECT_EQ(VersionControl::CheckModelVersion(paths, false), 0);
    EXPECT_EQ(VersionControl::CheckModelVersion(paths, true), 2);
    EXPECT_EQ(VersionControl::CheckModelVersion({paths.tree, "", paths.graph}, false), 1);
    EXPECT_FALSE(VersionControl::AddSingleModelVersion("/dev/full", "<Version> 2\n", false));
}

TEST(ReadFstUtil, GivesTheTextBeforeTheFirstTrailer) {
    const TempDir dir;
    std::string manyLines;
    for (int i = 0; i < 50002; ++i) {
        manyLines += "w 1\n";
    }
    for (const std::string& table :
         {std::string("a 1\n\nb\t2\n"), manyLines, std::string(3000, 'w') + " 1\n"}) {
        for (const char* tail : {"", "<Version> 1", "<Version> 1\n\n", "<Version> 1\n<Version> 22\n"}) {
            EXPECT_TRUE(ReadFstUtil::ReadFstString(dir.Write("words", table + tail)) == table) << tail;
        }
    }
    EXPECT_EQ(ReadFstUtil::ReadFstString(dir.Write("words", "a 1\nb 2 3\n")), "");
    EXPECT_EQ(ReadFstUtil::ReadFstString(dir / "missing"), "");
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
