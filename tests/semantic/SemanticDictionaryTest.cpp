/*
 * Checks how a dictionary is loaded from four text files in a folder, and how it then turns token
 * ids into vocabulary ids and labels, and intents into Chinese text. Each test writes small files,
 * loads them and looks up entries by their line index, counted from zero. A load that fails gives
 * a null pointer and a log message, while loaded dictionaries stay independent of each other and
 * of later loads.
 */
#include <gmock/gmock.h>

#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "semantic/SemanticDictionary.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;

class SemanticDictionaryTest : public testing::Test {
protected:
    // Takes the folder as a parameter so that a test can fill a second one beside mDir. The token
    // list is the same for all tests: "a" is id 0 and "f" is id 5.
    void Write(const std::string& vocab, const std::string& english, const std::string& chinese,
               const TestKit::TempDir& dir) const {
        dir.Write("hanzi_en_5856.txt", "a\nb\nc\nd\ne\nf\n");
        dir.Write("vocab.txt", vocab);
        dir.Write("semantic_english_command.txt", english);
        dir.Write("semantic_chinese_command.txt", chinese);
    }

    TestKit::TempDir mDir;
};

TEST_F(SemanticDictionaryTest, TranslatesTokensThroughTheVocabulary) {
    Write("x\n[UNK]\nb\nd\nb\n", "e0\n", "c0\n", mDir);
    const auto dictionary = SemanticDictionary::Load(mDir.Path());
    ASSERT_TRUE(dictionary);
    std::vector<uint32_t> ids;
    EXPECT_TRUE(dictionary->Translate({1, 3, 0}, ids));
    EXPECT_THAT(ids, ElementsAre(4, 3, 1));  // a repeated text keeps its last line; "a" is unknown

    const TestKit::LogCapture log;
    ids.clear();
    // Id 6 is past the six tokens and stops the translation. The 3 found before it stays in the
    // output, and the last id is not reached, so callers must not use ids after a false return.
    EXPECT_FALSE(dictionary->Translate({3, 6, 1}, ids));
    EXPECT_THAT(ids, ElementsAre(3));
    EXPECT_TRUE(log.Contains("invalid input"));
    EXPECT_EQ(dictionary->GetLabels({3, 5}), "d f ");
    EXPECT_EQ(dictionary->GetLabel(9), "");
}

TEST_F(SemanticDictionaryTest, GivesTheChineseTextOfEveryIntentButEight) {
    Write("[UNK]\n", "e0\ne1\n", "c0\nc1\nc2\nc3\nc4\nc5\nc6\nc7\nc8\n", mDir);
    const auto dictionary = SemanticDictionary::Load(mDir.Path());
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->TransferIntentToChinese(0), "c0");
    EXPECT_EQ(dictionary->TransferIntentToChinese(7), "c7");  // without an English name
    // The file does have a line "c8", but intent 8 gives an empty text all the same. Intent 9 is
    // empty because the list ends before it.
    EXPECT_EQ(dictionary->TransferIntentToChinese(8), "");
    EXPECT_EQ(dictionary->TransferIntentToChinese(9), "");
    EXPECT_EQ(dictionary->TransferIntentToChinese(SemanticDictionary::kNoIntent), "");
}

TEST_F(SemanticDictionaryTest, AVocabularyWithoutUnknownOrAMissingFileIsRefused) {
    {
        const TestKit::LogCapture log;
        Write("x\n[UNK]\r\n", "e0\n", "c0\n", mDir);  // lines are not trimmed
        EXPECT_FALSE(SemanticDictionary::Load(mDir.Path()));
        EXPECT_TRUE(log.Contains("CreateTransMap fail"));
    }
    const TestKit::LogCapture log;
    std::remove((mDir / "semantic_english_command.txt").c_str());
    EXPECT_FALSE(SemanticDictionary::Load(mDir.Path()));
    // The vocabulary on disk is still the one refused above, so only this message ties the second
    // refusal to the missing file.
    EXPECT_TRUE(log.Contains("semantic_english_command.txt fail"));
}

TEST_F(SemanticDictionaryTest, KeepsCarriageReturnsAndLoadsEachFolderFromEmpty) {
    Write("[UNK]\n", "e0\r\n", "c0\r\nc1\n", mDir);
    const auto first = SemanticDictionary::Load(mDir.Path());
    const auto second = SemanticDictionary::Load(mDir.Path());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->TransferIntentToChinese(0), "c0\r");
    // Two loads of a two-line file: had the second appended to the first one's list, index 2 would
    // give "c0\r".
    EXPECT_EQ(second->TransferIntentToChinese(2), "");  // the lists did not grow

    const TestKit::TempDir other;
    Write("[UNK]\n", "o0\n", "o0\n", other);
    const auto third = SemanticDictionary::Load(other.Path());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->TransferIntentToChinese(0), "o0");
    EXPECT_EQ(first->TransferIntentToChinese(1), "c1");
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
