#include <filesystem>

#include <gtest/gtest.h>

#include "graph/dict/InsertionDictMaker.h"
#include "kit/Files.h"

namespace AudioEngine::Wakeup {
namespace {

class InsertionDictMakerTest : public testing::Test {
protected:
    InsertionDictMaker Maker(const std::string& word) const { return {word, mDir / "", mDir / ""}; }
    std::string ContextFile() const { return TestKit::ReadFile(mDir / "context.txt"); }

    void WriteResources() const {
        mDir.Write("kws2_domainDict_25.dat", "好\thao4\n乐\tle4\n好\t hao3\r\n乐\tyue4\n你\tni3\textra\n");
        mDir.Write("kws2_domainDict_26.dat", " da3 kai1\r\n\n \nguan1 bi4");
    }

    TestKit::TempDir mDir;
};

TEST_F(InsertionDictMakerTest, WritesThePresetsAndThenEveryReading) {
    WriteResources();
    InsertionDictMaker maker = Maker("好乐");
    ASSERT_TRUE(maker.MakeDict());
    EXPECT_EQ(ContextFile(), "da3 kai1\n\nguan1 bi4\nhao4 le4\nhao4 yue4\nhao3 le4\nhao3 yue4\n");

    InsertionDictMaker::Contexts contexts;
    maker.GetWakeupWordContext(contexts);
    ASSERT_EQ(contexts.size(), 4U);
    EXPECT_EQ(contexts[1], (std::vector<std::string>{"hao4", "yue4"}));

    ASSERT_TRUE(Maker("ab").MakeDict());
    EXPECT_EQ(ContextFile(), "da3 kai1\n\nguan1 bi4\n");
}

TEST_F(InsertionDictMakerTest, AFailureKeepsTheOldFile) {
    mDir.Write("context.txt", "old");
    EXPECT_FALSE(Maker("好").MakeDict());

    WriteResources();
    std::string countless;
    for (int i = 0; i < 64; ++i) {
        countless += "好";
    }
    EXPECT_FALSE(Maker("你好").MakeDict());
    EXPECT_FALSE(Maker(countless).MakeDict());
    EXPECT_FALSE(InsertionDictMaker("好", mDir / "", mDir / "missing/").MakeDict());
    EXPECT_EQ(ContextFile(), "old");
}

// A reading that writes nothing names what the map lacks as a host would write it: the character, or the
// whole run of letters and digits that a piece of three bytes cuts into, also where bytes are left over at
// the end.
TEST_F(InsertionDictMakerTest, ReadingAWordNamesWhatTheMapLacks) {
    std::string countless;
    for (int i = 0; i < 64; ++i) {
        countless += "好";
    }
    struct Case {
        std::string word;
        bool read;
        const char* unread;
    };
    const Case cases[] = {
        {"好乐", true, ""},          {"好你", false, "你"},       {"你好", false, "你"},
        {"hello好", false, "hello"}, {"好hello", false, "hello"}, {"好x乐", false, "x"},
        {"好乐a", false, "a"},       {"好é", false, "é"},         {countless, false, ""},
    };
    for (bool resources : {false, true}) {
        if (resources) {
            WriteResources();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.word + (resources ? "" : ", no map"));
            InsertionDictMaker maker = Maker(c.word);
            std::string unread = "left over";
            EXPECT_EQ(maker.ReadWakeupWord(unread), resources && c.read);
            EXPECT_EQ(unread, resources ? c.unread : "");
            InsertionDictMaker::Contexts contexts;
            maker.GetWakeupWordContext(contexts);
            EXPECT_EQ(contexts.size(), resources && c.read ? 4U : 0U);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(mDir / "context.txt"));
}

TEST_F(InsertionDictMakerTest, AnEmptyWordNeedsNoResources) {
    ASSERT_TRUE(Maker("").MakeDict());
    EXPECT_EQ(ContextFile(), "");
}

}  // namespace
}  // namespace AudioEngine::Wakeup
