// Scenario 419: the engine confirms a first stage's wake-up with the voice network.
#include <cmath>
#include <numeric>

#include <gmock/gmock.h>

#include <murmel/EngineTypes.h>

#include "kit/StandInModel.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Audio;
using TestKit::Tensors;

constexpr size_t kBufferSamples = 320;  // of 20 ms, as the decoder takes them
constexpr size_t kBuffers = 125;
constexpr size_t kFirstMarkedBuffer = 40;  // counting from 1; then every 5th
constexpr size_t kMarkPeriod = 5;

// A loud tone for voice, or silence. The first stage's marks ride in the low byte of the last sample of
// buffers 40, 45, 50 and so on.
Audio Stream(bool voice, const std::vector<uint8_t>& marks) {
    Audio audio;
    for (size_t number = 1; number <= kBuffers; ++number) {
        for (size_t i = 0; i < kBufferSamples; ++i) {
            // The phase starts again at 0 in each buffer; 20 ms hold 8.8 periods of 440 Hz, so the
            // tone jumps where buffers meet but stays loud.
            const double t = static_cast<double>(i) / 16000;
            audio.push_back(voice ? static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t)) : 0);
        }
        // Below buffer 40 this unsigned difference wraps to a huge number, so the result counts
        // only once the next condition has checked the number. Buffer 45 gives mark 1; buffer 46
        // does too, but its remainder rules it out.
        const size_t mark = (number - kFirstMarkedBuffer) / kMarkPeriod;
        if (number >= kFirstMarkedBuffer && (number - kFirstMarkedBuffer) % kMarkPeriod == 0 &&
            mark < marks.size()) {
            // Only the low byte is replaced, so the tone moves by at most 255. Buffers after the
            // last mark keep their own byte: with three marks, that is from buffer 55 on.
            audio.back() = static_cast<int16_t>((audio.back() & ~0xFF) | marks[mark]);
        }
    }
    return audio;
}

TEST(WakePhraseConfirmerTest, WakesOnlyWhereTheNetworkHearsVoiceAndTheFirstStageWoke) {
    const TestKit::TestResources resources;
    resources.EditJson("semantic_command_config.json", [](Json::Value& root) {
        Json::Value& vad = root["Vad"];
        vad["modelName"] = "/vad.om";
        vad["modelId"] = "vad";
        vad["InputSizes"].append(3840);
        vad["OutputSizes"].append(2);
        vad["computeType"] = 0;
        vad["computeAsyn"] = true;
    });
    // Voice when the window's normalised log-mel values are high on average.
    TestKit::StandInModel model(resources / "vad.om", {3840 * sizeof(float)}, {2 * sizeof(float)},
                                [](const Tensors& in, Tensors& out) {
                                    const float* window = in[0].Data<float>();
                                    const double sum =
                                        std::accumulate(window, window + in[0].Size<float>(), 0.0);
                                    const float voice = sum > 0 ? 0.9F : 0.1F;
                                    out[0].Set<float>({1 - voice, voice});
                                    return 0;
                                });
    Json::Value init;
    init["scenario_type"] = 419;
    init["res_path"] = resources.Path();
    init["data_path"] = resources / "data";
    TestKit::TestEngine engine(init);

    struct Case {
        bool voice;
        std::vector<uint8_t> marks;
        const char* resultType;
    };
    // The last two cases each take away one condition: voice with no mark set, then marks without
    // voice. Of the 20 marks, 18 fit into the 125 buffers. A single 0 among ones does not stop the
    // wake-up.
    const Case cases[] = {
        {true, {1, 1, 1}, "wakeup"},
        {true, {1, 0, 1, 1}, "wakeup"},
        {true, {0, 0, 0, 0, 0}, "unconfident"},
        {false, std::vector<uint8_t>(20, 1), "unconfident"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(engine.Start(), 0);
        engine.Write(Stream(c.voice, c.marks));
        const Json::Value result = engine.Events().Next(ENGINE_EVENT_RESULT).Json();
        // One engine serves all cases, so each session stops before the next Start. The result is
        // read first and so cannot come from stopping.
        engine->StopRecognize();
        EXPECT_EQ(result["result_type"], c.resultType) << result.toStyledString();
        EXPECT_EQ(result["scenario_type"], 419);
        // std::string makes this a comparison of text and not of pointers. A result without a word
        // reads as null, which equals Json::Value().
        EXPECT_EQ(result["word"],
                  c.resultType == std::string("wakeup") ? Json::Value("柯瓦柯瓦") : Json::Value());
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
