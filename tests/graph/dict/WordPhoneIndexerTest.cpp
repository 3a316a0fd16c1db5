/*
 * Checks the lookup of a word's phone lists in a binary index, and the helpers that read phone
 * names and strip text down to Chinese. Bytes builds small index files in memory, Init maps them
 * from a temporary folder, and Lookup copies what it finds into plain vectors to compare. The
 * layout is an int32 word count, one int32 offset per word, then a heap of int16 phones. Lookups
 * find words only between Init and UnInit.
 */
#include <climits>

#include <gtest/gtest.h>

#include "graph/dict/PhoneUtil.h"
#include "graph/dict/WordPhoneIndexer.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using PhoneLists = std::vector<std::vector<int16_t>>;

template <typename T>
std::string Bytes(const std::vector<T>& values) {
    return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)};
}

PhoneLists Lookup(const WordPhoneIndexer& indexer, int32_t wordId) {
    // The vector starts with one stale entry, so a failed lookup that forgets to clear it is
    // noticed.
    std::vector<WordPhoneIndexer::Pronunciation> pronunciations(1);
    const bool found = indexer.Word2Phones(wordId, pronunciations);
    EXPECT_EQ(found, !pronunciations.empty());
    PhoneLists lists;
    for (const auto& [first, count] : pronunciations) {
        lists.emplace_back(first, first + count);
    }
    return lists;
}

TEST(WordPhoneIndexerTest, ListsPronunciationsWithoutLeavingTheFile) {
    const TestKit::TempDir dir;
    // Offsets count int16 units from the start of the heap, where -1 parts two pronunciations and
    // -2 ends the word: word 0 reads 3 5, then 7. In word 1 the -1 just before the -2 adds no
    // empty list.
    const std::string offsets = Bytes<int32_t>({7, 0, 5, 9, -1, 2, 11, -5});
    const std::string heap = Bytes<int16_t>({3, 5, -1, 7, -2, 4, 6, -1, -2, 8, 9});
    WordPhoneIndexer indexer;
    // The added newline is half a phone, so word 2 must end after 8 9 although no -2 follows.
    ASSERT_TRUE(indexer.Init(dir.Write("w2p.idx", offsets + heap + "\n")));

    EXPECT_EQ(Lookup(indexer, 0), (PhoneLists{{3, 5}, {7}}));
    EXPECT_EQ(Lookup(indexer, 1), (PhoneLists{{4, 6}}));
    EXPECT_EQ(Lookup(indexer, 2), (PhoneLists{{8, 9}}));
    // Ids -1 and 7 lie outside the count; words 3 to 6 have the offsets -1, 2 (a separator), 11
    // (just past the heap) and -5.
    for (const int32_t wordId : {-1, 3, 4, 5, 6, 7}) {
        EXPECT_EQ(Lookup(indexer, wordId), PhoneLists()) << wordId;
    }
    indexer.UnInit();
    EXPECT_EQ(Lookup(indexer, 0), PhoneLists());
}

// Only an UnInit without a mapping is an error; a new Init and the destructor release one quietly.
TEST(WordPhoneIndexerTest, AnUnInitWithNothingMappedIsLogged) {
    const TestKit::TempDir dir;
    const std::string path = dir.Write("w2p.idx", Bytes<int32_t>({1, 0}) + Bytes<int16_t>({3, -2}));
    const auto unmapErrors = [](const TestKit::LogCapture& log) {
        size_t count = 0;
        for (const auto& line : log.Lines()) {
            count += line.level == 6 && line.tag == "FileUtil" &&
                     line.text.find("pAddr is nullptr") != std::string::npos;
        }
        return count;
    };
    const TestKit::LogCapture log;
    {
        WordPhoneIndexer indexer;
        ASSERT_TRUE(indexer.Init(path));
        ASSERT_TRUE(indexer.Init(path));
        indexer.UnInit();
        EXPECT_EQ(unmapErrors(log), 0U);
        indexer.UnInit();
        EXPECT_EQ(unmapErrors(log), 1U);
        ASSERT_TRUE(indexer.Init(path));
    }
    EXPECT_EQ(unmapErrors(log), 1U);
}

TEST(WordPhoneIndexerTest, RefusesAFileTooShortForItsWordCount) {
    const TestKit::TempDir dir;
    // The last three claim 2, -1 and INT_MAX words but hold one offset.
    for (const std::string& bytes : {std::string(), std::string(2, '\0'), Bytes<int32_t>({2, 0}),
                                     Bytes<int32_t>({-1, 0}), Bytes<int32_t>({INT_MAX, 0})}) {
        WordPhoneIndexer indexer;
        EXPECT_FALSE(indexer.Init(dir.Write("w2p.idx", bytes)));
        EXPECT_EQ(Lookup(indexer, 0), PhoneLists());
    }
}

TEST(PhoneUtilTest, SpellsTheSampleWakePhrase) {
    WordPhoneIndexer indexer;
    ASSERT_TRUE(indexer.Init(TestKit::SamplePath("graph/wakeup.w2p")));
    std::vector<std::string> names;
    PhoneUtil::ReadId2Phone(TestKit::SamplePath("models/phones.txt"), names);

    const PhoneLists lists = Lookup(indexer, 1);
    std::string spelled;
    for (const int16_t phone : lists.at(0)) {
        spelled += names.at(phone) + " ";
    }
    EXPECT_EQ(spelled, "K_B EH1_I W_I AA1_I K_I EH1_I W_I AA1_E ");
}

TEST(PhoneUtilTest, ReadsAPhoneListWholeOrNotAtAll) {
    const TestKit::TempDir dir;
    std::vector<std::string> names;
    // The #0 line leaves id 2 empty, the line without an id is skipped, and D replaces B at id 1.
    // The bad lists after it must change nothing, not even by their valid first line; 4294967296
    // would become 0 if cut to 32 bits.
    PhoneUtil::ReadId2Phone(dir.Write("phones", "A 0\n#0 2\nnoblank\nB 1\nC 3\nD 1"), names);
    for (const std::string& bad : {std::string("X 0\nY -1"), std::string("X 32768"),
                                   std::string("X 4294967296"), std::string(50001, '\n')}) {
        PhoneUtil::ReadId2Phone(dir.Write("phones", bad), names);
    }
    PhoneUtil::ReadId2Phone(dir / "missing", names);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "D", "", "C"}));
}

TEST(PhoneUtilTest, TrimNonChnKeepsOnlyChinese) {
    std::string text = "打(da3)^开，WiFi 2灯";
    PhoneUtil::TrimNonChn(text);
    EXPECT_EQ(text, "打开灯");
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
