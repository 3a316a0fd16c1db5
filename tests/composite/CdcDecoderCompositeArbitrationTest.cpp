// How the multi-channel composite weighs what its children say: scripted children stand in for the
// ones it made, report through the listener it gave them, and record the audio and the
// synchronisation points it hands them.
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <json/value.h>
#include <json/writer.h>

#include <murmel/EngineTypes.h>

#include "composite/CdcDecoderComposite.h"
#include "config/AsrEventType.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/RecordingListener.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Event;

constexpr char kWake[] = "柯瓦柯瓦";
constexpr char kMistaken[] = "声音小一点";  // a mistaken command whatever the configuration lists
constexpr int kTdnn = DECODER_TYPE_TDNN_NNET2;
constexpr int kE2E = DECODER_TYPE_E2E;
constexpr int kSemantic = DECODER_TYPE_SEMANTIC_CMD;
constexpr int kConformer = DECODER_TYPE_STREAM_CONFORMER;

using Piece = std::pair<int, int>;                // offset, length
using SyncPoint = std::pair<unsigned, unsigned>;  // chunk, type of the child that woke

// A child that says what the test gives it, and records what its composite hands it.
class ScriptedChild : public AsrDecoder {
public:
    ScriptedChild(unsigned id, int channel, int channels)
        : AsrDecoder(id, channel, channels, kDefaultBufferSize) {
        SetDataChannelNum(channels);
    }

    using AsrDecoder::InitDecoder;
    void SetDecExtFunction(const DecExtFunction& /*ext*/) override {}
    bool InitDecoder(std::shared_ptr<LocalAsrEngineParams> /*params*/) override { return true; }
    bool StartDecoding() override { return true; }
    void StopDecoding() override {}
    void CancelDecoding() override {}
    void ReleaseDecoder() override {}

    void WriteAudio(const unsigned char* /*data*/, int /*len*/, int offset, int n) override {
        const std::lock_guard lock(mMutex);
        mPieces.emplace_back(offset, n);
    }

    bool SetSyncChunk(unsigned chunk, unsigned decoderType) override {
        const std::lock_guard lock(mMutex);
        mSyncPoints.emplace_back(chunk, decoderType);
        return true;
    }

    // Reports as a child does: to the listener that the composite gave it.
    void Say(int type, const std::string& text, int first = 0, int second = 0) const {
        mListener->Notify(type, first, second, text);
    }

    std::vector<Piece> TakePieces() {
        const std::lock_guard lock(mMutex);
        return std::exchange(mPieces, {});
    }

    std::vector<SyncPoint> SyncPoints() const {
        const std::lock_guard lock(mMutex);
        return mSyncPoints;
    }

private:
    mutable std::mutex mMutex;
    std::vector<Piece> mPieces;
    std::vector<SyncPoint> mSyncPoints;
};

class EngineSide : public AsrDecoderListener {
public:
    void Notify(int type, int first, int second, std::string text) override {
        events.Notify(type, first, second, text);
    }
    void SetAcceleration(bool /*on*/) override {}

    TestKit::RecordingListener events;
};

}  // namespace

class CdcDecoderCompositeTestPeer {
public:
    using Children = std::map<std::pair<int, int>, std::shared_ptr<ScriptedChild>>;  // {channel, type}

    // Puts a scripted child in the place of each child that the composite made, with its decoder id,
    // its key and its channels.
    static Children Script(CdcDecoderComposite& composite) {
        Children children;
        for (auto& [key, info] : composite.mDecoderMap) {
            auto child = std::make_shared<ScriptedChild>(info.decoder->GetDecoderId(), key.channel,
                                                         info.decoder->GetDataChannelNum());
            info.decoder = child;
            children[{key.channel, key.type}] = child;
        }
        return children;
    }
};

namespace {

DecoderInfo Row(int type, int channel, int count, bool batch = false, int block = 0) {
    DecoderInfo info;
    info.type = type;
    info.channel = channel;
    info.channelCount = count;
    info.blockIndex = block;
    info.isBatch = batch;
    return info;
}

std::string Compact(const Json::Value& root) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, root);
}

// One channel's entry of a result.
Json::Value Entry(int channel, const char* type, const std::string& word = kWake, double score = 0.5) {
    Json::Value entry;
    entry["channel"] = channel;
    entry["result_type"] = type;
    entry["word"] = word;
    entry["score"] = score;
    return entry;
}

// The result of a child of one channel, decoded to `chunk`, with the keys of both strategies.
Json::Value Single(unsigned id, Json::Value entry, unsigned chunk = 40) {
    entry["DecoderId"] = id;
    entry["trunk_cnt_decoded"] = chunk;
    entry["decoder_trunk_cnt_decoded"] = chunk;
    return entry;
}

// The result of a batch child, a row for each of its channels.
Json::Value Batch(unsigned id, const std::vector<Json::Value>& rows, unsigned chunk = 40) {
    Json::Value root;
    root["DecoderId"] = id;
    root["decoder_trunk_cnt_decoded"] = chunk;
    root["BatchNum"] = static_cast<int>(rows.size());
    Json::Value& list = root["BatchResultInfo"];
    list = Json::Value(Json::arrayValue);
    for (Json::Value row : rows) {
        row["trunk_cnt_decoded"] = chunk;
        list.append(row);
    }
    return root;
}

Json::Value Report(int channel, const char* reportType, const char* word = kWake) {
    Json::Value entry = Entry(channel, "report", "", 0.75);
    entry["ReportWord"] = word;
    entry["report_type"] = reportType;
    entry["report_with_wakeup"] = true;
    return entry;
}

// A composite with scripted children, and what it sends to the engine.
class Composite {
public:
    Composite(int channels, const std::vector<DecoderInfo>& rows) {
        composite.SetCompositeNum(channels, channels);
        composite.SetDecoderInfos(rows);
        made = composite.InitBufferQueue(125);
        mChildren = CdcDecoderCompositeTestPeer::Script(composite);
        composite.SetListener(mEngine);
    }

    // Starts a recognition as the engine does: the resource when there are folders, then the children.
    bool Start(const std::function<void(LocalAsrEngineParams&)>& edit = {},
               const DecoderResourceConfigs* folders = nullptr) {
        auto params = std::make_shared<LocalAsrEngineParams>();
        if (edit) {
            edit(*params);
        }
        if (folders != nullptr && !composite.LoadResource(*folders, params)) {
            return false;
        }
        return composite.InitDecoder(params);
    }

    ScriptedChild& Child(int channel, int type) {
        const auto found = mChildren.find({channel, type});
        EXPECT_NE(found, mChildren.end()) << "no child " << channel << ", " << type;
        return *found->second;
    }

    void Say(int channel, int type, const Json::Value& result) {
        Child(channel, type).Say(ASR_EVENT_RESULT, Compact(result));
    }
    void Synced(int channel, int type) { Child(channel, type).Say(ASR_EVENT_SYNC_CHUNK, ""); }

    // What reached the engine since the last call, once everything the children said has been handled:
    // a last report that the composite forwards as it is marks the end.
    std::vector<Event> Sent() {
        const std::string mark =
            R"({"report_type":"multi_channel_report","mark":)" + std::to_string(++mMarks) + "}";
        mChildren.begin()->second->Say(ASR_EVENT_RESULT, mark);
        mEngine->events.WaitUntil([&](const TestKit::RecordingListener::Events& events) {
            return !events.empty() && events.back().text == mark;
        });
        std::vector<Event> events = mEngine->events.All();
        mEngine->events.Clear();
        events.pop_back();
        return events;
    }

    // The one result that reached the engine since the last call.
    Json::Value OneResult() {
        const std::vector<Event> events = Sent();
        EXPECT_EQ(events.size(), 1U);
        if (events.size() != 1) {
            return {};
        }
        EXPECT_EQ(events[0].type, ASR_EVENT_RESULT);
        EXPECT_EQ(events[0].first, 0);
        EXPECT_EQ(events[0].second, 0);
        return events[0].Json();
    }

    CdcDecoderComposite composite;
    int made = -1;

private:
    std::shared_ptr<EngineSide> mEngine = std::make_shared<EngineSide>();
    CdcDecoderCompositeTestPeer::Children mChildren;
    int mMarks = 0;
};

// ---- Strategy 0: TDNN and end-to-end children ----

TEST(CdcDecoderCompositeArbitrationTest, APreWakeupGoesOutAtOnceUnlessAWakeupIsPending) {
    Composite two(2, {Row(kTdnn, 0, 2)});
    ASSERT_TRUE(two.Start());
    const Json::Value expected = TestKit::ParseJson(R"({"result_type": "pre_wakeup"})");

    two.Say(0, kTdnn, Single(0, Entry(0, "pre_wakeup", "柯瓦", 0.4)));
    EXPECT_EQ(two.OneResult(), expected);
    // Sending it ends the pre-wake-up, so the next one goes out too, with no writes between.
    two.Say(1, kTdnn, Single(1, Entry(1, "pre_wakeup", "柯瓦", 0.3)));
    EXPECT_EQ(two.OneResult(), expected);

    // While a wake-up waits for the other channel, a pre-wake-up is no news.
    TestKit::LogCapture log;
    two.Say(0, kTdnn, Single(0, Entry(0, "wakeup", kWake, 0.6)));
    two.Say(1, kTdnn, Single(1, Entry(1, "pre_wakeup", "柯瓦", 0.3)));
    EXPECT_THAT(two.Sent(), testing::IsEmpty());
    EXPECT_TRUE(log.Contains("recognize failed, invalid result type"));
    two.Synced(1, kTdnn);
    const Json::Value result = two.OneResult();
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["channel"], 0);
}

TEST(CdcDecoderCompositeArbitrationTest, ALowThresholdReportDuringACycleIsDroppedAndTheBetterChannelWakes) {
    Composite two(2, {Row(kTdnn, 0, 2)});
    ASSERT_TRUE(two.Start());
    // Before any wake-up it goes out as the child wrote it.
    const std::string low = Compact(Single(1, Entry(1, "low_thres_report", kWake, 0.3)));
    two.Child(1, kTdnn).Say(ASR_EVENT_RESULT, low);
    const std::vector<Event> forwarded = two.Sent();
    ASSERT_EQ(forwarded.size(), 1U);
    EXPECT_EQ(forwarded[0].type, ASR_EVENT_RESULT);
    EXPECT_EQ(forwarded[0].text, low);

    TestKit::LogCapture log;
    two.Say(0, kTdnn, Single(0, Entry(0, "wakeup", kWake, 0.6), 40));
    two.Child(1, kTdnn).Say(ASR_EVENT_RESULT, low);
    EXPECT_THAT(two.Sent(), testing::IsEmpty());
    EXPECT_TRUE(log.Contains("low thres report cancel, has wakeup"));
    EXPECT_THAT(two.Child(1, kTdnn).SyncPoints(), testing::ElementsAre(SyncPoint{40, kTdnn}));
    EXPECT_THAT(two.Child(0, kTdnn).SyncPoints(), testing::IsEmpty());

    // The other channel heard it better by the chunk at which the first one woke.
    two.Say(1, kTdnn, Single(1, Entry(1, "wakeup", kWake, 0.9), 40));
    two.Synced(1, kTdnn);
    const Json::Value result = two.OneResult();
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["word"], kWake);
    EXPECT_EQ(result["channel"], 1);
    EXPECT_FLOAT_EQ(result["score"].asFloat(), 0.9F);
    ASSERT_EQ(result["ResultInfo"].size(), 2U);
    EXPECT_EQ(result["ResultInfo"][0]["ChannelNum"], 0);
    EXPECT_FLOAT_EQ(result["ResultInfo"][0]["Score"].asFloat(), 0.6F);
    EXPECT_EQ(result["ResultInfo"][1]["ChannelNum"], 1);
    EXPECT_FLOAT_EQ(result["ResultInfo"][1]["Score"].asFloat(), 0.9F);

    // The cycle is over: the next low-threshold report goes out again.
    two.Child(1, kTdnn).Say(ASR_EVENT_RESULT, low);
    EXPECT_EQ(two.Sent().size(), 1U);
}

TEST(CdcDecoderCompositeArbitrationTest, EachSideHoldsOnlyItsOwnNextReport) {
    // TDNN channels 0 and 1, the end-to-end side on channels 2 and 3; a report holds its side for three
    // writes.
    Composite composite(2, {Row(kTdnn, 0, 2), Row(kE2E, 2, 2, true)});
    ASSERT_TRUE(composite.Start(
        [](LocalAsrEngineParams& params) { params.mCloudReportParams.reportWaitWrites = 3; }));
    const std::vector<unsigned char> pcm(1280);
    auto write = [&] { composite.composite.WriteAudio(pcm.data(), 1280, 0, 1280); };
    auto tdnn = [&](int channel) {
        composite.Say(channel, kTdnn, Single(static_cast<unsigned>(channel), Report(channel, "tdnn")));
        return composite.Sent();
    };
    auto e2e = [&] {
        composite.Say(2, kE2E, Batch(2, {Report(2, "e2e", "小柯"), Entry(3, "unconfident")}));
        return composite.Sent();
    };

    const std::vector<Event> first = tdnn(0);
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0].type, ASR_EVENT_REPORT_RESULT);
    Json::Value expected = TestKit::ParseJson(R"({"result_type": "report", "word": "柯瓦柯瓦", "channel": 0,
        "score": 0.75, "report_with_wakeup": true, "report_type": "tdnn", "DecoderId": 0, "decoder_type_id": 0})");
    EXPECT_EQ(first[0].Json(), expected);
    EXPECT_THAT(tdnn(1), testing::IsEmpty());
    write();
    const std::vector<Event> other = e2e();  // after one write; the end-to-end channel is not reduced
    ASSERT_EQ(other.size(), 1U);
    expected = TestKit::ParseJson(R"({"result_type": "report", "word": "小柯", "channel": 2, "score": 0.75,
        "report_with_wakeup": true, "report_type": "e2e", "DecoderId": 2, "decoder_type_id": 4})");
    EXPECT_EQ(other[0].Json(), expected);
    write();
    EXPECT_THAT(tdnn(1), testing::IsEmpty());
    write();  // the third write since the TDNN report, the second since the other
    EXPECT_EQ(tdnn(1).size(), 1U);
    EXPECT_THAT(e2e(), testing::IsEmpty());
    write();
    EXPECT_EQ(e2e().size(), 1U);
}

TEST(CdcDecoderCompositeArbitrationTest, MultiChannelReportsGoOutAsTheChildSentThem) {
    for (const int strategy : {0, 1}) {
        SCOPED_TRACE(strategy);
        TestKit::LogCapture log;
        Composite composite(2, {Row(kTdnn, 0, 2), Row(kSemantic, 0, 2, true)});
        ASSERT_TRUE(composite.Start([&](LocalAsrEngineParams& params) {
            params.mCompositeWakeupStrategy = static_cast<uint32_t>(strategy);
        }));
        const std::string text =
            "{ \"report_type\" : \"multi_channel_report\",\"result_type\":\"wakeup\",\n\"word\":\"打开空调\","
            "\"channel\":1, \"DecoderId\": 2}";
        composite.Child(0, kSemantic).Say(ASR_EVENT_RESULT, text, 3, 9);
        const std::vector<Event> sent = composite.Sent();
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].type, ASR_EVENT_RESULT);
        EXPECT_EQ(sent[0].first, 3);
        EXPECT_EQ(sent[0].second, 9);
        EXPECT_EQ(sent[0].text, text);
        EXPECT_TRUE(log.Contains("multi_channel_report"));

        // Anything else from that child is none of this strategy's business.
        if (strategy == 0) {
            composite.Say(0, kSemantic, Single(2, Entry(1, "wakeup", "打开空调", 0.9)));
            EXPECT_THAT(composite.Sent(), testing::IsEmpty());
            EXPECT_TRUE(log.Contains("handle e2e and tdnn composite, decoder msg no need process"));
        }
    }
}

// ---- Strategy 1: an end-to-end and a conformer child ----

void UseStrategy1(LocalAsrEngineParams& params) {
    params.mCompositeWakeupStrategy = 1;
}

TEST(CdcDecoderCompositeArbitrationTest, TheSelfDefinedWordWakesOnItsLowestChannel) {
    struct Case {
        const char* name;
        const char* selfWords;  // the first line of "wakeup_word.txt"; none without
        std::string word;
        int channel;
        float score;
    };
    const std::vector<Case> cases = {
        {"a self-defined word", "小柯你好\n", "小柯你好", 1, 0.5F},
        {"none", nullptr, kWake, 0, 0.99F},
        {"another word", "你好电视\n", kWake, 0, 0.99F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The conformer resource's smallest set of files, and the graph folder beside it.
        TestKit::TempDir folder;
        folder.Write("res/condict/kws2_domainDict_24.dat", "<blank> 0\nke1 1\nwa1 2\n");
        folder.Write("fst/wakeup.txt", "(ke1)^(wa1)^(ke1)^(wa1)\t1\n");
        folder.Write("fst/wakeup_addr_map.txt", std::string("(ke1)^(wa1)^(ke1)^(wa1)\t") + kWake + "\n");
        if (c.selfWords != nullptr) {
            folder.Write("fst/wakeup_word.txt", c.selfWords);
        }
        DecoderResourceConfigs folders;
        folders.SetResourcePaths("", folder / "res", folder / "fst", "");

        Composite composite(4, {Row(kConformer, 0, 4, true), Row(kE2E, 4, 4, true)});
        ASSERT_TRUE(composite.Start(UseStrategy1, &folders));
        composite.Say(0, kConformer,
                      Batch(0,
                            {Entry(3, "wakeup", "小柯你好", 0.9), Entry(0, "wakeup", kWake, 0.99),
                             Entry(1, "wakeup", "小柯你好", 0.5), Entry(2, "unconfident")},
                            30));
        EXPECT_THAT(composite.Sent(), testing::IsEmpty());
        EXPECT_THAT(composite.Child(4, kE2E).SyncPoints(), testing::ElementsAre(SyncPoint{30, kConformer}));
        composite.Synced(4, kE2E);
        const Json::Value result = composite.OneResult();
        EXPECT_EQ(result["result_type"], "wakeup");
        EXPECT_EQ(result["word"], c.word);
        EXPECT_EQ(result["channel"], c.channel);
        EXPECT_FLOAT_EQ(result["score"].asFloat(), c.score);
    }
}

TEST(CdcDecoderCompositeArbitrationTest, AMistakenCommandThatTheConformerHeardVetoesTheEndToEndWakeup) {
    struct Case {
        const char* heard;  // the conformer's wake-up on channel 0
        bool vetoed;
    };
    for (const Case& c : std::vector<Case>{{kMistaken, true}, {"关机", true}, {"打开空调", false}}) {
        SCOPED_TRACE(c.heard);
        TestKit::LogCapture log;
        Composite composite(2, {Row(kConformer, 0, 2, true), Row(kE2E, 2, 2, true)});
        ASSERT_TRUE(composite.Start([](LocalAsrEngineParams& params) {
            UseStrategy1(params);
            params.mMistakeCmdWords = {"关机"};
        }));
        composite.Say(2, kE2E, Batch(1, {Entry(2, "unconfident"), Entry(3, "wakeup", kWake, 0.8)}, 20));
        EXPECT_THAT(composite.Sent(), testing::IsEmpty());
        EXPECT_THAT(composite.Child(0, kConformer).SyncPoints(), testing::ElementsAre(SyncPoint{20, kE2E}));
        composite.Say(0, kConformer,
                      Batch(0, {Entry(0, "wakeup", c.heard, 0.7), Entry(1, "unconfident")}, 20));
        composite.Synced(0, kConformer);
        const std::vector<Event> sent = composite.Sent();
        EXPECT_EQ(log.Contains("e2e wakeup failed, conformer contain mistake wakeup words"), c.vetoed);
        if (c.vetoed) {
            EXPECT_THAT(sent, testing::IsEmpty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1U);
        const Json::Value result = sent[0].Json();
        EXPECT_EQ(result["word"], kWake);
        EXPECT_EQ(result["channel"], 1);
        EXPECT_FLOAT_EQ(result["score"].asFloat(), 0.8F);
    }
}

TEST(CdcDecoderCompositeArbitrationTest, ATdnnChildStartsACycleThatOnlyTheOthersCanDecide) {
    for (const bool endToEndWakes : {false, true}) {
        SCOPED_TRACE(endToEndWakes);
        TestKit::LogCapture log;
        Composite composite(2, {Row(kTdnn, 0, 2), Row(kE2E, 2, 2, true)});
        ASSERT_TRUE(composite.Start(UseStrategy1));
        composite.Say(0, kTdnn, Single(0, Entry(0, "wakeup", kWake, 0.9), 25));
        EXPECT_THAT(composite.Sent(), testing::IsEmpty());
        EXPECT_THAT(composite.Child(1, kTdnn).SyncPoints(), testing::ElementsAre(SyncPoint{25, kTdnn}));
        EXPECT_THAT(composite.Child(2, kE2E).SyncPoints(), testing::ElementsAre(SyncPoint{25, kTdnn}));
        if (endToEndWakes) {
            composite.Say(2, kE2E, Batch(2, {Entry(2, "unconfident"), Entry(3, "wakeup", kWake, 0.7)}, 26));
        }
        composite.Synced(2, kE2E);
        composite.Synced(1, kTdnn);
        const std::vector<Event> sent = composite.Sent();
        EXPECT_EQ(log.Contains("composite wakeup, no valid wakeup info"), !endToEndWakes);
        if (!endToEndWakes) {
            EXPECT_THAT(sent, testing::IsEmpty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1U);
        const Json::Value result = sent[0].Json();
        EXPECT_EQ(result["channel"], 1);
        EXPECT_FLOAT_EQ(result["score"].asFloat(), 0.7F);
        ASSERT_EQ(result["ResultInfo"].size(), 2U);
        EXPECT_EQ(result["ResultInfo"][0]["ChannelNum"], 1);
        EXPECT_EQ(result["ResultInfo"][0]["decoder_type_id"], kE2E);
    }
}

// ---- Splitting the audio ----

TEST(CdcDecoderCompositeArbitrationTest, SplitsEachWriteIntoBlocksOfTheChannels) {
    struct Case {
        int length;
        int block;  // bytes of each channel
        const char* missing;
    };
    const std::vector<Case> cases = {
        {1280, 640, nullptr}, {1290, 645, nullptr}, {1281, 640, "missing 1 byte data"},
        {1000, 640, nullptr},  // the second block reaches past the write, and its children refuse it
        {0, 0, nullptr},       // the end of the input, for every child
    };
    Composite composite(2, {Row(kTdnn, 0, 2), Row(kE2E, 2, 2, true)});
    ASSERT_EQ(composite.made, 0);
    const std::vector<unsigned char> pcm(1290);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TestKit::LogCapture log;
        composite.composite.WriteAudio(pcm.data(), c.length, 0, c.length);
        EXPECT_THAT(composite.Child(0, kTdnn).TakePieces(), testing::ElementsAre(Piece{0, c.block}));
        EXPECT_THAT(composite.Child(1, kTdnn).TakePieces(), testing::ElementsAre(Piece{c.block, c.block}));
        EXPECT_THAT(composite.Child(2, kE2E).TakePieces(), testing::ElementsAre(Piece{0, 2 * c.block}));
        EXPECT_EQ(log.Contains("missing"), c.missing != nullptr);
        if (c.missing != nullptr) {
            EXPECT_TRUE(log.Contains(c.missing));
        }
    }
}

// A child's place in a write is the host's offset plus blocks of the host's count: the host's numbers
// are checked before that sum, and a block past what an int holds is refused rather than wrapped.
TEST(CdcDecoderCompositeArbitrationTest, RefusesAWriteOutsideItsBufferBeforeReckoningItsBlocks) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        int length;
        int offset;
        int count;
        const char* log;
    };
    const std::vector<Case> refused = {
        {kMax, kMax - 100, 1280, "buffer overflow"},
        {kMax, kMax, 1, "buffer overflow"},
        {kMax, 1, kMax, "buffer overflow"},
        {1280, 640, 1280, "buffer overflow"},
        {1280, 0, kMax, "buffer overflow"},
        {1280, -1, 1280, "offset error"},
        {1280, kMin, 1280, "offset error"},
        {1280, 1281, 0, "offset error"},
        {-1, 0, 0, "offset error"},
        {kMin, kMin, kMin, "offset error"},
    };
    Composite composite(2, {Row(kTdnn, 0, 2), Row(kE2E, 2, 2, true)});
    ASSERT_EQ(composite.made, 0);
    const std::vector<unsigned char> pcm(1280);
    const auto pieces = [&](int channel, int type) { return composite.Child(channel, type).TakePieces(); };
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.length << ", " << c.offset << ", " << c.count);
        TestKit::LogCapture log;
        composite.composite.WriteAudio(pcm.data(), c.length, c.offset, c.count);
        EXPECT_TRUE(log.Contains(c.log));
        EXPECT_THAT(pieces(0, kTdnn), testing::IsEmpty());
        EXPECT_THAT(pieces(1, kTdnn), testing::IsEmpty());
        EXPECT_THAT(pieces(2, kE2E), testing::IsEmpty());
    }
    {
        TestKit::LogCapture log;
        composite.composite.WriteAudio(nullptr, 1280, 0, 1280);
        EXPECT_TRUE(log.Contains("buffer is null"));
        EXPECT_THAT(pieces(0, kTdnn), testing::IsEmpty());
    }

    // 50 bytes fit, but are less than a block of each channel: the blocks are 640 bytes, and the
    // second one would begin past the largest int. The first ones go to their children, whose intakes
    // refuse what reaches past the buffer.
    TestKit::LogCapture log;
    composite.composite.WriteAudio(pcm.data(), kMax, kMax - 100, 50);
    EXPECT_TRUE(log.Contains("offset error: block 1 of 640 bytes"));
    EXPECT_THAT(pieces(0, kTdnn), testing::ElementsAre(Piece{kMax - 100, 640}));
    EXPECT_THAT(pieces(1, kTdnn), testing::IsEmpty());
    EXPECT_THAT(pieces(2, kE2E), testing::ElementsAre(Piece{kMax - 100, 1280}));
}

TEST(CdcDecoderCompositeArbitrationTest, AChildThatCouldNotBeMadeIsSkipped) {
    TestKit::LogCapture log;
    Composite composite(2, {Row(kTdnn, 0, 2), Row(6, 2, 2), Row(kE2E, 4, 2, true)});
    ASSERT_EQ(composite.made, ENGINE_ERROR_FAILED);
    const std::vector<unsigned char> pcm(1280);
    composite.composite.WriteAudio(pcm.data(), 1280, 0, 1280);
    EXPECT_THAT(composite.Child(0, kTdnn).TakePieces(), testing::ElementsAre(Piece{0, 640}));
    EXPECT_THAT(composite.Child(1, kTdnn).TakePieces(), testing::ElementsAre(Piece{640, 640}));
    EXPECT_TRUE(log.Contains("writeAudio decoder not exist channel 2"));
    EXPECT_TRUE(log.Contains("writeAudio decoder not exist channel 3"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
