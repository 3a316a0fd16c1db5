// The streaming conformer decoder as the multi-channel composite's child, through the built library,
// with a stand-in encoder on the NPU stand-in that hears tones as units.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kit/LogCapture.h"
#include "kit/StandInModel.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Audio;
using TestKit::Event;
using TestKit::Silence;
using TestKit::Tensors;
using TestKit::TestEngine;
using TestKit::TestResources;

constexpr int kScenario = 405;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBins = 80;    // filter-bank values per frame
constexpr uint32_t kWindow = 23;  // input frames of a chunk with the default chunking
constexpr uint32_t kOutFrames = 5;
constexpr uint32_t kCache = 4;         // floats per channel of the one cache
constexpr uint32_t kIndexLength = 48;  // cached and new positions: 5 x 5 + 23
constexpr int kSampleRate = 16000;
constexpr std::chrono::milliseconds kPace{5};

// The units the stand-in knows, each heard as a tone of its own.
struct Unit {
    const char* name;
    double hz;
};
constexpr Unit kUnits[] = {{"<blank>", 0}, {"ke1", 300}, {"wa1", 1000}, {"da3", 2500}, {"kai1", 6000}};
constexpr uint32_t kUnitCount = std::size(kUnits);

// Milliseconds of the tone of `unit`.
Audio Tone(uint32_t unit, int ms, double amplitude = 8000) {
    Audio audio(static_cast<size_t>(ms) * TestKit::kSamplesPerMs);
    for (size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * kUnits[unit].hz * i / kSampleRate));
    }
    return audio;
}

// The units one after the other, each 200 ms with `gapMs` of silence after it.
Audio Units(std::initializer_list<uint32_t> units, double amplitude = 8000, int gapMs = 100) {
    Audio audio;
    for (uint32_t unit : units) {
        const Audio tone = Tone(unit, 200, amplitude);
        const Audio gap = Silence(static_cast<size_t>(gapMs));
        audio.insert(audio.end(), tone.begin(), tone.end());
        audio.insert(audio.end(), gap.begin(), gap.end());
    }
    return audio;
}

Audio DefaultPhrase(double amplitude = 8000, int gapMs = 100) {
    return Units({1, 2, 1, 2}, amplitude, gapMs);
}

class ConformerWakeTest : public testing::Test {
protected:
    void SetUp() override {
        const uint32_t chunkBytes = kChannels * kWindow * kBins * 4;
        const uint32_t cacheBytes = kChannels * kCache * 4;
        const uint32_t logpBytes = kChannels * kOutFrames * kUnitCount * 4;
        model = std::make_unique<TestKit::StandInModel>(
            resources / "conformer.om",
            std::vector<uint32_t>{chunkBytes, kChannels * kIndexLength * 4, cacheBytes},
            std::vector<uint32_t>{logpBytes, cacheBytes},
            [this](const Tensors& in, Tensors& out) { return Encode(in, out); });
        std::string units;
        for (uint32_t u = 0; u < kUnitCount; ++u) {
            units += std::string(kUnits[u].name) + " " + std::to_string(u) + "\n";
        }
        resources.Write("condict/kws2_domainDict_24.dat", units);
        resources.EditJson("wakeup_config.json", [](Json::Value& root) {
            Json::Value& composite = root["CompositeParam"];
            composite["CompositeWakeupStrategy"] = 1;
            composite["DecoderInfo"] = Json::Value(Json::arrayValue);
            composite["DecoderInfo"].append(Row({7, 0, 2, 0, true}));
            Json::Value& config = root["StreamConformerConfig"];
            // Chunking 5, 5, 4, 7; chunk limit 100, back-trace lead 10, one listed word, the prefix search;
            // the energy window looks at the frames that the stand-in reads, which a trained encoder
            // would name some frames later.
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

    static Json::Value Row(std::initializer_list<Json::Value> values) {
        Json::Value row(Json::arrayValue);
        for (const Json::Value& value : values) {
            row.append(value);
        }
        return row;
    }

    // Output frame m of a channel reads input frame 4m + 3 of its window. A frame without a loud bin is
    // blank; otherwise the unit whose tone it holds, with the probability the test sets.
    int Encode(const Tensors& in, Tensors& out) const {
        if (fail) {
            return -1;
        }
        const float* chunk = in[0].Data<float>();
        float* logp = out[0].Data<float>();
        const float p = probability;
        for (uint32_t c = 0; c < kChannels; ++c) {
            for (uint32_t m = 0; m < kOutFrames; ++m) {
                const float* frame = chunk + (c * kWindow + 4 * m + 3) * kBins;
                const uint32_t spoken = HeardUnit(frame);
                float* unit = logp + (c * kOutFrames + m) * kUnitCount;
                for (uint32_t u = 0; u < kUnitCount; ++u) {
                    const float rest = 0.01F;
                    const float prob = spoken == 0   ? (u == 0 ? 1.0F - rest * (kUnitCount - 1) : rest)
                                       : u == spoken ? p
                                       : u == 0      ? 1.0F - p - rest * (kUnitCount - 2)
                                                     : rest;
                    unit[u] = std::log(prob);
                }
            }
        }
        out[1].Set<float>(std::vector<float>(kChannels * kCache, 0.0F));
        return 0;
    }

    // The unit whose tone is loudest in a frame of log filter-bank values, 0 for none.
    static uint32_t HeardUnit(const float* frame) {
        const float* peak = std::max_element(frame, frame + kBins);
        if (*peak <= 5.0F) {
            return 0;
        }
        const auto bin = static_cast<uint32_t>(peak - frame);
        return 1 + bin * (kUnitCount - 1) / kBins;
    }

    Json::Value InitRequest() const {
        Json::Value request = resources.InitRequest(kScenario);
        request["channel_cnt"] = kChannels;
        return request;
    }

    // One recognition over the two channels, stopped after closing silence; the results.
    static std::vector<Event> Recognize(TestEngine& engine, const std::vector<Audio>& channels) {
        EXPECT_EQ(engine.Start(), 0);
        engine.WriteChannels(channels, kPace);
        engine.WriteChannels({Silence(600), Silence(600)}, kPace);
        engine->StopRecognize();
        engine.Drain();
        return engine.Events().All(ENGINE_EVENT_RESULT);
    }

    TestResources resources;
    std::atomic<bool> fail{false};
    std::atomic<float> probability{0.95F};
    std::unique_ptr<TestKit::StandInModel> model;
};

TEST_F(ConformerWakeTest, DefaultPhraseOnTheSecondChannelWakesOnceWithThatChannel) {
    TestEngine engine(InitRequest());
    const std::vector<Event> results =
        Recognize(engine, {Silence(1500), TestKit::Join({Silence(300), DefaultPhrase()})});
    ASSERT_EQ(results.size(), 1U);
    const Json::Value result = results[0].Json();
    std::cerr << result.toStyledString();
    EXPECT_EQ(result["result_type"], "wakeup");
    EXPECT_EQ(result["word"], "柯瓦柯瓦");
    EXPECT_EQ(result["channel"], 1);
    EXPECT_GT(model->Runs(), 0U);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
