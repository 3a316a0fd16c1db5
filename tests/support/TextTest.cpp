/*
 * Exercises the string, JSON, UTF and lookup helpers, mostly at their edges: empty, malformed,
 * out-of-range or wrongly typed input. Many checks start from a known output and confirm that a
 * failed call leaves it alone. The last test instead flips static switches and reads the names
 * that they select.
 */
#include <gmock/gmock.h>
#include <json/value.h>

#include "kit/Files.h"
#include "support/AsrConstant.h"
#include "support/JsonUtils.h"
#include "support/StringUtil.h"
#include "support/UtfConverter.h"
#include "support/WakeupCommon.h"

namespace AudioEngine::Speech::Utils {
namespace {

using testing::ElementsAre;
using Texts = std::vector<std::string>;

TEST(StringUtil, SplitDropsEmptyPiecesAndStringSplitKeepsThem) {
    const struct {
        std::string text, separator;
        Texts dropped, kept;
    } cases[] = {
        {"a,,b,", ",", {"a", "b"}, {"a", "", "b", ""}},
        {"a--b", "--", {"a", "b"}, {"a", "b"}},
        {"", ",", {}, {""}},
        {"abc", "", {"abc"}, {"abc"}},
    };
    for (const auto& test : cases) {
        // The stale element shows that Split replaces what the output held instead of adding to
        // it.
        Texts pieces = {"stale"};
        StringUtil::Split(test.text, test.separator, pieces);
        EXPECT_EQ(pieces, test.dropped);
        // StringSplit appends the separator to the string it is given, hence the copy: "a,,b,"
        // comes back as "a,,b,,".
        std::string text = test.text;
        EXPECT_EQ(StringUtil::StringSplit(text, test.separator), test.kept);
        EXPECT_EQ(text, test.text + test.separator);
    }
}

TEST(StringUtil, TrimsAndConvertsNumbers) {
    std::string text = " \t Hi, 灯! \r\n";
    EXPECT_EQ(StringUtil::Trim(text), "Hi, 灯!");
    StringUtil::TrimSpecialChars(text);
    EXPECT_EQ(text, "Hi灯");
    EXPECT_EQ(StringUtil::Trim(text = " \n"), "");

    int value = 0;
    EXPECT_TRUE(StringUtil::StringToInt(" -12", value));
    // A leading space is accepted but a trailing one is not. The two long numbers overflow an int:
    // cut to 32 bits, 4294967297 would pass as 1 and 9223372036854775807 as -1.
    for (const char* bad : {"12 ", "", "x", "4294967297", "9223372036854775807"}) {
        EXPECT_FALSE(StringUtil::StringToInt(bad, value)) << bad;
    }
    EXPECT_EQ(value, -12);
    EXPECT_EQ(StringUtil::Float2String(0.125F, 4), "0.1250");
}

TEST(StringUtil, BadJsonIsAFailureAndNeverAnException) {
    const TestKit::TempDir dir;
    // JsonCpp throws when nesting passes its stack limit, 1000 by default, so the 5000 brackets
    // check that the exception stays inside the helper.
    for (const std::string& text : Texts{"", "{", std::string(5000, '[')}) {
        Json::Value root;
        EXPECT_FALSE(StringUtil::ParseJsonStr(text, root));
        EXPECT_FALSE(StringUtil::ParseJsonFile(dir.Write("file", text), root));
    }
    Json::Value number(1);
    EXPECT_FALSE(StringUtil::ParseJsonStr("{}", number));
    EXPECT_FALSE(StringUtil::ParseJsonFile(dir.Path(), number));
}

TEST(JsonUtils, AnElementOfTheWrongTypeLeavesTheOutput) {
    Json::Value root;
    ASSERT_TRUE(
        StringUtil::ParseJsonStr(R"({"mixed": [1, 2.5], "rows": [[1], [2.5]], "a": ["x"], "b": []})", root));
    std::vector<int> ints = {7};
    std::vector<float> floats;
    // One unfit element rejects the whole array: 1 fits an int and 2.5 does not, so the 7 stays.
    // As floats both load.
    JsonUtils::Load1DVectorData(root, "mixed", ints);
    JsonUtils::Load1DVectorData(root["mixed"], "not an object", ints);
    JsonUtils::Load1DVectorData(root, "mixed", floats);
    JsonUtils::LoadVectorIndex(root["mixed"], 1, ints[0]);
    JsonUtils::LoadVectorIndex(root["mixed"], 2, floats[0]);
    EXPECT_THAT(ints, ElementsAre(7));
    EXPECT_THAT(floats, ElementsAre(1, 2.5));

    std::vector<std::vector<int>> intRows;
    std::vector<std::vector<float>> floatRows;
    JsonUtils::Load2DVectorData(root, "rows", intRows);
    JsonUtils::Load2DVectorData(root, "rows", floatRows);
    EXPECT_TRUE(intRows.empty());
    EXPECT_THAT(floatRows, ElementsAre(ElementsAre(1), ElementsAre(2.5)));

    std::map<std::string, Texts> lists;
    // Only "a" is a non-empty array of strings; the numbers, the nested rows and the empty "b" get
    // no entry.
    JsonUtils::LoadStringKeyArrayValueMap(root, lists);
    EXPECT_THAT(lists, ElementsAre(testing::Pair("a", Texts{"x"})));
}

TEST(UtfConverter, ConvertsBothWaysUnderTheCLocale) {
    Utf16String units;
    std::string text;
    // The emoji, which needs two UTF-16 units, the overlong C0 80 and the encoded surrogate ED A0
    // 80 are dropped without failing the call. The other direction does accept a surrogate pair.
    ASSERT_TRUE(UtfConverter::Utf8ToUtf16("a打开é😀\xC0\x80\xED\xA0\x80灯", units));
    EXPECT_EQ(units, u"a打开é灯");
    ASSERT_TRUE(UtfConverter::Utf16ToUtf8(u"a打开é😀", text));
    EXPECT_EQ(text, "a打开é😀");

    // Empty input, a cut sequence, a lead byte without its continuation, a stray continuation and
    // an emoji alone, which would leave nothing, must fail.
    for (const char* bad : {"", "a\xE4\xB8", "\xC3\x41", "\x80", "😀"}) {
        EXPECT_FALSE(UtfConverter::Utf8ToUtf16(bad, units)) << bad;
    }
    for (const Utf16String& bad :
         {Utf16String{0xD83D}, Utf16String{0xD83D, 'a'}, Utf16String{0xDE00, 0xDE00}}) {
        EXPECT_FALSE(UtfConverter::Utf16ToUtf8(bad, text));
    }
    EXPECT_EQ(units, u"a打开é灯");
}

TEST(AsrConstant, LookupsStayInsideTheirTables) {
    EXPECT_EQ(Asr::GetKwsFstListIdx(409), 10);
    EXPECT_EQ(Asr::GetKwsFstListIdx(410), 0);
    EXPECT_EQ(Asr::GetNnet2ParamKey(401, Asr::PHONE_THRES_KEY), "LpPhonesThrd");
    EXPECT_EQ(Asr::UpdateKwsFstListIdx(403, 11), 1);
    EXPECT_EQ(Asr::UpdateNnet2ParamKey(401, 12, Asr::NNET2_PARAM_KEY), "PcParam");
    for (const int record : {-1, 13}) {
        EXPECT_EQ(Asr::UpdateKwsFstListIdx(401, record), 0);
        EXPECT_EQ(Asr::UpdateNnet2ParamKey(401, record, Asr::NNET2_PARAM_KEY), "");
    }
}

TEST(WakeupConf, ExtendedNamesNeedThePackagedSwitch) {
    using Wakeup::WakeupConf;
    WakeupConf::SetNodesExt(true);
    EXPECT_EQ(WakeupConf::GetWakeupConf(), "/wakeup_config");
    WakeupConf::SetConf(true);
    EXPECT_EQ(WakeupConf::GetWakeupConf(), "/kws1_domainDict_14.dat");
    EXPECT_EQ(WakeupConf::GetPhraseBgWords(), "/kws1_domainDict_13.dat");
    WakeupConf::SetNodesExt(false);
    EXPECT_EQ(WakeupConf::GetWakeupConf(), "/kws1_domainDict_02.dat");
    // The switches are static and outlast the test, so both are off again at its end.
    WakeupConf::SetConf(false);
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
