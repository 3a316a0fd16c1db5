// Command graphs built from a scenario's grammar and the host's words, through the lexicon front.
#include <gmock/gmock.h>

#include "GraphCompare.h"
#include "GraphRequests.h"
#include "graph/build/Lexicon.h"
#include "kit/Files.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Key;
using testing::Not;
using testing::Pair;

class GrammarGraphTest : public testing::Test {
protected:
    int Update(int scenario, const std::string& json) {
        LexiconInfo info =
            GraphRequests::Grammar(TestKit::BuildPath("resources"), mOut.Path(), scenario, json);
        return mLexicon.Update(info);
    }

    TestKit::TempDir mOut;
    Lexicon mLexicon{LEXICON_TYPE_FST_MAKE};
};

TEST_F(GrammarGraphTest, DefaultWordsOfTheGrammarBecomeTheTargets) {
    ASSERT_EQ(Update(1, ""), 0);

    const std::string folder = mOut.Path() + "/incomingcall/";
    const auto words = GraphCompare::ReadWords(folder + "words.txt");
    for (const char* word : {"接听电话", "接听", "接电话", "挂断电话", "挂断", "挂电话"}) {
        EXPECT_THAT(words, Contains(Key(word)));
    }
    EXPECT_THAT(words, Contains(Pair("<eps>", 0)));
    EXPECT_THAT(words, Contains(Key("<UNK>")));

    const std::string cfg = TestKit::ReadFile(folder + "words.cfg");
    EXPECT_THAT(cfg, HasSubstr("sentence_rules=<answer>,<hangup>\n"));
    EXPECT_THAT(cfg, HasSubstr("default_words=<answer> 接听电话 1,<answer> 接听 2,"));
    EXPECT_THAT(cfg, HasSubstr("tgt_words_start_id=1\nnum_tgt_words=6\ntgt_words_id=1,2,3,4,5,6\n"));
    EXPECT_THAT(cfg, HasSubstr("sil_id=1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17:18:19:20\n"));
    EXPECT_THAT(cfg, HasSubstr("<Version> sample-1.0"));

    // Every word leads back to itself and its slot.
    const std::string addrMap = TestKit::ReadFile(folder + "addr_map.txt");
    EXPECT_THAT(addrMap, HasSubstr("接听电话\t接听电话\t<answer>\n"));
    EXPECT_THAT(addrMap, HasSubstr("挂电话\t挂电话\t<hangup>\n"));
    EXPECT_FALSE(TestKit::ReadFile(folder + "HCLG.fst").empty());
    EXPECT_THAT(GraphRequests::Snapshot(mOut.Path()),
                Not(Contains(Key(testing::StartsWith("incomingcall/tmp")))));
}

TEST_F(GrammarGraphTest, HostWordsReplaceASlotAndFuzzySlotsGetTheirParts) {
    const std::string json = R"({"lexicon": {"<contact>": ["妈妈的手机", "小王WiFi2", "张三\tforged"]},
                                 "lexicon_attr": {"<contact>": {"support_fuzzy_matching": true}}})";
    ASSERT_EQ(Update(6, json), 0);

    const std::string folder = mOut.Path() + "/pellix/";
    const auto words = GraphCompare::ReadWords(folder + "words.txt");
    EXPECT_THAT(words, Contains(Key("妈妈的手机")));
    EXPECT_THAT(words, Contains(Key("小王^WiFi^2")));
    EXPECT_THAT(words, Contains(Key("妈妈")));  // the white word alone
    EXPECT_THAT(words, Contains(Key("打给")));  // the other slots keep their default words

    const std::string addrMap = TestKit::ReadFile(folder + "addr_map.txt");
    EXPECT_THAT(addrMap, HasSubstr("小王^WiFi^2\t小王WiFi2\t<contact>\n"));
    EXPECT_THAT(addrMap, HasSubstr("妈妈\t妈妈的手机\t<contact>\n"));
    // A host's tab or line feed cannot make a field or a line of its own.
    EXPECT_THAT(addrMap, HasSubstr("\t张三 forged\t<contact>\n"));

    const std::string cfg = TestKit::ReadFile(folder + "words.cfg");
    EXPECT_THAT(cfg, HasSubstr("tgt_words_slot="));
    EXPECT_THAT(cfg, AllOf(HasSubstr("<contact>"), HasSubstr("aux_words_id=")));
}

TEST_F(GrammarGraphTest, AnOverLongWordIsCutAtACharacter) {
    std::string word;
    for (int i = 0; i < 5; ++i) {
        word += "打开客厅灯";  // 75 bytes
    }
    // A word that is not UTF-8 cannot be cut at a character, and is left out.
    const std::string broken = word.substr(0, 58) + "\xff\xfe" + word.substr(60);
    ASSERT_EQ(Update(6, R"({"lexicon": {"<contact>": [")" + word + R"(", ")" + broken + R"("]}})"), 0);
    const auto words = GraphCompare::ReadWords(mOut.Path() + "/pellix/words.txt");
    EXPECT_THAT(words, Contains(Key(word.substr(0, 60))));
    for (const auto& [graphWord, id] : words) {
        EXPECT_EQ(graphWord.find('\xff'), std::string::npos) << id;
    }
    EXPECT_THAT(TestKit::ReadFile(mOut.Path() + "/pellix/addr_map.txt"), Not(HasSubstr(broken)));
    EXPECT_THAT(TestKit::ReadFile(mOut.Path() + "/pellix/addr_map.txt"),
                HasSubstr(word.substr(0, 60) + "\t" + word + "\t<contact>\n"));
}

// Smaller slots take their word ids first, whatever the order of the request.
TEST_F(GrammarGraphTest, SmallerSlotsAreNumberedFirst) {
    ASSERT_EQ(Update(6, R"({"lexicon": {"<contact>": ["客厅", "声音", "打开"], "<object>": ["柯瓦"]}})"), 0);
    const auto words = GraphCompare::ReadWords(mOut.Path() + "/pellix/words.txt");
    EXPECT_THAT(words, Contains(Pair("柯瓦", 1)));
    EXPECT_THAT(words, Contains(Pair("客厅", 2)));
    EXPECT_THAT(words, Contains(Pair("声音", 3)));
    EXPECT_THAT(words, Contains(Pair("打开", 4)));
}

// An over-long word loses its last blank-separated words; the first of them comes back, to be cut at a
// character, unless it is an English dictionary word, which is never split.
TEST_F(GrammarGraphTest, AnOverLongWordKeepsEnglishWordsWhole) {
    const std::string chinese = "打开客厅灯打开客厅灯打开客厅灯打开";  // 51 bytes
    const std::string english = chinese + " hello world";              // 63 bytes
    const std::string other = chinese + " hello wxyzq";
    ASSERT_EQ(Update(6, R"({"lexicon": {"<contact>": [")" + english + R"(", ")" + other + R"("]}})"), 0);
    const auto words = GraphCompare::ReadWords(mOut.Path() + "/pellix/words.txt");
    EXPECT_THAT(words, Contains(Key(chinese + "^hello")));
    EXPECT_THAT(words, Contains(Key(chinese + "^hello^wx")));
    const std::string addrMap = TestKit::ReadFile(mOut.Path() + "/pellix/addr_map.txt");
    EXPECT_THAT(addrMap, HasSubstr(chinese + "^hello\t" + english + "\t<contact>\n"));
    EXPECT_THAT(addrMap, HasSubstr(chinese + "^hello^wx\t" + other + "\t<contact>\n"));
}

TEST_F(GrammarGraphTest, AnEmptyRequestAndOneWithoutLexiconBuildTheDefaultWords) {
    ASSERT_EQ(Update(1, "{}"), 0);
    const auto words = GraphCompare::ReadWords(mOut.Path() + "/incomingcall/words.txt");
    EXPECT_THAT(words, Contains(Key("挂断")));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
