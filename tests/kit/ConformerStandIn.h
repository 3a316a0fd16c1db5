#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include <murmel/LexiconInfo.h>

#include "kit/Audio.h"
#include "kit/RecordingListener.h"
#include "kit/StandInModel.h"
#include "kit/TestEngine.h"
#include "kit/TestResources.h"

namespace TestKit {

// The streaming conformer decoder of scenario 405 as the multi-channel composite's only child, with a
// stand-in encoder on the NPU stand-in that hears tones as units: each unit is a tone of its own, and a
// frame without a loud bin is blank.
namespace Conformer {

constexpr int kScenario = 405;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBins = 80;    // filter-bank values per frame
constexpr uint32_t kWindow = 23;  // input frames of a chunk with the default chunking
constexpr uint32_t kOutFrames = 5;
constexpr uint32_t kCache = 4;         // floats per channel of the one cache
constexpr uint32_t kIndexLength = 48;  // cached and new positions: 5 x 5 + 23
constexpr uint32_t kMaskLength = 30;   // cached and new output frames: 5 x 5 + 5
constexpr int kSampleRate = 16000;
constexpr size_t kBlockMs = 20;  // of every channel in one write

// The prefix search reads the target words and the contexts; the WFST search reads the graph too.
enum class Search { kPrefix = 0, kWfst = 1 };

// The units the stand-in knows, each heard as a tone of its own.
struct Unit {
    const char* name;
    double hz;
};
constexpr Unit kUnits[] = {{"<blank>", 0}, {"ke1", 300}, {"wa1", 1000}, {"da3", 2500}, {"kai1", 6000}};
constexpr uint32_t kUnitCount = std::size(kUnits);

// Milliseconds of the tone of `unit`.
Audio Tone(uint32_t unit, int ms, double amplitude = 8000);
// The units one after the other, each 200 ms with `gapMs` of silence after it.
Audio Units(std::initializer_list<uint32_t> units, double amplitude = 8000, int gapMs = 100);
// 柯瓦柯瓦.
Audio DefaultPhrase(double amplitude = 8000, int gapMs = 100);

Json::Value Row(std::initializer_list<Json::Value> values);

// The channels cut into writes of kBlockMs each, the shorter ones padded with silence.
std::vector<std::vector<Audio>> InBlocks(const std::vector<Audio>& channels);

// Writes 20 ms of every channel at a time, and waits for the encoder's runs so that the decoder never
// falls so far behind that it drops audio: the first chunk needs 250 ms, every further one 200 ms, and
// inside the back-trace window each chunk runs twice. The windows are counted as if no result reset the
// pipelines, so a test with a window after a result must wait for less.
class PacedWriter {
public:
    PacedWriter(TestEngine& engine, const StandInModel& model, uint32_t chunkLimit = 100, uint32_t lead = 10);

    void Write(const std::vector<Audio>& channels);
    // Waits until every chunk written so far has run, as far as the runs are sure.
    void Settle() const;

private:
    static size_t ChunksFor(size_t ms);
    size_t RunsFor(size_t chunks) const;

    TestEngine& mEngine;
    const StandInModel& mModel;
    const size_t mBase;
    const uint32_t mChunkLimit;
    const uint32_t mLead;
    size_t mWrittenMs = 0;
};

// The dictionaries from which an update compiles the conformer's keyword graph: the stand-in's units,
// words and phrases with their costs, and the units of the characters.
void AddDictionaries(const TestResources& resources);

// An instruction-mode update of scenario 405 with `phrase` as its one phrase and its wake phrase, into
// the lexicon folder `lexiconFolder` below the resources.
AudioEngine::Speech::Asr::LexiconInfo WakePhraseRequest(const std::string& resources,
                                                        const std::string& phrase,
                                                        const std::string& lexiconFolder = "fst/");
AudioEngine::Speech::Asr::LexiconInfo WakePhraseRequest(const TestResources& resources,
                                                        const std::string& phrase,
                                                        const std::string& lexiconFolder = "fst/");

// Resources whose settings run the conformer alone on two channels, with the prefix search, over the
// stand-in's units, and the stand-in encoder. Declare it before what uses the model.
class StandIn {
public:
    StandIn();

    // With masks, the model also takes the attention mask and its inverse before the positions.
    void MakeModel(bool masks);

    Json::Value InitRequest() const;

    // The WFST search keeps `nbest` hypotheses.
    void SetSearch(Search search, int nbest = 10) const;

    // One recognition over the two channels, stopped after closing silence; the results.
    std::vector<Event> Recognize(TestEngine& engine, const std::vector<Audio>& channels) const;
    // The same with `heard` on the second channel after 300 ms, and silence on the first; none when the start
    // fails.
    std::optional<std::vector<Event>> Hear(TestEngine& engine, const Audio& heard) const;

    // Puts into "fst/" the conformer graph, words and contexts that the library builds for 柯打开柯 from the
    // dictionaries of AddDictionaries, beside the target words of the default phrase there, as a conformer
    // device ships its set. The graph is a loop over the units' words, to which the phrase it was built for
    // is added at a cost of its own, so the default phrase is heard in it. False when the update fails.
    bool ShipConformerGraph();

    TestResources resources;
    std::atomic<bool> fail{false};
    std::atomic<bool> ambiguous{false};
    std::atomic<float> probability{0.95F};
    std::unique_ptr<StandInModel> model;

private:
    // Output frame m of a channel reads input frame 4m + 3 of its window. A frame without a loud bin is
    // blank; otherwise the unit whose tone it holds, with the probability the test sets.
    int Encode(const Tensors& in, Tensors& out) const;
    // The unit whose tone is loudest in a frame of log filter-bank values, 0 for none.
    static uint32_t HeardUnit(const float* frame);
};

}  // namespace Conformer
}  // namespace TestKit
