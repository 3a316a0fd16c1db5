// A failed update reports 10001 and leaves the graph sets that were there byte for byte.
#include <chrono>
#include <functional>
#include <future>

#include <gmock/gmock.h>

#include "GraphRequests.h"
#include "graph/build/Lexicon.h"
#include "kit/Files.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

// Checks that an update either replaces the graph files or leaves them alone. The fixture first
// builds a keyword set and a grammar set into one folder and keeps a snapshot of it. A test then
// makes an update fail, through a damaged resource, a bad request or a cancel, and compares the
// folder with the snapshot. The same Lexicon object serves all updates of a test, so state left
// behind by a failure would show in the good update that follows.
constexpr int kUpdateFailed = 10001;

// Removes the first occurrence only, and returns the text unchanged when there is none.
std::string Without(std::string text, const std::string& line) {
    const size_t at = text.find(line);
    return at == std::string::npos ? text : text.erase(at, line.size());
}

struct FailureCase {
    const char* name;
    bool grammar;  // else a keyword graph
    // Runs after the request is built and just before the update, so it can change the resource
    // files, the request or both.
    std::function<void(const TestKit::TestResources& resources, LexiconInfo& info)> spoil;
};

const FailureCase kCases[] = {
    {"bad JSON", true, [](auto&, LexiconInfo& info) { info.mRequestJson = R"({"lexicon": {"<answer>": [)"; }},
    {"a word that is an object", true,
     [](auto&, LexiconInfo& info) { info.mRequestJson = R"({"lexicon": {"<answer>": [{"word": 1}]}})"; }},
    {"a lexicon that is a list", true,
     [](auto&, LexiconInfo& info) { info.mRequestJson = R"({"lexicon": [1]})"; }},
    {"a slot of 100000 words", true,
     [](auto&, LexiconInfo& info) {
         std::string words = "\"接听\"";
         // Counting starts at 1 because the first word is already in the string: 1 + 99,999 gives
         // 100,000 entries.
         for (int i = 1; i < 100000; ++i) {
             words += ",1";
         }
         info.mRequestJson = R"({"lexicon": {"<answer>": [)" + words + "]}}";
     }},
    {"only unknown characters", false, [](auto&, LexiconInfo& info) { info.mWordList = {"㐀㐁㐂"}; }},
    {"a corrupt tree", false,
     [](const TestKit::TestResources& res, LexiconInfo&) {
         const std::string tree = TestKit::ReadFile(res / "condict/tree");
         res.Write("condict/tree", tree.substr(0, tree.size() / 2));
     }},
    {"a tree of another width", false, [](auto&, LexiconInfo& info) { info.mFstParamInt1 = 2; }},
    {"a missing phone", false,
     [](const TestKit::TestResources& res, LexiconInfo&) {
         const std::string phones = TestKit::ReadFile(res / "condict/phones.txt");
         // The leading newline ties the match to the start of a line. The erased piece runs from
         // that newline up to the next one, which stays: "\nK_B 7\n" loses "\nK_B 7", and the
         // neighbouring lines remain whole.
         const size_t at = phones.find("\nK_B ");
         res.Write("condict/phones.txt", Without(phones, phones.substr(at, phones.find('\n', at + 1) - at)));
     }},
    {"a model without trailer", false,
     [](const TestKit::TestResources& res, LexiconInfo&) {
         const std::string model = TestKit::ReadFile(res / "mdl/nnet2.mdl");
         // The trailer begins at the last "<Version>", hence the search from the end; everything
         // before it is kept.
         res.Write("mdl/nnet2.mdl", model.substr(0, model.rfind("<Version>")));
     }},
    {"a grammar without its dictionaries", true,
     [](const TestKit::TestResources& res, LexiconInfo&) {
         std::remove((res / "condict/chn_heap").c_str());
     }},
};

class FailedUpdateTest : public testing::TestWithParam<FailureCase> {
protected:
    // Both kinds of request write to the same output folder, so a failing update aims at the very
    // folder that holds the old sets.
    LexiconInfo Request(const TestKit::TestResources& resources, bool grammar) const {
        return grammar ? GraphRequests::Grammar(resources.Path(), mOut.Path(), 1, "")
                       : GraphRequests::Keyword(resources.Path(), mOut.Path(), {"柯瓦柯瓦", "打开客厅灯"});
    }

    // A failed ASSERT here keeps the test body from running, so no test compares against an
    // incomplete snapshot.
    void SetUp() override {
        const TestKit::TestResources resources;
        LexiconInfo keyword = Request(resources, false);
        LexiconInfo grammar = Request(resources, true);
        ASSERT_EQ(mLexicon.Update(keyword), 0);
        ASSERT_EQ(mLexicon.Update(grammar), 0);
        mOldSet = GraphRequests::Snapshot(mOut.Path());
    }

    TestKit::TempDir mOut;
    Lexicon mLexicon{LEXICON_TYPE_FST_MAKE};
    std::map<std::string, std::string> mOldSet;
};

TEST_P(FailedUpdateTest, KeepsTheOldSetAndTheNextUpdateWorks) {
    const FailureCase& failure = GetParam();
    {
        // The inner block ends the spoilt resources' life before the second update, which gets
        // resources of its own.
        const TestKit::TestResources spoilt;
        LexiconInfo info = Request(spoilt, failure.grammar);
        failure.spoil(spoilt, info);
        EXPECT_EQ(mLexicon.Update(info), kUpdateFailed);
    }
    EXPECT_EQ(GraphRequests::Snapshot(mOut.Path()), mOldSet);

    const TestKit::TestResources resources;
    LexiconInfo info = Request(resources, failure.grammar);
    EXPECT_EQ(mLexicon.Update(info), 0);
    // Compares only the number of entries, which shows a file left over or lost but not a changed
    // content.
    EXPECT_EQ(GraphRequests::Snapshot(mOut.Path()).size(), mOldSet.size());
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedUpdateTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FailureCase>& param) {
                             // GoogleTest accepts no spaces in parameter names, so "bad JSON"
                             // becomes "bad_JSON". Two cases must not end up with the same name.
                             // The cast is needed because isalnum is undefined for negative char
                             // values, which UTF-8 bytes can give.
                             std::string name = param.param.name;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST_F(FailedUpdateTest, ACancelFromAnotherThreadFailsTheRunningUpdate) {
    const TestKit::TestResources resources;
    LexiconInfo info = Request(resources, false);
    info.mWordList = {"打开客厅灯"};
    // The launch policy matters: a deferred task would never report ready to the polling loop
    // below, which would then spin forever.
    auto update = std::async(std::launch::async, [&] { return mLexicon.Update(info); });
    // A cancel reaches an update only once it has its builder; it is repeated until it has.
    while (update.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        mLexicon.Cancel();
    }
    EXPECT_EQ(update.get(), kUpdateFailed);
    EXPECT_EQ(GraphRequests::Snapshot(mOut.Path()), mOldSet);

    // The same Lexicon must accept a new request: the repeated cancels may not carry over into the
    // next update.
    LexiconInfo next = Request(resources, false);
    EXPECT_EQ(mLexicon.Update(next), 0);
}

TEST_F(FailedUpdateTest, ACancelWithoutUpdateChangesNothing) {
    mLexicon.Cancel();
    const TestKit::TestResources resources;
    LexiconInfo info = Request(resources, false);
    EXPECT_EQ(mLexicon.Update(info), 0);
    EXPECT_EQ(GraphRequests::Snapshot(mOut.Path()), mOldSet);  // the same request gives the same files
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
