// The nnet2 TDNN decoder on the sample voice, driven as the engine drives it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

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
#include "kit/TestResources.h"
#include "support/StringUtil.h"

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

// Reads one clip per line: file name, word ids and segments, separated by tabs. A segment such as
// 3,12,40.5 would mean phone 3 for 12 frames with a summed score of 40.5.
std::map<std::string, BestPath> ReferencePaths() {
    std::map<std::string, BestPath> paths;
    std::ifstream file(TestKit::SamplePath("clips/best-paths.txt"));
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string name;
        std::string words;
        std::getline(fields, name, '\t');
        std::getline(fields, words, '\t');
        // The key is the name without ".wav", as TestKit::Clip takes it. Without that suffix find
        // gives npos, and substr keeps the whole name.
        BestPath& path = paths[name.substr(0, name.find(".wav"))];
        std::istringstream wordStream(words);
        for (int word = 0; wordStream >> word;) {
            path.words.push_back(word);
        }
        for (std::string segment; fields >> segment;) {
            Segment s;
            char comma = 0;
            // The char swallows the two separators; its value is not checked.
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
        // Words are collected before arcs without a transition id are skipped, because a word may
        // sit on just such an arc. Word id 0 means that the arc carries no word.
        if (arc.wordId != 0) {
            path.words.push_back(arc.wordId);
        }
        // Transition id 0 consumes no frame, so counting the arc would make its segment too long.
        if (arc.transitionId == 0) {
            continue;
        }
        const int state = model.TransitionIdToHmmState(arc.transitionId);
        // With one phone throughout, the states 0, 0, 1, 2, 0 give two segments of 4 frames and 1
        // frame: the second 0 is a stay in the first state, the last one a return to it.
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
    // Without this check, an empty reference and an empty result would agree and the clip would
    // pass with nothing compared. A failed ASSERT leaves this function only, so the caller goes on
    // to its next clip.
    ASSERT_FALSE(expected.segments.empty()) << name;
    EXPECT_EQ(actual.words, expected.words) << name;
    // The loop indexes both lists by the length of the actual one, so unequal lengths have to stop
    // here.
    ASSERT_EQ(actual.segments.size(), expected.segments.size()) << name;
    int actualEnd = 0;
    int expectedEnd = 0;
    for (size_t i = 0; i < actual.segments.size(); ++i) {
        const Segment& a = actual.segments[i];
        const Segment& e = expected.segments[i];
        // Running ends are compared instead of lengths, so that drift cannot build up. Lengths 10,
        // 12 against 11, 11 end at 10 and 11, then both at 22, and pass; one extra frame in two
        // segments running would end 2 apart and fail.
        actualEnd += a.frames;
        expectedEnd += e.frames;
        EXPECT_EQ(a.phone, e.phone) << name << " segment " << i;
        EXPECT_LE(std::abs(actualEnd - expectedEnd), 1) << name << " segment " << i;
        // A boundary may move by a frame, which changes a sum but hardly a mean, so scores are
        // divided by their own frame counts.
        EXPECT_NEAR(a.score / a.frames, e.score / e.frames, 0.02) << name << " segment " << i;
    }
}

// Opens two inherited members to the tests: the post-processor, to put in a scripted one, and the
// resource, to look at its graph and transition model.
class TestDecoder : public TdnnNnet2Decoder {
public:
    void UseProcessor(std::shared_ptr<PostProcessor> processor) { mPostProcessor = std::move(processor); }
    // The pointer does not own the resource, so it must not be kept across an unload.
    const KaldiDecoderResource* Resource() const { return mDecoderResource.get(); }
};

// One decoder, and what a start hands it.
class Recognition {
public:
    // By default all is voice, so that the search sees a clip from its first sample, and the test's
    // post-processor takes the results.
    explicit Recognition(int scenario = 401, const std::string& model = "nnet2.mdl",
                         bool sampleConfig = false) {
        // With the sample configuration the thresholds come from the resource files, and the null
        // processor makes Start ask the decoder for the post-processor of the scenario.
        if (sampleConfig) {
            params->LoadParams(scenario, resources, false);
            processor = nullptr;
        } else {
            params->skip_noise_ms_ = 0;
            params->voice_variance_thres_ = 0;
        }
        configs.mScenario = scenario;
        // The flag has to agree with the model file: a full-precision model with the flag set
        // fails to load, as one of the bad starts below shows.
        configs.mHalfFlag = model == "nnet2-half.mdl";
        configs.SetResourcePaths(model.empty() ? "" : resources + "/mdl/" + model, resources,
                                 resources + "/fst/", resources + "/data");
        decoder.SetVoiceDetector(std::make_shared<SilenceDetector>());
        decoder.SetListener(events);
        // The queue is set up here and not in Start, so a test can write audio before the decoder
        // runs.
        decoder.InitBufferQueue(640);
    }

    // As the engine does before it destroys a decoder.
    ~Recognition() { Release(); }
    Recognition(const Recognition&) = delete;
    Recognition& operator=(const Recognition&) = delete;

    // The extension settings and the post-processor are handed over before the resource is loaded.
    // The chain stops at the first step that fails, so decoding is not started on a decoder that
    // did not load or initialise.
    bool Start(const DecExtFunction& ext = {}) {
        decoder.SetDecExtFunction(ext);
        if (processor != nullptr) {
            decoder.UseProcessor(processor);
        } else {
            decoder.SetPostProcessor(configs.mScenario);
        }
        return decoder.LoadResource(configs, params) && decoder.InitDecoder(params) &&
               decoder.StartDecoding();
    }

    // Sizes are in bytes and a sample takes two, so 320 samples are passed as 640 bytes.
    void Write(const TestKit::Audio& audio) {
        decoder.WriteAudio(reinterpret_cast<const unsigned char*>(audio.data()),
                           static_cast<int>(audio.size() * 2), 0, static_cast<int>(audio.size() * 2));
    }

    // As the engine ends a recognition.
    void Release() {
        // Decoding stops first, because its thread uses what the next two calls take away.
        // Clearing the queue drops unread audio, which would otherwise be heard by the next start.
        // Tests call Release themselves and the destructor calls it again, so the sequence has to
        // bear repetition and a start that failed.
        decoder.StopDecoding();
        decoder.ReleaseDecoder();
        decoder.UnloadResource();
        decoder.ClearBufferQueue();
    }

    // A write of length 0 marks the end of the input; the byte merely provides a valid pointer.
    void EndInput() {
        const unsigned char any = 0;
        decoder.WriteAudio(&any, 1, 0, 0);
    }

    // Writes the clip and the end of the input, and waits until the decoder has ended the recognition.
    DecoderEvent Decode(const TestKit::Audio& audio) {
        // The waits follow the order in which the decoder reports, the result before the end.
        // StopDecoding comes last, so that the decode thread is finished before a test reads what
        // the processor recorded. What is returned is the earliest result not yet waited for,
        // which need not be the final one.
        Write(audio);
        EndInput();
        DecoderEvent result = events->Next(ASR_EVENT_RESULT);
        events->Next(ASR_EVENT_RECOGNITION_END);
        decoder.StopDecoding();
        return result;
    }

    // The words that woke, in the results and the partial results.
    std::vector<std::string> WakeWords() const {
        std::vector<std::string> words;
        for (const DecoderEvent& event : events->All()) {
            if (event.type == ASR_EVENT_RESULT || event.type == ASR_EVENT_PARTIAL_RESULT) {
                Json::Value root;
                // Other results are passed over: plain text does not parse, and a no_speech object
                // has a different result_type. The parse comes first in the condition, so root is
                // filled before it is indexed.
                if (Utils::StringUtil::ParseJsonStr(event.text, root) && root["result_type"] == "wakeup") {
                    words.push_back(root["word"].asString());
                }
            }
        }
        return words;
    }

    // The last best path before the search was finalised.
    BestPath LastPath() const {
        // Searches from the newest record back, past those of the closing calls. It needs a
        // scripted processor, a finished decode thread and a resource still loaded, so call it
        // after Decode and before Release. With no matching record the path is empty.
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
    // Declared last and therefore destroyed first, while the listener, the parameters and the
    // processor above still exist.
    TestDecoder decoder;
};

TEST(TdnnNnet2DecoderTest, FindsKaldisBestPathThroughEachClip) {
    for (const auto& [name, expected] : ReferencePaths()) {
        // A new decoder for every clip, so that no search state or queued audio carries over from
        // the one before.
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
        // Set before any of the clip is written, so that the setting covers it from the first
        // sample.
        recognition.decoder.SetSkipFrame(skip);
        recognition.Decode(TestKit::Clip("wake-1"));
        recognition.decoder.SetSkipFrame(false);
        // Just the words are compared: half precision and skipped frames may move scores and
        // boundaries beyond the tolerances of ExpectSamePath.
        EXPECT_EQ(recognition.LastPath().words, expected.words) << skip;
    }
}

TEST(TdnnNnet2DecoderTest, WakesOnTheSamplePhrasesAndOnNothingElse) {
    struct Case {
        TestKit::Audio audio;
        std::string word;  // empty: no wake-up
        std::string model;
    };
    const std::string wake = "柯瓦柯瓦";
    // The near miss, the chatter and the silence must stay without a wake-up, which is why their
    // word is empty.
    const Case cases[] = {
        {TestKit::Clip("wake-1"), wake, "nnet2-half.mdl"},
        {TestKit::Clip("wake-2"), wake, "nnet2-half.mdl"},
        {TestKit::Clip("wake-3-noisy"), wake, "nnet2.mdl"},
        {TestKit::Clip("lamp"), "打开客厅灯", "nnet2-half.mdl"},
        {TestKit::Clip("near-miss"), "", "nnet2-half.mdl"},
        {TestKit::Clip("chatter"), "", "nnet2-half.mdl"},
        {TestKit::Silence(3000), "", "nnet2-half.mdl"},
    };
    for (const Case& c : cases) {
        // This runs with the thresholds and the post-processor of the sample configuration, so the
        // wake-up decision itself is tested and not only the search.
        Recognition recognition(401, c.model, true);
        ASSERT_TRUE(recognition.Start()) << c.word;
        recognition.Write(TestKit::Silence(500));
        recognition.Decode(c.audio);
        const std::vector<std::string> words = recognition.WakeWords();
        if (c.word.empty()) {
            // The message is built only if the check fails, and then there is a first word to
            // show.
            EXPECT_TRUE(words.empty()) << words.front();
        } else {
            ASSERT_FALSE(words.empty()) << c.word;
            EXPECT_EQ(words.front(), c.word);
        }
        const std::vector<int> types = recognition.events->Types();
        // Guards the index below: with fewer than two entries, size() - 2 would wrap around.
        ASSERT_GE(types.size(), 2U);
        EXPECT_EQ(types[types.size() - 2], ASR_EVENT_RESULT) << c.word;
        EXPECT_EQ(types.back(), ASR_EVENT_RECOGNITION_END) << c.word;
    }
}

// The sample keyword graph, also as the command graph of scenario 1.
void AddCommandGraph(const TestKit::TestResources& resources) {
    const std::pair<const char*, const char*> files[] = {{"HCLG.fst", "wakeup.fst"},
                                                         {"words.txt", "wakeup.txt"},
                                                         {"words.cfg", "wakeup.cfg"},
                                                         {"w2p.idx", "wakeup.w2p"}};
    for (const auto& [name, source] : files) {
        TestKit::WriteFile(resources / ("fst/incomingcall/" + std::string(name)),
                           TestKit::ReadFile(resources / ("fst/" + std::string(source))));
    }
}

// The edit gets a reference to the DecoderParams section, so its changes land in the file's root
// object. The file belongs to the command graph, so a case that relies on it also switches to
// scenario 1.
void EditDecoderConfig(const TestKit::TestResources& resources,
                       const std::function<void(Json::Value&)>& edit) {
    resources.EditJson("fst/incomingcall/config.json",
                       [&](Json::Value& root) { edit(root["DecoderParams"]); });
}

// Each start fails cleanly, with its reason logged, and the next good start on the decoder works.
TEST(TdnnNnet2DecoderTest, AStartWithBadFilesFailsAndTheNextGoodOneWorks) {
    using Resources = TestKit::TestResources;
    const std::string trailer = "\n<Version> sample-1.0\n";
    struct Case {
        const char* log;
        // Spoils either the paths and flags of the configuration or files in the temporary
        // resources, and runs before the first start.
        std::function<void(const Resources&, DecoderResourceConfigs&)> spoil;
    };
    const Case cases[] = {
        {"acoustic not exist acPath",
         [](const Resources& r, auto& c) { c.mAcousticModel = r / "missing.mdl"; }},
        {"read nnet2 failed",
         [&](const Resources& r, auto& c) {
             const std::string model = TestKit::ReadFile(c.mAcousticModel);
             // The shortened model gets a version line again, so that it is refused for its
             // contents and not for a missing version.
             c.mAcousticModel = r.Write("truncated.mdl", model.substr(0, model.size() / 3) + trailer);
         }},
        {"read nnet2 failed", [](const Resources&, auto& c) { c.mHalfFlag = true; }},
        {"loadResource_check_model_version not matched",
         [](const Resources& r, auto& c) {
             c.mAcousticModel =
                 r.Write("other.mdl", TestKit::ReadFile(c.mAcousticModel) + "\n<Version> sample-2.0\n");
         }},
        {"create nnet2 decoder fail",  // 40 inputs, but the features have pitch
         [](const Resources& r, auto& c) { c.mAcousticModel = r / "mdl/nnet2-nopitch.mdl"; }},
        {"use offline lexicon",
         [](const Resources& r, auto& c) { c.mFstFolder = c.mResFolder = r / "data/"; }},
        {"vocab file not exist",
         [](const Resources& r, auto& c) {
             c.mScenario = 1;
             std::remove((r / "fst/incomingcall/words.txt").c_str());
         }},
        {"create nnet2 decoder fail",
         [](const Resources& r, auto& c) {
             c.mScenario = 1;
             // A beam of 0 is refused when the decoder is created. The next two cases show the
             // same for a setting that is absent, which gets no default, and for an unknown
             // feature type.
             EditDecoderConfig(r, [](Json::Value& params) { params["DecoderConfig"]["beam"] = 0; });
         }},
        {"create nnet2 decoder fail",
         [](const Resources& r, auto& c) {
             c.mScenario = 1;
             EditDecoderConfig(
                 r, [](Json::Value& params) { params["DecoderConfig"].removeMember("prune_interval"); });
         }},
        {"create nnet2 decoder fail",
         [](const Resources& r, auto& c) {
             c.mScenario = 1;
             EditDecoderConfig(r, [](Json::Value& params) { params["FeatureInfo"]["feature_type"] = "lpc"; });
         }},
        {"decoder params are invalid",
         [](const Resources& r, auto& c) {
             c.mScenario = 1;
             // An array where an object is expected is caught earlier than bad values are, and so
             // has a reason of its own.
             EditDecoderConfig(r, [](Json::Value& params) { params["DnnConfig"] = Json::arrayValue; });
         }},
        {"cannot open json file",
         [](const Resources& r, auto& c) {
             c.mScenario = 1;
             std::remove((r / "fst/incomingcall/config.json").c_str());
         }},
    };
    for (const Case& c : cases) {
        // Each case gets its own copy of the resources, so a removed or edited file cannot disturb
        // the next case.
        const Resources resources;
        AddCommandGraph(resources);
        Recognition recognition;
        recognition.configs.SetResourcePaths(resources / "mdl/nnet2.mdl", resources.Path(),
                                             resources / "fst/", resources / "data");
        // Copied before the spoiling, for the second start. That start uses scenario 401, whose
        // files the cases leave alone; they damage just the command graph's folder or add new
        // files.
        const DecoderResourceConfigs good = recognition.configs;
        c.spoil(resources, recognition.configs);
        {
            LogCapture log;
            EXPECT_FALSE(recognition.Start()) << c.log;
            EXPECT_TRUE(log.Contains(c.log)) << c.log;
        }
        // After a failed start the decoder must refuse to decode, even when asked directly.
        EXPECT_FALSE(recognition.decoder.StartDecoding());
        recognition.Release();

        // The same decoder object is used again, which shows that the failed start and the release
        // left nothing behind that hinders a good one.
        recognition.configs = good;
        ASSERT_TRUE(recognition.Start()) << c.log;
        recognition.Decode(TestKit::Clip("wake-1"));
        EXPECT_EQ(recognition.LastPath().words, (std::vector<int>{67, 1})) << c.log;
    }

    // The command graph and its configuration, unspoilt, load.
    const Resources resources;
    AddCommandGraph(resources);
    Recognition recognition(1);
    recognition.configs.SetResourcePaths(resources / "mdl/nnet2.mdl", resources.Path(), resources / "fst/",
                                         resources / "data");
    EXPECT_TRUE(recognition.Start());
    recognition.Release();  // a decoder is not destroyed under its running thread
}

// Every chunk gets a text, and the final call the result `final`.
void ScriptTexts(ScriptedPostProcessor& processor, const std::string& final) {
    // The text is captured by value because the function outlives this call. A chunk with
    // trunksDecoded 5 gets "chunk 5", which lets a test tell which chunk a result came from.
    processor.onChunk = [final](const PostProcessInfo& info) {
        return info.isFinal ? final : "chunk " + std::to_string(info.trunksDecoded);
    };
}

TEST(TdnnNnet2DecoderTest, ReportsTheEndOfEachKindOfRecognition) {
    // The third entry has no word, so the text expected for the last partial result is "ab", the
    // two words joined.
    const std::string raw =
        R"({"result_type": "raw", "result": [{"word": "a"}, {"word": "b"}, {"score": 1}]})";
    const auto NoSpeech = [](const std::string& text) {
        const Json::Value root = TestKit::ParseJson(text);
        return root["result_type"] == "no_speech" && root["channel"] == 0;
    };
    {
        // Stopped during speech: the rest is decoded and reported, but the decoder did not end it.
        Recognition recognition;
        ScriptTexts(*recognition.processor, raw);
        ASSERT_TRUE(recognition.Start());
        recognition.decoder.SetAutoQuit(false);
        recognition.Write(TestKit::Clip("wake-1"));
        // Waiting for three partial results makes sure that the stop falls into running speech,
        // and that at least four types exist for the slice below.
        recognition.events->WaitForCount(ASR_EVENT_PARTIAL_RESULT, 3);
        recognition.decoder.StopDecoding();
        const std::vector<int> types = recognition.events->Types();
        const std::vector<int> end(types.end() - 4, types.end());
        // The last chunk's partial result comes before the finish. The final call then yields two
        // notifications: the joined words as a partial result and the raw text as the result. No
        // recognition end follows.
        EXPECT_EQ(end, (std::vector<int>{ASR_EVENT_PARTIAL_RESULT, ASR_EVENT_DECODE_FINISHED,
                                         ASR_EVENT_PARTIAL_RESULT, ASR_EVENT_RESULT}));
        const std::vector<DecoderEvent> partials = recognition.events->All(ASR_EVENT_PARTIAL_RESULT);
        EXPECT_EQ(partials.back().text, "ab");
        EXPECT_EQ(recognition.events->All(ASR_EVENT_RESULT).back().text, raw);
        // Acceleration is switched on once and off again, so the listener is not left with it on.
        EXPECT_EQ(recognition.events->Accelerations(), (std::vector<bool>{true, false}));
    }
    {
        // Cancelled: nothing after the loop.
        Recognition recognition;
        ScriptTexts(*recognition.processor, raw);
        ASSERT_TRUE(recognition.Start());
        recognition.Write(TestKit::Clip("wake-1"));
        // One partial result proves that decoding is under way, so the cancel meets a running
        // loop.
        recognition.events->WaitForCount(ASR_EVENT_PARTIAL_RESULT, 1);
        recognition.decoder.CancelDecoding();
        EXPECT_TRUE(recognition.events->All(ASR_EVENT_RESULT).empty());
        EXPECT_TRUE(recognition.events->All(ASR_EVENT_DECODE_FINISHED).empty());
    }
    {
        // Silence to the end of the input: no speech, and no decoding finished.
        Recognition recognition(401, "nnet2.mdl", true);
        // The sample configuration is wanted for its voice thresholds, under which silence is not
        // speech. Putting a scripted processor back makes Start use it in place of the scenario's
        // own.
        recognition.processor = std::make_shared<ScriptedPostProcessor>();
        ASSERT_TRUE(recognition.Start());
        EXPECT_TRUE(NoSpeech(recognition.Decode(TestKit::Silence(2000)).text));
        EXPECT_EQ(recognition.events->Types(),
                  (std::vector<int>{ASR_EVENT_RESULT, ASR_EVENT_RECOGNITION_END}));
        // Checked separately, because Types leaves speech starts out.
        EXPECT_TRUE(recognition.events->All(ASR_EVENT_SPEECH_START).empty());
    }
    {
        // Longer than the time limit: the error follows the result and the end.
        Recognition recognition;
        recognition.params->timeout_thres_ms_ = 1000;
        ASSERT_TRUE(recognition.Start());
        EXPECT_TRUE(NoSpeech(recognition.Decode(TestKit::Silence(1300)).text));
        // With the thresholds at 0 even silence counts as voice, hence a speech start although the
        // result says no_speech.
        EXPECT_EQ(recognition.events->All(ASR_EVENT_SPEECH_START).size(), 1U);
        // Decode waits for the result and the end but not for the error, so this wait is needed
        // before the types are compared.
        recognition.events->Next(ASR_EVENT_ERROR);
        EXPECT_EQ(recognition.events->Types(),
                  (std::vector<int>{ASR_EVENT_DECODE_FINISHED, ASR_EVENT_RESULT, ASR_EVENT_RECOGNITION_END,
                                    ASR_EVENT_ERROR}));
        EXPECT_EQ(recognition.events->All(ASR_EVENT_ERROR).front().first, ENGINE_ERROR_TIMEOUT);
    }
    {
        // A composite's synchronisation point: the latest text, then the point, once.
        Recognition recognition;
        ScriptTexts(*recognition.processor, "");
        ASSERT_TRUE(recognition.Start());
        recognition.decoder.SetSyncChunk(6, 4);
        recognition.Decode(TestKit::Clip("wake-1"));
        const std::vector<int> types = recognition.events->Types();
        const auto sync = std::find(types.begin(), types.end(), ASR_EVENT_SYNC_CHUNK);
        ASSERT_NE(sync, types.end());
        // The text comes as an ordinary result directly before the point. Looking at the first
        // result below keeps it apart from the one that closes the recognition.
        EXPECT_EQ(*std::prev(sync), ASR_EVENT_RESULT);
        EXPECT_EQ(recognition.events->All(ASR_EVENT_SYNC_CHUNK).size(), 1U);
        EXPECT_EQ(recognition.events->All(ASR_EVENT_RESULT).front().text, "chunk 5");
    }
    {
        // Within the limit: 5 chunks of 200 ms.
        Recognition recognition;
        // Five chunks make exactly the 1000 ms of the limit, so reaching it is still allowed; the
        // 1300 ms above went past it.
        recognition.params->timeout_thres_ms_ = 1000;
        ASSERT_TRUE(recognition.Start());
        recognition.Decode(TestKit::Silence(1000));
        EXPECT_TRUE(recognition.events->All(ASR_EVENT_ERROR).empty());
    }
}

// After a catch-up and after the search is renewed, the post-processor still learns where in the
// recognition the best path begins, so that word bounds stay right.
TEST(TdnnNnet2DecoderTest, CountsTheFramesOfDroppedAudioAndOfRenewedSearches) {
    {
        Recognition recognition;
        DecExtFunction ext;
        ext.mDecodeMode = 1;  // a backlog of 3 chunks
        LogCapture log;
        // Writing first builds up the backlog: 4000 ms in chunks of 200 ms.
        recognition.Write(TestKit::Silence(4000));  // 20 chunks before the decoder starts
        ASSERT_TRUE(recognition.Start(ext));
        recognition.Decode(TestKit::Clip("wake-1"));
        EXPECT_TRUE(log.Contains("decoding progress accumulated"));
        const PostProcessInfo& last = recognition.processor->infos.back();
        const int framesPerChunk = 20;
        EXPECT_EQ(last.framesPerChunk, framesPerChunk);
        // At least 360 of the 400 frames of leading silence must be counted as dropped. The offset
        // cannot pass the frames of the chunks counted so far, which gives the upper bound.
        EXPECT_GE(last.frameOffset, 18 * framesPerChunk);
        EXPECT_LE(last.frameOffset, static_cast<int>(last.trunksDecoded) * framesPerChunk);
    }
    {
        // 1500 chunks of 40 ms, then the wake phrase.
        Recognition recognition;
        // At 10 ms a frame, a chunk of 40 ms has 4 frames, and a second of audio makes 25 chunks.
        recognition.params->chunk_length_ms_ = 40;
        ScriptTexts(*recognition.processor, "");
        ASSERT_TRUE(recognition.Start());
        for (int second = 0; second < 60; ++second) {
            recognition.Write(TestKit::Silence(1000));
            // Holds the writer back to the pace of the decoder: after the first second it waits
            // for 15 partial results, after the last for 1490. The 10 chunks of slack allow for
            // audio still on its way, so the wait does not hang on chunks that are not complete.
            recognition.events->WaitForCount(ASR_EVENT_PARTIAL_RESULT, (second + 1) * 25 - 10);
        }
        recognition.events->WaitForCount(ASR_EVENT_PARTIAL_RESULT, 1490);
        recognition.Decode(TestKit::Clip("wake-1"));
        const std::vector<PostProcessInfo>& infos = recognition.processor->infos;
        const auto renewed = std::find_if(infos.begin(), infos.end(), [](const PostProcessInfo& info) {
            return info.trunksDecoded >= 1500;
        });
        ASSERT_NE(renewed, infos.end());
        ASSERT_NE(renewed, infos.begin());
        // The record just before chunk 1500 still has offset 0, so the search was renewed at that
        // chunk and not earlier.
        EXPECT_EQ(std::prev(renewed)->frameOffset, 0);
        // 1500 chunks of 4 frames are 6000, and up to 40 may be lacking, so 5960 is the least
        // accepted.
        EXPECT_GE(renewed->frameOffset, 1500 * 4 - 40);  // less what the features held back
        EXPECT_EQ(recognition.LastPath().words, (std::vector<int>{67, 1}));
    }
}

// A back-up graph is swapped in before the next buffer; one that does not load leaves the graph in use.
TEST(TdnnNnet2DecoderTest, ReloadsTheBackUpGraphOrKeepsTheOneInUse) {
    struct Case {
        bool valid;
        const char* log;
    };
    for (const Case& c : {Case{true, "reload backup fst resource, fstIndex:6"},
                          Case{false, "reload backup fst failed, the graph in use stays"}}) {
        const TestKit::TestResources resources;
        for (const char* suffix : {".fst", ".txt", ".cfg", ".w2p"}) {
            std::string bytes = TestKit::ReadFile(resources / ("fst/wakeup" + std::string(suffix)));
            // Half a graph file makes the reload fail while the other three files stay good.
            if (!c.valid && std::string(suffix) == ".fst") {
                bytes.resize(bytes.size() / 2);
            }
            resources.Write("fst/boundary_wakeup" + std::string(suffix), bytes);
        }
        Recognition recognition;
        recognition.configs.SetResourcePaths(resources / "mdl/nnet2.mdl", resources.Path(),
                                             resources / "fst/", resources / "data");
        ASSERT_TRUE(recognition.Start());
        recognition.decoder.UpdateResourceScenario(401, 0);  // a record whose back-up graph is group 6
        // Both calls come before any audio is written, so the reload is already pending when the
        // first buffer arrives.
        recognition.decoder.SetReloadFstRes();
        // Begins after the start, so that log lines of the first load cannot satisfy the check.
        LogCapture log;
        recognition.Decode(TestKit::Clip("wake-1"));
        EXPECT_TRUE(log.Contains(c.log)) << c.log;
        // The back-up is a copy of the same graph, so the words are the same whether the swap
        // succeeds or the old graph stays.
        EXPECT_EQ(recognition.LastPath().words, (std::vector<int>{67, 1})) << c.log;
        EXPECT_NE(recognition.decoder.Resource()->Fst(), nullptr);
    }

    // A record that the update table lacks names no graph.
    Recognition recognition;
    ASSERT_TRUE(recognition.Start());
    recognition.decoder.UpdateResourceScenario(401, 99);
    recognition.decoder.SetReloadFstRes();
    LogCapture log;
    recognition.Decode(TestKit::Clip("wake-1"));
    EXPECT_TRUE(log.Contains("invalid scenario or fst not exist"));
    EXPECT_EQ(recognition.LastPath().words, (std::vector<int>{67, 1}));

    // A record asked for in a recognition that ends before its next buffer is not the next one's.
    recognition.Release();
    ASSERT_TRUE(recognition.Start());
    recognition.decoder.UpdateResourceScenario(401, 0);
    // No audio was written since the request, so it is still open at this point and the release
    // has to discard it.
    recognition.Release();
    ASSERT_TRUE(recognition.Start());
    recognition.Decode(TestKit::Clip("wake-1"));
    // The value -1 stands for no record asked for; 0 would mean that the request had survived into
    // this recognition.
    EXPECT_EQ(recognition.decoder.Resource()->ResourceConfigs().mKwsUpdateIndex, -1);
}

// A composite loads the resource and hands it over; only one of the nnet2 kind serves.
TEST(TdnnNnet2DecoderTest, DecodesOnAResourceHandedOverAndRefusesAnotherKind) {
    // Not a Kaldi resource at all, whereas GraphOnly below is one but not of the nnet2 kind. With
    // the null pointer they cover three ways to hand over something unusable.
    struct OtherResource : DecoderResource {
        bool LoadResource(const std::shared_ptr<LocalAsrEngineParams>& /*params*/) override { return true; }
        void UnloadResource() override {}
    };
    struct GraphOnly : KaldiDecoderResource {
        bool LoadResource(const std::shared_ptr<LocalAsrEngineParams>& /*params*/) override { return true; }
    };
    Recognition recognition;
    LogCapture log;
    for (const std::shared_ptr<DecoderResource>& resource :
         {std::shared_ptr<DecoderResource>(std::make_shared<OtherResource>()),
          std::shared_ptr<DecoderResource>(std::make_shared<GraphOnly>()),
          std::shared_ptr<DecoderResource>()}) {
        // Takes the place of LoadResource in the usual start, so the refusal shows when
        // InitDecoder is called.
        recognition.decoder.SetLoadResource(resource, recognition.configs);
        recognition.decoder.UseProcessor(recognition.processor);
        EXPECT_FALSE(recognition.decoder.InitDecoder(recognition.params));
        // Releases after each refusal, so that the next candidate meets a decoder without
        // leftovers.
        recognition.decoder.ReleaseDecoder();
    }
    // One capture spans the whole loop, so these checks show that both reasons were logged, not
    // which candidate caused which.
    EXPECT_TRUE(log.Contains("set load resource failed, can not cast"));
    EXPECT_TRUE(log.Contains("decoder resource is not an nnet2 resource with a graph"));

    auto shared = std::make_shared<TdnnNnet2DecoderResource>(recognition.configs);
    ASSERT_TRUE(shared->LoadResource(nullptr));
    recognition.decoder.SetLoadResource(shared, recognition.configs);
    recognition.decoder.UseProcessor(recognition.processor);
    ASSERT_TRUE(recognition.decoder.InitDecoder(recognition.params));
    ASSERT_TRUE(recognition.decoder.StartDecoding());
    recognition.Decode(TestKit::Clip("wake-1"));
    EXPECT_EQ(recognition.LastPath().words, (std::vector<int>{67, 1}));
    // The processor must have received the very object handed over, not a second resource loaded
    // by the decoder.
    EXPECT_EQ(recognition.processor->resource, shared);

    // A decoder that never had a voice detector or a start releases cleanly.
    TdnnNnet2Decoder bare;
    bare.ReleaseDecoder();
    bare.UnloadResource();
    bare.StopDecoding();
    // With no resource loaded and nothing initialised, a start is refused.
    EXPECT_FALSE(bare.StartDecoding());
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
