// How the double-stream mode picks the text to report when its two streams disagree or agree.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/DecExtFunction.h"
#include "kit/LogCapture.h"
#include "kws/DoubleStreamDecoder.h"
#include "kws/E2EDecoder.h"

namespace AudioEngine::Speech::Asr {
namespace {

// std::to_string() prints six decimals, so a score of 0.2 gives {"result_type": "wakeup", "score":
// 0.200000}.
std::string PhoneText(const std::string& type, double score) {
    return R"({"result_type": ")" + type + R"(", "score": )" + std::to_string(score) + "}";
}

// One row per channel: {type, score}.
std::string BatchText(const std::vector<std::pair<std::string, double>>& rows) {
    std::string text = R"({"BatchNum": )" + std::to_string(rows.size()) + R"(, "BatchResultInfo": [)";
    for (size_t r = 0; r < rows.size(); ++r) {
        // The separator goes before each row but the first, which keeps the text valid JSON for
        // one row as well as for several.
        text += (r > 0 ? ", " : "") + std::string(R"({"result_type": ")") + rows[r].first +
                R"(", "score": )" + std::to_string(rows[r].second) + "}";
    }
    return text + "]}";
}

struct Case {
    const char* name;
    std::string first;
    std::string second;
    int chosen;  // 1 or 2, 0 for no text
};

// Runs the cases through one mode object. `batch` selects both the decoder's flag and the method
// called, so the two always agree. The decoder is configured but never initialised or started, as
// choosing between two texts needs no decode thread.
void ExpectChoices(const std::vector<Case>& cases, bool batch) {
    E2EDecoder decoder(0, 0, 2);
    decoder.SetDataChannelNum(2);
    DecExtFunction ext;
    ext.mFlags[DecExtFunction::kFullReset] = batch;
    decoder.SetDecExtFunction(ext);
    const DoubleStreamDecoder mode(&decoder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chosen =
            batch ? mode.GetCdcResultString(c.first, c.second, "result_type", "wakeup")
                  : mode.GetPhoneResultString(c.first, c.second, "result_type", "wakeup");
        // The chosen text must come back whole and unchanged, so the comparison is of strings and
        // not of parsed fields.
        const std::string expected = c.chosen == 1 ? c.first : c.chosen == 2 ? c.second : std::string();
        EXPECT_EQ(chosen, expected);
    }
}

// The type is looked at before the score: a "wakeup" of 0.2 beats an "unconfident" of 0.9. Scores
// decide only when both streams match. A text that is empty or cannot be parsed counts as one that
// does not match, and leaves the other stream's text to be chosen.
TEST(DoubleStreamDecoderTest, ReportsTheMatchingStreamAndOfTwoTheHigherScore) {
    ExpectChoices(
        {
            {"only the first matches", PhoneText("wakeup", 0.2), PhoneText("unconfident", 0.9), 1},
            {"only the second matches", PhoneText("unconfident", 0.9), PhoneText("wakeup", 0.2), 2},
            {"neither matches", PhoneText("unconfident", 0.9), PhoneText("unconfident", 0.2), 0},
            {"both, the first scores higher", PhoneText("wakeup", 0.9), PhoneText("wakeup", 0.8), 1},
            {"both, the second scores higher", PhoneText("wakeup", 0.8), PhoneText("wakeup", 0.9), 2},
            {"a tie goes to the second stream", PhoneText("wakeup", 0.9), PhoneText("wakeup", 0.9), 2},
            {"a stream without text", "", PhoneText("wakeup", 0.5), 2},
            {"a text that is not JSON", "{", PhoneText("wakeup", 0.5), 2},
            {"no stream gave text", "", "", 0},
        },
        false);
}

TEST(DoubleStreamDecoderTest, ABatchIsChosenByItsFirstMatchingRowAndTheLastRowsScores) {
    ExpectChoices(
        {
            {"the first row of the first text matches", BatchText({{"wakeup", 0.2}, {"unconfident", 0.1}}),
             BatchText({{"unconfident", 0.1}, {"wakeup", 0.9}}), 1},
            {"only the second text matches, on its second row",
             BatchText({{"unconfident", 0.9}, {"unconfident", 0.9}}),
             BatchText({{"unconfident", 0.1}, {"wakeup", 0.2}}), 2},
            {"both match; the last row scores higher in the first",
             BatchText({{"wakeup", 0.1}, {"unconfident", 0.6}}),
             BatchText({{"wakeup", 0.9}, {"unconfident", 0.5}}), 1},
            {"both match; the last row scores higher in the second",
             BatchText({{"wakeup", 0.9}, {"unconfident", 0.5}}),
             BatchText({{"wakeup", 0.1}, {"unconfident", 0.6}}), 2},
            {"both match; a tie on the last row goes to the second",
             BatchText({{"wakeup", 0.9}, {"unconfident", 0.5}}),
             BatchText({{"wakeup", 0.1}, {"unconfident", 0.5}}), 2},
            {"no row matches", BatchText({{"unconfident", 0.9}, {"unconfident", 0.9}}),
             BatchText({{"unconfident", 0.9}, {"unconfident", 0.9}}), 0},
            {"a text without rows", R"({"score": 1})", BatchText({{"unconfident", 0.1}, {"wakeup", 0.2}}), 2},
        },
        true);
}

TEST(DoubleStreamDecoderTest, TwoTextsThatAreNotJsonGiveNothing) {
    E2EDecoder decoder(0, 0, 1);
    const DoubleStreamDecoder mode(&decoder);
    // Set up before the calls so that it catches their messages. It spans both calls, and the
    // check is met by a message from either.
    TestKit::LogCapture log;
    EXPECT_EQ(mode.GetPhoneResultString("[", "nope", "result_type", "wakeup"), "");
    EXPECT_EQ(mode.GetCdcResultString("", "{", "result_type", "wakeup"), "");
    EXPECT_TRUE(log.Contains("get result string failed"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
