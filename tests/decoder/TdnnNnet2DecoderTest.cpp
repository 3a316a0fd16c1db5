// The nnet2 TDNN decoder on the sample voice, driven as the engine drives it.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <murmel/EngineTypes.h>

#include "DecoderKit.h"
#include "config/LocalAsrEngineParams.h"
#include "decoder/SilenceDetector.h"
#include "decoder/tdnn/TdnnNnet2Decoder.h"
#include "decoder/tdnn/TdnnNnet2DecoderResource.h"
#include "kaldi_ext/nnet2/DecodableNnet2Online.h"
#include "kit/Audio.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::LogCapture;

// A run of frames of one phone on the best path.
struct Segment {
    int phone = 0;
    int frames = 0;
    double score = 0;  // minus the acoustic costs, summed
};

struct BestPath {
    std::vector<int> words;
    std::vector<Segment> segments;
};

std::map<std::string, BestPath> ReferencePaths() {
    std::map<std::string, BestPath> paths;
    std::ifstream file(TestKit::SamplePath("clips/best-paths.txt"));
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string name;
        std::string words;
        std::getline(fields, name, '\t');
        std::getline(fields, words, '\t');
        BestPath& path = paths[name.substr(0, name.find(".wav"))];
        std::istringstream wordStream(words);
        for (int word = 0; wordStream >> word;) {
            path.words.push_back(word);
        }
        for (std::string segment; fields >> segment;) {
            Segment s;
            char comma = 0;
            std::istringstream(segment) >> s.phone >> comma >> s.frames >> comma >> s.score;
            path.segments.push_back(s);
        }
    }
    return paths;
}

// A new segment begins with a new phone, or where the same phone starts again from its first state.
BestPath Summarise(const std::vector<PathArc>& arcs, const kaldi::TransitionModel& model) {
    BestPath path;
    int previousState = -1;
    for (const PathArc& arc : arcs) {
        if (arc.wordId != 0) {
            path.words.push_back(arc.wordId);
        }
        if (arc.transitionId == 0) {
            continue;
        }
        const int state = model.TransitionIdToHmmState(arc.transitionId);
        if (path.segments.empty() || path.segments.back().phone != arc.phone ||
            (state == 0 && previousState != 0)) {
            path.segments.push_back({arc.phone, 0, 0});
        }
        path.segments.back().frames += 1;
        path.segments.back().score -= arc.acousticCost;
        previousState = state;
    }
    return path;
}

// The same words and phones, boundaries within a frame, and mean scores within 0.02.
void ExpectSamePath(const BestPath& actual, const BestPath& expected, const std::string& name) {
    ASSERT_FALSE(expected.segments.empty()) << name;
    EXPECT_EQ(actual.words, expected.words) << name;
    ASSERT_EQ(actual.segments.size(), expected.segments.size()) << name;
    int actualEnd = 0;
    int expectedEnd = 0;
    for (size_t i = 0; i < actual.segments.size(); ++i) {
        const Segment& a = actual.segments[i];
        const Segment& e = expected.segments[i];
        actualEnd += a.frames;
        expectedEnd += e.frames;
        EXPECT_EQ(a.phone, e.phone) << name << " segment " << i;
        EXPECT_LE(std::abs(actualEnd - expectedEnd), 1) << name << " segment " << i;
        EXPECT_NEAR(a.score / a.frames, e.score / e.frames, 0.02) << name << " segment " << i;
    }
}

class TestDecoder : public TdnnNnet2Decoder {
public:
    void UseProcessor(std::shared_ptr<PostProcessor> processor) { mPostProcessor = std::move(processor); }
    const KaldiDecoderResource* Resource() const { return mDecoderResource.get(); }
};

// One decoder, and what a start hands it.
class Recognition {
public:
    explicit Recognition(int scenario = 401, const std::string& model = "nnet2.mdl") {
        params->skip_noise_ms_ = 0;
        params->voice_variance_thres_ = 0;  // all is voice: the search sees the clip from its first sample
        configs.mScenario = scenario;
        configs.mHalfFlag = model == "nnet2-half.mdl";
        configs.SetResourcePaths(model.empty() ? "" : resources + "/mdl/" + model, resources,
                                 resources + "/fst/", resources + "/data");
        decoder.SetVoiceDetector(std::make_shared<SilenceDetector>());
        decoder.SetListener(events);
        decoder.InitBufferQueue(640);
    }

    bool Start(const DecExtFunction& ext = {}) {
        decoder.SetDecExtFunction(ext);
        decoder.UseProcessor(processor);
        return decoder.LoadResource(configs, params) && decoder.InitDecoder(params) &&
               decoder.StartDecoding();
    }

    void Write(const TestKit::Audio& audio) {
        decoder.WriteAudio(reinterpret_cast<const unsigned char*>(audio.data()),
                           static_cast<int>(audio.size() * 2), 0, static_cast<int>(audio.size() * 2));
    }

    // Writes the clip and the end of the input, and waits for the result.
    DecoderEvent Decode(const TestKit::Audio& audio) {
        Write(audio);
        const unsigned char any = 0;
        decoder.WriteAudio(&any, 1, 0, 0);
        DecoderEvent result = events->Next(ASR_EVENT_RESULT);
        decoder.StopDecoding();
        return result;
    }

    // The last best path before the search was finalised.
    BestPath LastPath() const {
        for (auto info = processor->infos.rbegin(); info != processor->infos.rend(); ++info) {
            if (!info->useFinalThres && !info->isFinal) {
                return Summarise(info->bestPath, decoder.Resource()->TransModel());
            }
        }
        return {};
    }

    const std::string resources = TestKit::BuildPath("resources");
    std::shared_ptr<LocalAsrEngineParams> params = std::make_shared<LocalAsrEngineParams>();
    DecoderResourceConfigs configs;
    std::shared_ptr<DecoderEvents> events = std::make_shared<DecoderEvents>();
    std::shared_ptr<ScriptedPostProcessor> processor = std::make_shared<ScriptedPostProcessor>();
    TestDecoder decoder;
};

TEST(TdnnNnet2DecoderTest, FindsKaldisBestPathThroughEachClip) {
    for (const auto& [name, expected] : ReferencePaths()) {
        Recognition recognition;
        ASSERT_TRUE(recognition.Start()) << name;
        recognition.Decode(TestKit::Clip(name));
        ExpectSamePath(recognition.LastPath(), expected, name);
    }
}

TEST(TdnnNnet2DecoderTest, HalfPrecisionAndSkippedFramesFindTheWakePhrase) {
    const BestPath expected = ReferencePaths().at("wake-1");
    for (const bool skip : {false, true}) {
        Recognition recognition(401, "nnet2-half.mdl");
        ASSERT_TRUE(recognition.Start());
        recognition.decoder.SetSkipFrame(skip);
        recognition.Decode(TestKit::Clip("wake-1"));
        recognition.decoder.SetSkipFrame(false);
        EXPECT_EQ(recognition.LastPath().words, expected.words) << skip;
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
