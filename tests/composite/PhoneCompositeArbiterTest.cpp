// How the phone composite turns its children's results into one, mode by mode: sequences of child
// results and what each gives the engine.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <json/value.h>

#include "composite/PhoneCompositeArbiter.h"
#include "config/AsrEventType.h"
#include "kit/LogCapture.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

// The phrase that the cases below call the default one; Result uses it unless a case names
// another.
constexpr char kWake[] = "柯瓦柯瓦";
constexpr char kLamp[] = "打开客厅灯";
constexpr int kNone = -1;  // the step gives the engine nothing

// The pinyin is made from the word, so a merged text shows whose pinyin it holds. There is no
// E2EScore here; cases that need one add it through With.
Json::Value Result(int channel, const char* type, const char* word = kWake, double score = 0.5) {
    Json::Value root;
    root["channel"] = channel;
    root["result_type"] = type;
    root["word"] = word;
    root["pinyin"] = std::string("pinyin of ") + word;
    root["score"] = score;
    return root;
}

// Works on its own copy, so a shared value such as e2eWake stays as it was, and calls can be
// nested to set several members.
Json::Value With(Json::Value root, const char* key, const Json::Value& value) {
    root[key] = value;
    return root;
}

struct Step {
    // The defaults keep the tables short: a step with a result alone expects nothing to be sent,
    // and one with an event but no members expects the child's text unchanged.
    Step(Json::Value r, int s = kNone, Json::Value e = {})
        : result(std::move(r)), sent(s), expect(std::move(e)) {}

    Json::Value result;
    int sent;            // the event that goes to the engine
    Json::Value expect;  // members that its text has, when sent; null: the child's result unchanged
};

struct Case {
    const char* name;
    // 0 is normal, 1 couple, 2 boundary and then normal, 3 boundary and then couple. Any other
    // number, such as 7, is expected to pass nothing on.
    int mode;
    // May be null. It runs before the resets, so the settings it makes have to survive ResetInfo
    // and ResetCount.
    std::function<void(PhoneCompositeArbiter&)> setUp;
    std::vector<Step> steps;
    // The arbiter changes its mode itself: once the boundary result has gone out, 2 becomes 0 and
    // 3 becomes 1. If another result settles the recognition first, the mode stays.
    int modeAfter;
};

// One arbiter takes all the steps of a case, so what a step gives depends on those before it.
void ExpectSteps(const Case& c) {
    SCOPED_TRACE(c.name);
    PhoneCompositeArbiter arbiter;
    arbiter.SetDecoderMode(c.mode);
    if (c.setUp) {
        c.setUp(arbiter);
    }
    arbiter.ResetInfo();
    arbiter.ResetCount();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        MsgInfo info;
        const bool sent = arbiter.HandleResult(step.result.toStyledString(), info);
        // A wrong answer here ends the case, as the later steps build on this one. It returns from
        // this function only, so the caller goes on with the next case.
        ASSERT_EQ(sent, step.sent != kNone);
        if (!sent) {
            continue;
        }
        EXPECT_EQ(info.mType, step.sent);
        // Comparing parsed values keeps the layout and the order of the members out of the test.
        const Json::Value text = TestKit::ParseJson(info.mText);
        if (step.expect.isNull()) {
            EXPECT_EQ(text, step.result);
            continue;
        }
        for (const std::string& key : step.expect.getMemberNames()) {
            // A member that is missing from the text reads as null and so fails the comparison.
            EXPECT_EQ(text[key], step.expect[key]) << key;
        }
    }
    EXPECT_EQ(arbiter.DecoderMode(), c.modeAfter);
}

TEST(PhoneCompositeArbiterTest, NormalAndBoundaryModes) {
    // Holds two members only, so a step that expects it checks the channel and the type and leaves
    // the rest of the text open.
    const Json::Value unconfident0 = With(With(Json::Value(), "channel", 0), "result_type", "unconfident");
    const Json::Value unconfident1 = With(With(Json::Value(), "channel", 1), "result_type", "unconfident");
    // Channel 0 is the normal child, 1 the end-to-end one and 2 the boundary one. In mode 3 a
    // "no_speech" at the boundary goes out as the boundary result and turns merging on: the
    // end-to-end wake-up with 0.9 is then held, and the normal "unconfident" completes the pair
    // and releases the end-to-end text. After a wake-up at the boundary, a result that came before
    // it still counts as the first of the two.
    const std::vector<Case> cases = {
        {"normal: the first normal result is final, whatever it is",
         0,
         nullptr,
         {{Result(1, "wakeup")},
          {Result(2, "wakeup")},
          {Result(0, "no_speech"), ASR_EVENT_RESULT},
          {Result(0, "wakeup")}},
         0},
        {"normal: a result without a channel is the normal child's",
         0,
         nullptr,
         {{With(Json::Value(Json::objectValue), "result_type", "wakeup"), ASR_EVENT_RESULT}},
         0},
        {"boundary to normal: the boundary result, then the normal one",
         2,
         nullptr,
         {{Result(1, "wakeup")},
          {Result(2, "wakeup"), ASR_EVENT_BOUNDARY_RESULT},
          {Result(2, "wakeup")},
          {Result(0, "wakeup"), ASR_EVENT_RESULT}},
         0},
        {"boundary to normal: a normal result first is unconfident",
         2,
         nullptr,
         {{Result(0, "wakeup"), ASR_EVENT_RESULT, unconfident0}, {Result(2, "wakeup")}},
         2},
        {"boundary to couple: no wake-up at the boundary makes the couple merge",
         3,
         nullptr,
         {{Result(2, "no_speech"), ASR_EVENT_BOUNDARY_RESULT},
          {With(Result(1, "wakeup", kLamp, 0.9), "E2EScore", 0.8)},
          {Result(0, "unconfident", kWake, 0.2), ASR_EVENT_RESULT,
           With(Result(1, "wakeup", kLamp, 0.9), "E2EScore", 0.8)}},
         1},
        {"boundary to couple: two results before the boundary one end it",
         3,
         nullptr,
         {{Result(0, "wakeup")},
          {Result(1, "wakeup"), ASR_EVENT_RESULT, unconfident1},
          {Result(2, "wakeup")}},
         3},
        {"boundary to couple: one result before it counts in couple mode",
         3,
         nullptr,
         {{Result(0, "no_speech")},
          {Result(2, "wakeup"), ASR_EVENT_BOUNDARY_RESULT},
          {Result(1, "no_speech"), ASR_EVENT_RESULT}},
         1},
        {"an unknown mode passes nothing", 7, nullptr, {{Result(0, "wakeup")}}, 7},
    };
    for (const Case& c : cases) {
        ExpectSteps(c);
    }
}

TEST(PhoneCompositeArbiterTest, CoupleMode) {
    const auto scenario402 = [](PhoneCompositeArbiter& a) { a.SetResScenario(402); };
    // Either this setting or scenario 402 makes an end-to-end wake-up wait for the normal child.
    // With neither, it is sent at once.
    const auto unconfWord = [](PhoneCompositeArbiter& a) { a.SetSupportUnconfWord(true); };
    // The two scores differ, 0.9 and 0.8, so a merged text shows which of them was carried over.
    const Json::Value e2eWake = With(Result(1, "wakeup", kWake, 0.9), "E2EScore", 0.8);
    // With e2eWake first and a normal wake-up second, the setting decides. In 402 the text has
    // channel 1 and the score 0.9, not the normal child's 0.5. With unconfident words supported,
    // another phrase keeps channel 0, its word and its 0.6, takes over the E2EScore of 0.8 and
    // becomes "unconfident"; the default phrase gives the end-to-end channel and scores.
    const std::vector<Case> cases = {
        {"without a merge the first wake-up is final as it came",
         1,
         nullptr,
         {{e2eWake, ASR_EVENT_RESULT}},
         1},
        {"without a merge and without a wake-up the second result is final",
         1,
         nullptr,
         {{Result(0, "unconfident")}, {Result(1, "no_speech"), ASR_EVENT_RESULT}},
         1},
        {"a child that reports twice is heard once",
         1,
         nullptr,
         {{Result(1, "no_speech")}, {Result(1, "wakeup")}, {Result(0, "unconfident"), ASR_EVENT_RESULT}},
         1},
        {"a channel beyond the two is dropped",
         1,
         nullptr,
         {{Result(2, "wakeup")}, {Result(-1, "wakeup")}},
         1},
        {"in 402 an end-to-end wake-up lends its score to the normal one",
         1,
         scenario402,
         {{e2eWake},
          {Result(0, "wakeup", kWake, 0.5), ASR_EVENT_RESULT,
           With(Result(1, "wakeup", kWake, 0.9), "pinyin", "pinyin of 柯瓦柯瓦")}},
         1},
        {"in 402 an end-to-end wake-up wins over a normal miss, with its word",
         1,
         scenario402,
         {{Result(0, "unconfident", kLamp, 0.1)},
          {e2eWake, ASR_EVENT_RESULT, With(Result(1, "wakeup", kWake, 0.9), "E2EScore", 0.8)}},
         1},
        {"in 402 two misses give the normal one",
         1,
         scenario402,
         {{Result(1, "unconfident", kWake, 0.1)}, {Result(0, "no_speech"), ASR_EVENT_RESULT}},
         1},
        {"a normal wake-up on another phrase after an end-to-end one is unconfident",
         1,
         unconfWord,
         {{e2eWake},
          {Result(0, "wakeup", kLamp, 0.6), ASR_EVENT_RESULT,
           With(Result(0, "unconfident", kLamp, 0.6), "E2EScore", 0.8)}},
         1},
        {"a normal wake-up on the default phrase after an end-to-end one wakes",
         1,
         unconfWord,
         {{e2eWake}, {Result(0, "wakeup", kWake, 0.6), ASR_EVENT_RESULT, With(e2eWake, "word", kWake)}},
         1},
        {"first-stage wake-up type 2: an end-to-end wake-up counts as none",
         1,
         [](PhoneCompositeArbiter& a) {
             // Type 2 changes the outcome of a pair used above: the normal wake-up on the other
             // phrase now goes out unchanged, where without it the result was "unconfident".
             a.SetKws1WakeupType(2);
             a.SetSupportUnconfWord(true);
         },
         {{e2eWake}, {Result(0, "wakeup", kLamp, 0.6), ASR_EVENT_RESULT}},
         1},
        {"first-stage wake-up type 2 alone: the end-to-end result is unconfident",
         1,
         [](PhoneCompositeArbiter& a) { a.SetKws1WakeupType(2); },
         {{Result(0, "no_speech")}, {e2eWake, ASR_EVENT_RESULT, With(e2eWake, "result_type", "unconfident")}},
         1},
    };
    for (const Case& c : cases) {
        ExpectSteps(c);
    }
}

// A recognition is settled once; the next start hears results again, and keeps the mode.
TEST(PhoneCompositeArbiterTest, SettlesOncePerRecognition) {
    TestKit::LogCapture log;
    // Used as constructed, with no mode set and no reset; the log line below shows that this means
    // mode 0.
    PhoneCompositeArbiter arbiter;
    MsgInfo info;
    EXPECT_TRUE(arbiter.HandleResult(Result(0, "wakeup").toStyledString(), info));
    EXPECT_FALSE(arbiter.HandleResult(Result(0, "wakeup").toStyledString(), info));
    EXPECT_TRUE(log.Contains("already finished, mDecoderMode:0, resultCnt:0"));
    // ResetCount is enough to open the next recognition; ResetInfo is not needed for that.
    arbiter.ResetCount();
    EXPECT_TRUE(arbiter.HandleResult(Result(0, "wakeup").toStyledString(), info));
}

TEST(PhoneCompositeArbiterTest, RefusesWhatIsNoResult) {
    TestKit::LogCapture log;
    PhoneCompositeArbiter arbiter;
    MsgInfo info;
    // Text that does not parse is refused with false. The texts below are valid JSON of the wrong
    // shape, and those throw instead.
    EXPECT_FALSE(arbiter.HandleResult("{\"channel\": ", info));
    EXPECT_TRUE(log.Contains("parse result failed"));
    // The composite's thread logs these and goes on; nothing has changed.
    for (const char* text :
         {R"({"channel": "0", "result_type": "wakeup"})", R"({"channel": [0]})", "[1, 2]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(arbiter.HandleResult(text, info), Json::LogicError);
    }
    // Had one of the refused texts settled the recognition, this result would be dropped.
    EXPECT_TRUE(arbiter.HandleResult(Result(0, "wakeup").toStyledString(), info));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
