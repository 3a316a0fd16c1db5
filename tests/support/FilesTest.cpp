#include <sys/mman.h>
#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>

#include "kit/Files.h"
#include "support/FileUtil.h"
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

// A journal that a dead process left is finished, whichever of its moves were made; one that is damaged
// is kept and refused.
TEST(FileUtil, CompletingMovesFinishesAJournalAndRefusesADamagedOne) {
    const TempDir dir;
    const std::string journal = dir / "moves";
    EXPECT_TRUE(FileUtil::CompleteMoves(journal));

    dir.Write("a.new", "A");
    dir.Write("b", "old B");  // its move was made before the process died
    dir.Write("journal", std::string(dir / "a.new") + '\0' + (dir / "a") + '\0' + (dir / "b.new") + '\0' +
                             (dir / "b") + '\0');
    fs::rename(dir / "journal", journal);
    EXPECT_TRUE(FileUtil::CompleteMoves(journal));
    EXPECT_EQ(ReadFile(dir / "a"), "A");
    EXPECT_EQ(ReadFile(dir / "b"), "old B");
    EXPECT_FALSE(fs::exists(dir / "a.new"));
    EXPECT_FALSE(fs::exists(journal));

    for (const std::string& damaged : {std::string(""), std::string("a.new"), std::string("x\0", 2)}) {
        dir.Write("moves", damaged);
        EXPECT_FALSE(FileUtil::CompleteMoves(journal)) << damaged;
        EXPECT_TRUE(fs::exists(journal));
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
