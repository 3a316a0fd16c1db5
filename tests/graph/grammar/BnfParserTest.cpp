/*
 * Feeds small grammar texts to the BNF parser through a temporary file and checks the slots,
 * sentence rules, slot pairs and default words it collects. Most texts are kHead, which declares
 * the slots and the start rule, plus lines that define its sub-rules or give words to slots. A
 * refused text must log its reason and leave the caller's result as it was.
 */
#include <gtest/gtest.h>

#include "graph/grammar/BnfParser.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Strings = std::vector<std::string>;
using StringSet = std::set<std::string>;

const std::string kHead =
    "#BNF+IAT 1.0 UTF-8;\n!grammar call;\n!slot <a>;\n!slot <b>;\n!slot <c>;\n!start <go>;\n"
    "<go>:<one>|<two>;\n";

bool Parse(const std::string& text, BnfResult& result) {
    const TestKit::TempDir dir;
    return BnfParser().ParseBnf(dir.Write("config.bnf", text), result);
}

std::string Repeat(const std::string& text, int count) {
    std::string repeated;
    while (count-- > 0) {
        repeated += text;
    }
    return repeated;
}

TEST(BnfParserTest, ExpandsRulesIntoSentencesAndBigrams) {
    BnfResult result;
    // An optional slot doubles the variants, so <one> gives four sentences and <two> gives the
    // empty one and <c>. The carriage return, the blank between slots and the text behind the
    // semicolon have no effect.
    ASSERT_TRUE(Parse(kHead + "<one>:<a>[<b>] [<c>];\r\n<two>:[<c>]; ignored", result));
    EXPECT_EQ(result.mSlots, (Strings{"<a>", "<b>", "<c>"}));
    EXPECT_EQ(result.mSentenceRules, (StringSet{"", "<a>", "<a><b>", "<a><b><c>", "<a><c>", "<c>"}));
    EXPECT_EQ(result.mBigrams, (StringSet{"<a> <b>", "<a> <c>", "<b> <c>"}));
}

TEST(BnfParserTest, CollectsDefaultWords) {
    BnfResult result;
    // In <a> some words carry an id, so plain and x!id3, which have no well-formed one, are
    // dropped. In <b> and <c> no word has one, so all are kept with id 0. Declaring <two> as a
    // slot makes its line a word list and <two> itself a sentence.
    ASSERT_TRUE(Parse(kHead + "<a>:alice!id(1)|plain|bob!id(2)|x!id3;\n<b>:video|接听;\n<c> no colon;\n"
                              "<c>:hey!|you;\n!slot <two>;\n<two>:yes|no;",
                      result));
    EXPECT_EQ(result.mDefaultWords, (Strings{"<a> alice 1", "<a> bob 2", "<b> video 0", "<b> 接听 0",
                                             "<c> hey! 0", "<c> you 0", "<two> yes 0", "<two> no 0"}));
    EXPECT_EQ(result.mSentenceRules, StringSet{"<two>"});
}

TEST(BnfParserTest, AcceptsFrom0To512Lines) {
    BnfResult result;
    EXPECT_TRUE(Parse("", result));
    // kHead has 7 lines, so 505 more reach 512; the refusal cases add 506.
    EXPECT_TRUE(Parse(kHead + Repeat("<a>:word;\n", 505), result));
}

TEST(BnfParserTest, RefusesAMalformedFileAndKeepsTheResult) {
    // The last two texts stay within the line limit but grow when expanded: 80 optional slots mean
    // 2^80 variants, and 12 mean 4096 variants with 300,000 characters of <b> in each. The parser
    // has to give up before it builds them all.
    const std::pair<std::string, const char*> cases[] = {
        {"#BNF+IAT 1.0 utf-8;", "The coding format is utf-8, not correct"},
        {"#BNF+IAT UTF-8;", "The version_coding tmp size is not correct"},
        {"!grammar;", "The grammar_name tmp size is not correct"},
        {"!slot <a_b>;", "should be letters or a combination"},
        {"!slot <a>\r\n", "The format should be < >"},
        {"!start <>;", "The name format length is 2, should be between 3~128"},
        {"\n", "split error"},
        {"!start <go>;\n<go>:<one> | <two>;", "The main_rule_format is not correct"},
        {kHead + "\n", "bnf format other error"},
        {kHead + "<one>:<a>:<b>;", "The sub_rule tmp size is not correct"},
        {kHead + "<one>:<a><two>;", "SubRule do not match slots in bnf"},
        {kHead + "<one>:yes|no;", "SubRule do not match slots in bnf"},
        {kHead + "!slot <a>;\n<one>:<a>;", "SubRule do not match slots in bnf"},
        {kHead + "<one>:[<a><b>];", "The format should be [ ]"},
        {kHead + Repeat("<a>:word;\n", 506), "bnf file line is too big"},
        {kHead + "<one>:" + Repeat("[<a>][<b>]", 40), "sentence rules exceed max"},
        {kHead + "<one>:" + Repeat("[<a>]", 12) + Repeat("<b>", 100000), "sentence rules exceed max"},
    };
    for (const auto& [text, message] : cases) {
        // A fresh capture per case keeps a message of an earlier text from satisfying this one.
        const TestKit::LogCapture log;
        BnfResult result;
        result.mSlots = {"<old>"};
        EXPECT_FALSE(Parse(text, result)) << message;
        EXPECT_TRUE(log.Contains(message)) << message;
        EXPECT_EQ(result.mSlots, Strings{"<old>"});
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
