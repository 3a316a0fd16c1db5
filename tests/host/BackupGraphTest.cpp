// A keyword back-up graph swapped in while a recognition runs, through the built library.
#include <algorithm>
#include <string>

#include <fst/vector-fst.h>
#include <gmock/gmock.h>

#include <murmel/AsrEngine.h>

#include "kaldi_ext/fstext/FstIo.h"
#include "kit/LogCapture.h"
#include "kit/TestEngine.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Clip;
using TestKit::TestEngine;
using TestKit::TestResources;

// Far beyond the transition ids of the sample model.
constexpr int kUnknownTransitionId = 1000000;

// The back-up graph set of update record 0 as a copy of the sample's keyword set. `damaged` gives the
// graph an arc with a transition id that the model lacks, and the word table the two phrases' ids
// exchanged, so that a table read beside the old search would name the other phrase.
void WriteBackUpGraph(const TestResources& resources, bool damaged) {
    for (const char* suffix : {".fst", ".txt", ".cfg", ".w2p", "_addr_map.txt"}) {
        resources.Write("fst/boundary_wakeup" + std::string(suffix),
                        TestKit::ReadFile(resources / ("fst/wakeup" + std::string(suffix))));
    }
    if (!damaged) {
        return;
    }
    const std::string graphPath = resources / "fst/boundary_wakeup.fst";
    const std::string original = TestKit::ReadFile(graphPath);
    const std::unique_ptr<fst::StdVectorFst> graph = fst::ReadFstKaldi(graphPath);
    bool changed = false;
    for (fst::StateIterator<fst::StdVectorFst> states(*graph); !changed && !states.Done(); states.Next()) {
        for (fst::MutableArcIterator<fst::StdVectorFst> arcs(graph.get(), states.Value()); !arcs.Done();
             arcs.Next()) {
            fst::StdArc arc = arcs.Value();
            if (arc.ilabel != 0) {
                arc.ilabel = kUnknownTransitionId;
                arcs.SetValue(arc);
                changed = true;
                break;
            }
        }
    }
    ASSERT_TRUE(changed);
    fst::WriteFstKaldi(*graph, graphPath);
    resources.Write("fst/boundary_wakeup.fst",
                    TestKit::ReadFile(graphPath) + original.substr(original.rfind("<Version>")));

    std::string words = TestKit::ReadFile(resources / "fst/wakeup.txt");
    const std::string wake = "(ke1)^(wa1)^(ke1)^(wa1)\t1\n";
    const std::string lamp = "(da3)^(kai1)^(ke4)^(ting1)^(deng1)\t2\n";
    ASSERT_NE(words.find(wake + lamp), std::string::npos);
    words.replace(words.find(wake + lamp), wake.size() + lamp.size(),
                  "(ke1)^(wa1)^(ke1)^(wa1)\t2\n(da3)^(kai1)^(ke4)^(ting1)^(deng1)\t1\n");
    resources.Write("fst/boundary_wakeup.txt", words);
}

// The result of the wake clip, with the back-up graph asked for before its first buffer.
Json::Value WakeWithBackUpGraph(bool damaged) {
    TestResources resources;
    WriteBackUpGraph(resources, damaged);
    TestEngine engine(resources.InitRequest());
    EXPECT_EQ(engine.Start(), 0);
    // Apart, so that the decode thread cannot take the reload before the record that names the graph.
    engine->SetParameter(R"({"update_run_params": {"set_params_index": 0}})");
    engine->SetParameter(R"({"reload_lexicon": true})");
    engine.Feed(Clip("wake-1"));
    engine.EndInput();
    engine.Events().Next(ENGINE_EVENT_RECOGNITION_END);
    return engine.Events().Next(ENGINE_EVENT_RESULT).Json();
}

// A back-up graph that the search refuses leaves the recognition on the old graph and its tables: the
// wake-up is named and scored as on a back-up graph that is the old one again.
TEST(BackupGraphTest, AGraphTheSearchRefusesLeavesTheOldGraphAndTables) {
    const Json::Value sound = WakeWithBackUpGraph(false);
    ASSERT_EQ(sound["result_type"].asString(), "wakeup") << sound.toStyledString();
    ASSERT_EQ(sound["word"].asString(), "柯瓦柯瓦") << sound.toStyledString();

    TestKit::LogCapture log;
    const Json::Value refused = WakeWithBackUpGraph(true);
    EXPECT_TRUE(log.Contains("create decoder fail"));
    EXPECT_EQ(refused["result_type"].asString(), "wakeup");
    EXPECT_EQ(refused["word"].asString(), sound["word"].asString());
    EXPECT_EQ(refused["score"].asDouble(), sound["score"].asDouble());
}

// The wake clip's first "柯瓦" ends by its 25th buffer of 40 ms, and the second begins after it.
constexpr size_t kBuffersOfFirstHalf = 25;
constexpr size_t kBufferSamples = 640;

// The result of the wake clip, with a reload asked for, or not, between its two halves. No back-up graph
// is there, so the reload is declined.
Json::Value WakeWithReloadBetweenHalves(bool reload) {
    TestResources resources;
    TestEngine engine(resources.InitRequest());
    EXPECT_EQ(engine.Start(), 0);
    const TestKit::Audio wake = Clip("wake-1");
    const auto half = wake.begin() + static_cast<std::ptrdiff_t>(kBuffersOfFirstHalf * kBufferSamples);
    engine.Write(TestKit::Audio(wake.begin(), half));
    // A buffer's level is sent after the reload check for that buffer, so once the first half's levels are
    // in, the request is seen at the second half's first buffer.
    engine.Events().WaitUntil([](const TestKit::RecordingListener::Events& events) {
        return std::count_if(events.begin(), events.end(), [](const TestKit::Event& event) {
                   return event.type == ENGINE_EVENT_RMS_CHANGE;
               }) >= static_cast<std::ptrdiff_t>(kBuffersOfFirstHalf);
    });
    if (reload) {
        engine->SetParameter(R"({"reload_lexicon": true})");
    }
    engine.Write(TestKit::Audio(half, wake.end()));
    engine.EndInput();
    engine.Events().Next(ENGINE_EVENT_RECOGNITION_END);
    return engine.Events().Next(ENGINE_EVENT_RESULT).Json();
}

// Without a back-up graph a reload starts the search afresh on the graph in use: the half of the phrase
// heard before it is forgotten, as by a search that began between the halves.
TEST(BackupGraphTest, AReloadWithoutABackUpGraphStartsTheSearchAfresh) {
    const Json::Value whole = WakeWithReloadBetweenHalves(false);
    ASSERT_EQ(whole["result_type"].asString(), "wakeup") << whole.toStyledString();
    ASSERT_EQ(whole["word"].asString(), "柯瓦柯瓦") << whole.toStyledString();

    TestKit::LogCapture log;
    const Json::Value split = WakeWithReloadBetweenHalves(true);
    EXPECT_TRUE(log.Contains("invalid scenario or fst not exist"));
    EXPECT_FALSE(log.Contains("create decoder fail"));
    EXPECT_NE(split["result_type"].asString(), "wakeup") << split.toStyledString();
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
