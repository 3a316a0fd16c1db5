// The streaming conformer decoder reads its set from the host's lexicon folder, or from the folder shipped
// with the resources where the host's holds none of its words. A start that turns to the shipped folder
// lets go of the host's, so that it waits for the shipped folder's moves as any start does.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/LogCapture.h"
#include "kit/StandInModel.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;

constexpr int kScenario = 405;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBins = 80;    // filter-bank values per frame
constexpr uint32_t kWindow = 23;  // input frames of a chunk with the default chunking
constexpr uint32_t kOutFrames = 5;
constexpr uint32_t kCache = 4;         // floats per channel of the one cache
constexpr uint32_t kIndexLength = 48;  // cached and new positions: 5 x 5 + 23
// The model's unit table ends in the sentence mark, which the encoder never names.
constexpr char kUnits[] = "<blank> 0\nke1 1\nwa1 2\nda3 3\nkai1 4\n<sos/eos> 5\n";
constexpr uint32_t kUnitCount = 5;

Json::Value Row(std::initializer_list<Json::Value> values) {
    Json::Value row(Json::arrayValue);
    for (const Json::Value& value : values) {
        row.append(value);
    }
    return row;
}

// The conformer alone, with the prefix search, on a stand-in encoder that hears blanks only.
class ConformerFallbackTest : public testing::Test {
protected:
    void SetUp() override {
        mResources.Write("condict/kws2_domainDict_24.dat", kUnits);
        mResources.EditJson("wakeup_config.json", [](Json::Value& root) {
            Json::Value& composite = root["CompositeParam"];
            composite["CompositeWakeupStrategy"] = 1;
            composite["DecoderInfo"] = Json::Value(Json::arrayValue);
            composite["DecoderInfo"].append(Row({7, 0, 2, 0, true}));
            Json::Value& config = root["StreamConformerConfig"];
            config["ConformerDecoderParms"] =
                Row({2, 5, 5, 4, 7, 14, 10, 4, 64, 256, 3.0, 100, 10, 1, 0, false, 75, 2, 0, 2, 2, 3});
            config["CtcPrefixDecodeParams"] = Row({10, 5, false});
            config["InputSizes"] = Row({kChannels * kWindow * kBins * 4});
            config["OutputSizes"] = Row({kChannels * kOutFrames * kUnitCount * 4});
            config["CacheSizes"] = Row({kChannels * kCache * 4});
            config["CtcWordsThres"] = Json::Value(Json::arrayValue);
            config["CtcWordsEnergyThres"] = Json::Value(Json::arrayValue);
            for (int i = 0; i < 5; ++i) {
                config["CtcWordsThres"].append(Row({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}));
                config["CtcWordsEnergyThres"].append(Row({15, 15, 15, 15, 15, 15, 15}));
            }
            Json::Value& nnet = config["NnetParams"];
            nnet["E2ENpuComputeType"] = 0;
            nnet["E2ENpuInitType"] = 1;
            nnet["E2ENpuComputeAsyn"] = true;
            nnet["E2ENpuModelName"] = "conformer.om";
            nnet["E2ENpuModelId"] = "conformer";
        });
    }

    TestKit::TestResources mResources;
    TestKit::StandInModel mModel{
        mResources / "conformer.om",
        {kChannels * kWindow * kBins * 4, kChannels* kIndexLength * 4, kChannels* kCache * 4},
        {kChannels * kOutFrames * kUnitCount * 4, kChannels* kCache * 4},
        [](const TestKit::Tensors&, TestKit::Tensors& out) {
            std::vector<float> logp(kChannels * kOutFrames * kUnitCount, -10.0F);
            for (size_t frame = 0; frame < logp.size(); frame += kUnitCount) {
                logp[frame] = 0.0F;
            }
            out[0].Set<float>(logp);
            out[1].Set<float>(std::vector<float>(kChannels * kCache, 0.0F));
            return 0;
        }};
};

// While it held the host's folder, the start would not wait for the shipped folder's set lock, which
// another process holds, and would fail; it waits for it instead, and starts once it is free.
TEST_F(ConformerFallbackTest, AStartThatFallsBackWaitsForTheSetLockOfTheShippedFolder) {
    const std::string host = mResources / "user/";
    fs::create_directory(host);
    Json::Value request = mResources.InitRequest(kScenario);
    request["channel_cnt"] = kChannels;
    request["lexicon_path"] = host;
    TestKit::TestEngine engine(request);
    const TestKit::LogCapture log;
    // The lock of a description of the folder that the library did not open, as another process's is.
    const int shipped = open((mResources / "fst").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(shipped, 0);
    ASSERT_EQ(flock(shipped, LOCK_EX), 0);
    engine->StartRecognize(R"({"scenario_type": 405})");
    const bool waited = log.WaitFor("waiting for the set lock of another process");
    close(shipped);
    EXPECT_TRUE(waited);
    const TestKit::Event event = engine.Events().Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR});
    EXPECT_EQ(event.type, ENGINE_EVENT_RECOGNITION_STARTED);
    EXPECT_TRUE(log.Contains("use offline lexicon"));
    engine->CancelRecognize();
    engine.Drain();
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
