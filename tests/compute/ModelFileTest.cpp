/*
 * Checks that ModelFile::Read returns either the complete bytes with kOk, or a status that names
 * the failure together with null data and size zero. Real files in a temporary directory supply
 * most cases, and a file that yields fewer bytes than it states supplies the last.
 */
#include <sys/stat.h>

#include <cstring>

#include <gtest/gtest.h>

#include "compute/ModelFile.h"
#include "kit/Files.h"

namespace AudioEngine::Speech::Utils {
namespace {

// A file is read whole or not at all.
TEST(ModelFileTest, GivesTheWholeFileOrNothing) {
    const TestKit::TempDir dir;
    const std::string fifo = dir / "fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so Read must refuse it without waiting.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, ModelFile::Status> refused[] = {
        {dir / "missing.om", ModelFile::Status::kCannotOpen},
        {dir.Path(), ModelFile::Status::kCannotOpen},
        {fifo, ModelFile::Status::kCannotOpen},
        {dir.Write("empty.om", ""), ModelFile::Status::kEmpty},
    };
    for (const auto& [path, status] : refused) {
        const ModelFile file = ModelFile::Read(path);
        EXPECT_EQ(file.status, status) << path;
        EXPECT_EQ(file.data, nullptr) << path;
        EXPECT_EQ(file.size, 0U) << path;
    }

    // The length 11 is given because the text holds a zero byte; without it the string would end
    // after "model". memcmp likewise compares past that byte.
    const std::string bytes("model\0bytes", 11);
    const ModelFile file = ModelFile::Read(dir.Write("model.om", bytes));
    ASSERT_EQ(file.status, ModelFile::Status::kOk);
    ASSERT_EQ(file.size, bytes.size());
    EXPECT_EQ(std::memcmp(file.data.get(), bytes.data(), bytes.size()), 0);
}

TEST(ModelFileTest, GivesNothingOfAFileThatReadsShort) {
    const std::string path = TestKit::ShortReadingFile();
    if (path.empty()) {
        GTEST_SKIP() << "no file here reads shorter than it states: /sys is not mounted";
    }
    const ModelFile file = ModelFile::Read(path);
    EXPECT_EQ(file.status, ModelFile::Status::kCannotRead);
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.size, 0U);
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
