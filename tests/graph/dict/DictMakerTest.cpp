/*
 * Compiles small word lists into a trie and a heap of records, opens the pair through TrieUtils
 * and checks both the heap bytes and the lookups. The trie leads from a word to its record in the
 * heap, where fields end in a tab and a record ends in a NUL. The fixture keeps one folder and one
 * TrieUtils per test, so a second build in a test replaces the files of the first. The last test
 * reads the dictionaries that the build itself made from the sample lists.
 */
#include <sstream>

#include <gmock/gmock.h>

#include "graph/dict/ChnDictMaker.h"
#include "graph/dict/EngDictMaker.h"
#include "graph/dict/TrieUtils.h"
#include "kit/Files.h"
#include "support/StringUtil.h"

namespace AudioEngine::Asr {
namespace {

using namespace std::string_literals;
using Speech::Utils::StringUtil;
using Speech::Utils::TrieUtils;
using Strings = TrieUtils::Strings;
using Readings = TrieUtils::Readings;

class DictMakerTest : public testing::Test {
protected:
    // Opening runs only after a successful build, so a false result from a failed build leaves the
    // tries and files of an earlier call to be inspected.
    bool MakeChinese(const std::string& wordList, const std::string& moreUnits = "") {
        const std::string units = TestKit::ReadFile(TestKit::SamplePath("dict/pinyin2cmu")) + moreUnits;
        return ChnDictMaker().BuildG2pDict(mDir.Write("words", wordList), mDir.Write("units", units),
                                           mDir.Path()) &&
               mTries.TrieChnOpen(mDir / "chn-darts.dic", mDir / "chn_heap");
    }

    bool MakeEnglish(const std::string& wordList) {
        return EngDictMaker().BuildEngG2pDict(mDir.Write("words", wordList), mDir.Path()) &&
               mTries.TrieEngOpen(mDir / "eng-darts.dic", mDir / "eng_heap");
    }

    TestKit::TempDir mDir;
    TrieUtils mTries;
};

TEST_F(DictMakerTest, WritesChineseRecordsInKeyOrder) {
    // The list mixes line ends, stray spaces and a last line without a newline. Both lines for 好吗
    // merge into one record in list order, and records follow the UTF-8 bytes of the words. Tone 0
    // stays in the pinyin, but its phones get tone 5: ma0 gives M AA5.
    ASSERT_TRUE(MakeChinese("好吗\thao3 ma0\r\n安\t an1\n好吗\thao4  ma5\n略\tlue4\n一二\tyi1"));
    EXPECT_EQ(TestKit::ReadFile(mDir / "chn_heap"),
              "yi1\tY IY1\t\0hao3\tHH AW3\tma0\tM AA5\thao4\tHH AW4\tma5\tM AA5\t\0an1\tAE1 N1\t\0"
              "lue4\tL UH4 EH4\t\0"s);

    // The record is a flat run of syllables, cut by the number of characters: four syllables for
    // two characters make two readings.
    EXPECT_EQ(mTries.TrieChnWordsPySearch("好吗"), (Readings{{"hao3", "ma0"}, {"hao4", "ma5"}}));
    EXPECT_EQ(mTries.TrieChnWordsPhSearch(u"好吗"), (Readings{{"HH AW3", "M AA5"}, {"HH AW4", "M AA5"}}));
    EXPECT_EQ(mTries.TrieChnWordPhSearch(u"安"), Strings{"AE1 N1"});
    EXPECT_EQ(mTries.TrieChnWordsPySearch("一二"), Readings());  // less than one whole reading
    EXPECT_FALSE(mTries.TrieChnWordsExist("好"));

    EXPECT_TRUE(mTries.TrieChnClose());
    EXPECT_FALSE(mTries.TrieChnWordsExist("安"));
    EXPECT_EQ(mTries.TrieChnWordPySearch("安"), Strings());
}

TEST_F(DictMakerTest, ABadChineseLineCostsOnlyItself) {
    // "OO" takes over the phones of "O", so that bo1 no longer reads back as itself; "EE" has no phones.
    const std::string bad = "波\tbo1\n额\tbee1\n无\twu\n六\tliu6\n嗯\tng2\n多\tduo1\tx\nabc\tta1\n空\t \n";
    ASSERT_TRUE(MakeChinese(bad + "好\thao3\n", "OO AO\nEE\n"));
    EXPECT_EQ(TestKit::ReadFile(mDir / "chn_heap"), "hao3\tHH AW3\t\0"s);

    // With no usable line left the build fails, and the heap of the previous build stays as it
    // was.
    EXPECT_FALSE(MakeChinese(bad, "OO AO\nEE\n"));
    EXPECT_EQ(TestKit::ReadFile(mDir / "chn_heap"), "hao3\tHH AW3\t\0"s);
}

TEST_F(DictMakerTest, RewritesEnglishPhones) {
    ASSERT_TRUE(
        MakeEnglish("with\tV IH1  DH\r\nI\tAY1\ni\tAY\nboy\tB OY\nx\ty\tz\nboy\tB OY1\nodd\tTH IH ZH"));
    EXPECT_EQ(TestKit::ReadFile(mDir / "eng_heap"), "B UW AO\tB OY1\t\0AY\t\0S IY X\t\0W IH1 S IY\t\0"s);
    EXPECT_EQ(mTries.TrieEngWordPhSearch(u"boy"), (Strings{"B UW AO", "B OY1"}));
    EXPECT_FALSE(mTries.TrieEngWordExist("I"));
    // The only line is dropped, so nothing is left to build.
    EXPECT_FALSE(MakeEnglish("I\tAY1\n"));
}

TEST_F(DictMakerTest, UsesOnlyTheHeadOfALongWordList) {
    ASSERT_TRUE(MakeChinese(std::string(24998, '\n') + "你\tni3\n好\thao3\n"));
    EXPECT_TRUE(mTries.TrieChnWordsExist("你"));
    EXPECT_FALSE(mTries.TrieChnWordsExist("好"));

    ASSERT_TRUE(MakeEnglish(std::string(9999, '\n') + "go\tG OW\nno\tN OW\n"));
    EXPECT_TRUE(mTries.TrieEngWordExist("go"));
    EXPECT_FALSE(mTries.TrieEngWordExist("no"));
}

TEST_F(DictMakerTest, ATruncatedHeapLosesOnlyTheWordsThatItCuts) {
    ASSERT_TRUE(MakeEnglish("go\tG OW\nno\tN OW\nso\tS OW\n"));
    // Each full record takes 6 bytes, so the words start at 0, 6 and 12. The cut file has 9 bytes:
    // the record of "no" lacks its end, and that of "so" lies wholly outside.
    ASSERT_TRUE(mTries.TrieEngOpen(mDir / "eng-darts.dic", mDir.Write("cut", "G OW\t\0N O"s)));
    EXPECT_EQ(mTries.TrieEngWordPhSearch("go"), Strings{"G OW"});
    EXPECT_EQ(mTries.TrieEngWordPhSearch("no"), Strings());
    EXPECT_EQ(mTries.TrieEngWordPhSearch("so"), Strings());

    EXPECT_FALSE(mTries.TrieEngOpen(mDir / "eng-darts.dic", mDir.Write("empty", "")));
    // Unlike a refused DArrayTrie::Open, a failed TrieEngOpen does not keep the words that were
    // open before.
    EXPECT_FALSE(mTries.TrieEngWordExist("go"));
}

TEST_F(DictMakerTest, TheBuildCompilesEveryLineOfTheSampleLists) {
    const std::string folder = TestKit::BuildPath("resources/condict/");
    ASSERT_TRUE(mTries.TrieChnOpen(folder + "chn-darts.dic", folder + "chn_heap"));
    ASSERT_TRUE(mTries.TrieEngOpen(folder + "eng-darts.dic", folder + "eng_heap"));

    std::istringstream chinese(TestKit::ReadFile(TestKit::SamplePath("dict/g2p.txt")));
    for (std::string word, pinyin; std::getline(chinese, word, '\t') && std::getline(chinese, pinyin);) {
        // A word may stand on several lines with different readings, so the line's reading only
        // has to be among those found.
        EXPECT_THAT(mTries.TrieChnWordsPySearch(word), testing::Contains(StringUtil::Split(pinyin, " ")));
    }
    std::istringstream english(TestKit::ReadFile(TestKit::SamplePath("dict/g2p-english.txt")));
    for (std::string word, phones; std::getline(english, word, '\t') && std::getline(english, phones);) {
        EXPECT_TRUE(mTries.TrieEngWordExist(word)) << word;
    }
}

}  // namespace
}  // namespace AudioEngine::Asr
