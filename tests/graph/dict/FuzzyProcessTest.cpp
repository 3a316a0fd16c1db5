/*
 * Checks how a command word is cut into typed pieces: by script, along a white list, and into
 * pinyin initials and finals. Pieces are compared as text with the number of their type: 0 for
 * digits, 1 for letters, 2 for Chinese, 3 for a white-list match, 4 for a joined piece and 6 for
 * the rest. The white list has to be read before SplitByWhiteListCase can find matches.
 */
#include <gtest/gtest.h>

#include "graph/dict/FuzzyProcess.h"
#include "kit/Files.h"
#include "support/UtfConverter.h"

namespace AudioEngine::Speech::Utils {
namespace {

// As "text:type text:type".
std::string Describe(const SubWords& subWords) {
    std::string description;
    for (const SubWord& subWord : subWords) {
        description += (description.empty() ? "" : " ") + UtfConverter::ToUtf8(subWord.mText) + ":";
        description += std::to_string(static_cast<int>(subWord.mType));
    }
    return description;
}

TEST(FuzzyProcessTest, CutsAWordIntoRunsOfOneScript) {
    SubWords subWords;
    FuzzyProcess::SplitIntoSubWords(u"打开\u3400WiFi-2ａｂ１！", subWords);
    // Full-width letters, digits and marks come out as their ASCII forms, and a change between
    // digits and letters starts a new piece.
    EXPECT_EQ(Describe(subWords), "打开\u3400:2 WiFi:1 -:6 2:0 ab:1 1:0 !:6");
    FuzzyProcess::RemoveNonUseWordsCase(subWords);
    EXPECT_EQ(Describe(subWords), "打开\u3400:2 WiFi:1 2:0 ab:1 1:0");
}

TEST(FuzzyProcessTest, CutsAWordAlongTheWhiteList) {
    const TestKit::TempDir dir;
    FuzzyProcess fuzzy;
    // Spaces, a carriage return and an empty line in the list do no harm; 客厅 is still matched
    // below.
    ASSERT_TRUE(fuzzy.ReadWhiteListDict(dir.Write("whitelist", " 客厅\r\n\n客厅灯\n空调\n主卧\n卧室\nQ\n")));

    // Adjacent matches grow into one joined piece, so 客厅, 空调 and 主卧 end in 客厅空调主卧. Unlisted text
    // after a match joins only the match right before it: 开关 gives 空调开关, not the whole word. A
    // word that is itself one entry gives no pieces.
    const std::pair<const char*, const char*> cases[] = {
        {"打开客厅灯", "打开:2 客厅:3 客厅灯:4"},
        {"张小明 TV2", "张小明:2 小明:2  :6 TV:1"},
        {"客厅空调主卧", "客厅:3 空调:3 客厅空调:4 主卧:3 客厅空调主卧:4"},
        {"客厅空调开关", "客厅:3 空调:3 客厅空调:4 开关:2 空调开关:4"},
        {"主卧室窗帘", "主卧:3 卧室:3 窗帘:2 卧室窗帘:4"},  // an overlap leaves no gap
        {"Q音乐", "Q:3 音乐:2 Q音乐:4"},                    // a match that ends at the first byte
        {"Q客厅", "Q:3 客厅:3 Q客厅:4"},
        {"Q", ""},
    };
    for (const auto& [word, expected] : cases) {
        SubWords pieces;
        fuzzy.SplitByWhiteListCase(word, pieces);
        EXPECT_EQ(Describe(pieces), expected) << word;
    }
}

TEST(FuzzyProcessTest, SplitsPinyinGreedily) {
    // The longest syllable is taken first, so XIAN is one syllable and not XI and AN. ER has an
    // empty initial. One leftover letter, as in NIH, rejects the whole word.
    const std::pair<const char*, const char*> cases[] = {
        {"NIHAO", "N+I H+AO "}, {"XIAN", "X+IAN "}, {"ZHUANG", "ZH+UANG "}, {"ER", "+ER "},
        {"M", "none"},          {"XYZ", "none"},    {"NIH", "none"},        {"", "none"},
    };
    for (const auto& [pinyin, expected] : cases) {
        std::vector<ChineseSyllable> syllables;
        const bool isPinyin = FuzzyProcess::AnalysisChnSyllable(pinyin, syllables);
        std::string description;
        for (const ChineseSyllable& syllable : syllables) {
            description += syllable.mInitial + "+" + syllable.mFinal + " ";
        }
        EXPECT_EQ(isPinyin ? description : "none", expected) << pinyin;
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
