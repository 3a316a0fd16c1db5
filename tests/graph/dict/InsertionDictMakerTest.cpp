/*
 * Checks the maker that turns a wake-up word into the lines of context.txt: preset commands first,
 * then each reading of the word. The readings combine the syllables that a map file gives for each
 * character. MakeDict writes the file, while ReadWakeupWord only reports whether the word can be
 * read and, if not, which part the map lacks. GetWakeupWordContext hands out the readings after
 * either call. The input files and the output share one temporary folder.
 */
#include <filesystem>
#include <string>
#include <vector>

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
        // 好 and 乐 get two readings each, kept in file order. The line of 你 has a third column and
        // is ignored, so 你 stays a character without a reading.
        mDir.Write("kws2_domainDict_25.dat", "好\thao4\n乐\tle4\n好\t hao3\r\n乐\tyue4\n你\tni3\textra\n");
        mDir.Write("kws2_domainDict_26.dat", " da3 kai1\r\n\n \nguan1 bi4");
    }

    TestKit::TempDir mDir;
};

TEST_F(InsertionDictMakerTest, WritesThePresetsAndThenEveryReading) {
    WriteResources();
    InsertionDictMaker maker = Maker("好乐");
    ASSERT_TRUE(maker.MakeDict());
    // The last character changes fastest: le4 and yue4 both follow hao4 before hao3 starts. The
    // presets are trimmed, and the last one gets the newline it lacked.
    EXPECT_EQ(ContextFile(), "da3 kai1\n\nguan1 bi4\nhao4 le4\nhao4 yue4\nhao3 le4\nhao3 yue4\n");

    InsertionDictMaker::Contexts contexts;
    maker.GetWakeupWordContext(contexts);
    ASSERT_EQ(contexts.size(), 4U);
    EXPECT_EQ(contexts[1], (std::vector<std::string>{"hao4", "yue4"}));

    // Two bytes do not fill one piece of three, so the word adds no reading; MakeDict still
    // succeeds with the presets alone.
    ASSERT_TRUE(Maker("ab").MakeDict());
    EXPECT_EQ(ContextFile(), "da3 kai1\n\nguan1 bi4\n");
}

TEST_F(InsertionDictMakerTest, AFailureKeepsTheOldFile) {
    mDir.Write("context.txt", "old");
    EXPECT_FALSE(Maker("好").MakeDict());

    WriteResources();
    std::string countless;
    // Two readings for each of 64 characters make 2^64 combinations, a count that would wrap to 0
    // in 64 bits.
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
    using Reading = InsertionDictMaker::Reading;
    struct Case {
        std::string word;
        Reading reading;
        const char* unread;
    };
    const Case cases[] = {
        {"好乐", Reading::READ, ""},           {"好你", Reading::UNREAD, "你"},
        {"你好", Reading::UNREAD, "你"},       {"hello好", Reading::UNREAD, "hello"},
        {"好hello", Reading::UNREAD, "hello"}, {"好x乐", Reading::UNREAD, "x"},
        {"好乐a", Reading::UNREAD, "a"},       {"好é", Reading::UNREAD, "é"},
        {countless, Reading::TOO_MANY, ""},
    };
    // The run without a map has to come first, because the files stay in the folder once they are
    // written.
    for (bool resources : {false, true}) {
        if (resources) {
            WriteResources();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.word + (resources ? "" : ", no map"));
            InsertionDictMaker maker = Maker(c.word);
            // The text given in must be replaced on each outcome, also by an empty string when the
            // word is read, has too many readings or has no map.
            std::string unread = "left over";
            EXPECT_EQ(maker.ReadWakeupWord(unread), resources ? c.reading : Reading::NO_DICTIONARY);
            EXPECT_EQ(unread, resources ? c.unread : "");
            InsertionDictMaker::Contexts contexts;
            maker.GetWakeupWordContext(contexts);
            // Only 好乐 can be read, with 2 x 2 readings; after the other outcomes no partial
            // readings may be left.
            EXPECT_EQ(contexts.size(), resources && c.reading == Reading::READ ? 4U : 0U);
        }
    }
    // Reading a word must not write the output file.
    EXPECT_FALSE(std::filesystem::exists(mDir / "context.txt"));
}

// The conformer's step takes at most a million units over all readings: readings times characters.
TEST_F(InsertionDictMakerTest, AWordOfAMillionUnitsIsReadAndOneOfMoreIsNot) {
    using Reading = InsertionDictMaker::Reading;
    const std::string characters[] = {"一", "二", "三", "四", "五", "六", "七", "八"};
    struct Case {
        std::vector<int> readings;  // of each character
        Reading reading;
    };
    // The limit itself is allowed: 125,000 x 8 is exactly 1,000,000 units, and one reading more
    // gives 1,000,008.
    const Case cases[] = {
        {{5, 5, 5, 5, 5, 5, 2, 4}, Reading::READ},         // 125,000 readings of 8 units
        {{3, 3, 17, 19, 43, 1, 1, 1}, Reading::TOO_MANY},  // 125,001
    };
    for (const Case& c : cases) {
        std::string map;
        std::string word;
        size_t count = 1;
        for (size_t i = 0; i < c.readings.size(); ++i) {
            word += characters[i];
            count *= static_cast<size_t>(c.readings[i]);
            for (int r = 0; r < c.readings[i]; ++r) {
                // Each reading has its own name, such as u0_3, so none can be merged as a
                // duplicate and the count stays exact.
                map += characters[i] + "\tu" + std::to_string(i) + "_" + std::to_string(r) + "\n";
            }
        }
        SCOPED_TRACE(std::to_string(count) + " readings");
        // This replaces the map of the previous case, whose counts of readings differ.
        mDir.Write("kws2_domainDict_25.dat", map);
        InsertionDictMaker maker = Maker(word);
        std::string unread;
        EXPECT_EQ(maker.ReadWakeupWord(unread), c.reading);
        InsertionDictMaker::Contexts contexts;
        maker.GetWakeupWordContext(contexts);
        EXPECT_EQ(contexts.size(), c.reading == Reading::READ ? count : 0U);
    }
}

TEST_F(InsertionDictMakerTest, AnEmptyWordNeedsNoResources) {
    // The folder holds no files here, so an empty word is settled before the map or the presets
    // are needed, and the output is empty too.
    ASSERT_TRUE(Maker("").MakeDict());
    EXPECT_EQ(ContextFile(), "");
}

}  // namespace
}  // namespace AudioEngine::Wakeup
