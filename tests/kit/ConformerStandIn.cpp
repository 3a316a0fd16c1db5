/*
 * Stands in for a trained conformer: phrases are made of tones, and a fake encoder turns the
 * loudest filter-bank bin of a frame back into a unit. The StandIn constructor creates the model
 * and writes settings whose buffer sizes match it. Recognize and Hear start the engine, send audio
 * through a PacedWriter that waits for encoder runs, then stop, drain and collect the results.
 * ShipConformerGraph lets the library build a real graph from the dictionaries, so AddDictionaries
 * must come before it.
 */
#include "kit/ConformerStandIn.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include <murmel/AsrEngine.h>
#include <murmel/EngineTypes.h>

namespace TestKit::Conformer {

using AudioEngine::Speech::Asr::LexiconInfo;

Audio Tone(uint32_t unit, int ms, double amplitude) {
    Audio audio(static_cast<size_t>(ms) * kSamplesPerMs);
    for (size_t i = 0; i < audio.size(); ++i) {
        // `unit` indexes kUnits and must be below kUnitCount. Unit 0 has 0 Hz, so its tone is
        // silence.
        audio[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * kUnits[unit].hz * i / kSampleRate));
    }
    return audio;
}

Audio Units(std::initializer_list<uint32_t> units, double amplitude, int gapMs) {
    Audio audio;
    // Four units with the default gap last 4 x (200 + 100) = 1200 ms, or 19200 samples.
    for (uint32_t unit : units) {
        const Audio tone = Tone(unit, 200, amplitude);
        const Audio gap = Silence(static_cast<size_t>(gapMs));
        audio.insert(audio.end(), tone.begin(), tone.end());
        audio.insert(audio.end(), gap.begin(), gap.end());
    }
    return audio;
}

Audio DefaultPhrase(double amplitude, int gapMs) {
    return Units({1, 2, 1, 2}, amplitude, gapMs);
}

Json::Value Row(std::initializer_list<Json::Value> values) {
    Json::Value row(Json::arrayValue);
    for (const Json::Value& value : values) {
        row.append(value);
    }
    return row;
}

std::vector<std::vector<Audio>> InBlocks(const std::vector<Audio>& channels) {
    size_t longest = 0;
    for (const Audio& channel : channels) {
        longest = std::max(longest, channel.size());
    }
    const size_t block = kBlockMs * kSamplesPerMs;
    std::vector<std::vector<Audio>> pieces;
    for (size_t first = 0; first < longest; first += block) {
        std::vector<Audio>& piece = pieces.emplace_back();
        for (const Audio& channel : channels) {
            // Starts as a full block of zeros, so a channel that has ended needs no special case.
            // If the longest channel has 700 samples there are three blocks of 320, the last with
            // 60 samples of audio and 260 zeros.
            Audio& part = piece.emplace_back(block, 0);
            for (size_t i = first; i < std::min(first + block, channel.size()); ++i) {
                part[i - first] = channel[i];
            }
        }
    }
    return pieces;
}

// The base is the run count at construction, so a writer serves one recognition and is made before
// its first write. The default limit 100 and lead 10 are those the StandIn constructor writes into
// ConformerDecoderParms; other settings need other arguments here.
PacedWriter::PacedWriter(TestEngine& engine, const StandInModel& model, uint32_t chunkLimit, uint32_t lead)
    : mEngine(engine), mModel(model), mBase(model.Runs()), mChunkLimit(chunkLimit), mLead(lead) {}

void PacedWriter::Write(const std::vector<Audio>& channels) {
    for (const std::vector<Audio>& piece : InBlocks(channels)) {
        mEngine.WriteChannels(piece);
        mWrittenMs += kBlockMs;
        // Two chunks of slack stay below the backlog at which audio is dropped.
        const size_t chunks = ChunksFor(mWrittenMs);
        // Also keeps the unsigned subtraction below from wrapping round.
        if (chunks > 2) {
            // A wait that fails is recorded as a test failure, but the writing goes on.
            EXPECT_TRUE(mModel.WaitForRuns(mBase + RunsFor(chunks - 2)));
        }
    }
}

void PacedWriter::Settle() const {
    EXPECT_TRUE(mModel.WaitForRuns(mBase + RunsFor(ChunksFor(mWrittenMs))));
}

size_t PacedWriter::ChunksFor(size_t ms) {
    // Only complete chunks count: 249 ms give 0, 250 ms give 1, 449 ms still 1, and 450 ms give 2.
    return ms < 250 ? 0 : 1 + (ms - 250) / 200;
}

size_t PacedWriter::RunsFor(size_t chunks) const {
    size_t runs = chunks;
    for (size_t k = 1; k <= chunks; ++k) {
        // (k - 1) % mChunkLimit + 1 is the chunk's place in its window, from 1 to the limit. With
        // 100 and 10, chunk 90 runs once, chunks 91 to 100 twice, and chunk 101 once again, so
        // RunsFor(100) is 110. The lead must not exceed the limit, or the unsigned difference
        // wraps round.
        runs += (k - 1) % mChunkLimit + 1 > mChunkLimit - mLead ? 1 : 0;
    }
    return runs;
}

void AddDictionaries(const TestResources& resources) {
    // The numbers are the units' indices in kUnits, so the two lists must change together.
    resources.Write("condict/kws2_domainDict_28.dat", "ke1 1\nwa1 2\nda3 3\nkai1 4\n");
    resources.Write("condict/kws2_domainDict_27.dat",
                    "\\data\\\nngram 1=5\n-99 <s>\n-1 ke1\n-1 wa1\n-1 da3\n-1 kai1\n");
    resources.Write("condict/kws2_domainDict_25.dat", "打\tda3\n开\tkai1\n柯\tke1\n瓦\twa1\n");
    resources.Write("condict/kws2_domainDict_26.dat", "\n");
}

LexiconInfo WakePhraseRequest(const std::string& resources, const std::string& phrase,
                              const std::string& lexiconFolder) {
    LexiconInfo info = SamplePhraseRequest(resources, {phrase}, kScenario, lexiconFolder);
    info.mInstructionPaths[LexiconInfo::kAcousticModelPath] = resources + "/mdl/nnet2-half.mdl";
    info.mWakeupWord = phrase;
    return info;
}

LexiconInfo WakePhraseRequest(const TestResources& resources, const std::string& phrase,
                              const std::string& lexiconFolder) {
    return WakePhraseRequest(resources.Path(), phrase, lexiconFolder);
}

StandIn::StandIn() {
    // The unit masks are left out by default; a test that wants them calls MakeModel(true), which
    // replaces this model.
    MakeModel(false);
    // The model's unit table ends in the sentence mark, which the encoder never names.
    std::string units;
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        units += std::string(kUnits[u].name) + " " + std::to_string(u) + "\n";
    }
    resources.Write("condict/kws2_domainDict_24.dat",
                    units + "<sos/eos> " + std::to_string(kUnitCount) + "\n");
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
        // Sizes in bytes, four to a float: 2 x 23 x 80 x 4 = 14720 for the input, then 200 for the
        // output and 32 for the cache. MakeModel computes the same products, so a change to one
        // needs the other.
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

void StandIn::MakeModel(bool masks) {
    const uint32_t chunkBytes = kChannels * kWindow * kBins * 4;
    const uint32_t maskBytes = kChannels * kMaskLength * 4;
    const uint32_t cacheBytes = kChannels * kCache * 4;
    const uint32_t logpBytes = kChannels * kOutFrames * kUnitCount * 4;
    std::vector<uint32_t> inputs{chunkBytes};
    if (masks) {
        // The masks move the positions and the cache from inputs 1 and 2 to 3 and 4. Encode reads
        // only input 0, so it works with both layouts.
        inputs.insert(inputs.end(), {maskBytes, maskBytes});
    }
    inputs.insert(inputs.end(), {kChannels * kIndexLength * 4, cacheBytes});
    // Destroys the old model first. The assignment alone would construct the new one while the old
    // still existed, both over the same conformer.om.
    model.reset();
    // The callback holds `this`, and Encode reads the atomic switches at each run, so a test can
    // change them between runs of one model.
    model = std::make_unique<StandInModel>(
        resources / "conformer.om", inputs, std::vector<uint32_t>{logpBytes, cacheBytes},
        [this](const Tensors& in, Tensors& out) { return Encode(in, out); });
}

int StandIn::Encode(const Tensors& in, Tensors& out) const {
    if (fail) {
        return -1;
    }
    const float* chunk = in[0].Data<float>();
    float* logp = out[0].Data<float>();
    // Read once, so that one run uses a single value even if a test changes it meanwhile.
    const float p = probability;
    for (uint32_t c = 0; c < kChannels; ++c) {
        for (uint32_t m = 0; m < kOutFrames; ++m) {
            // The input is ordered by channel, frame and bin. The five output frames read input
            // frames 3, 7, 11, 15 and 19, all inside the window of 23.
            const float* frame = chunk + (c * kWindow + 4 * m + 3) * kBins;
            const uint32_t spoken = HeardUnit(frame);
            float* unit = logp + (c * kOutFrames + m) * kUnitCount;
            for (uint32_t u = 0; u < kUnitCount; ++u) {
                const float rest = 0.01F;
                // The five values sum to one. A silent frame gives blank 0.96 and the others 0.01;
                // with p = 0.95 the spoken unit gets 0.95, blank 0.02 and the other three 0.01
                // each. p must stay below 0.97, or blank has no positive value to take the
                // logarithm of.
                float prob = spoken == 0   ? (u == 0 ? 1.0F - rest * (kUnitCount - 1) : rest)
                             : u == spoken ? p
                             : u == 0      ? 1.0F - p - rest * (kUnitCount - 2)
                                           : rest;
                // Unit 3 stays the best at 0.6, with unit 2 behind it at 0.35, so a search has a
                // real second choice.
                if (ambiguous && spoken == 3) {
                    prob = u == 3 ? 0.6F : u == 2 ? 0.35F : u == 0 ? 0.02F : rest;
                }
                unit[u] = std::log(prob);
            }
        }
    }
    out[1].Set<float>(std::vector<float>(kChannels * kCache, 0.0F));
    return 0;
}

uint32_t StandIn::HeardUnit(const float* frame) {
    const float* peak = std::max_element(frame, frame + kBins);
    if (*peak <= 5.0F) {
        return 0;
    }
    const auto bin = static_cast<uint32_t>(peak - frame);
    // Splits the 80 bins into four equal bands: 0 to 19 give unit 1, 20 to 39 unit 2, and so on,
    // so bin 45 gives 45 x 4 / 80 = 2, plus 1, unit 3. A further unit would narrow the bands to 16
    // bins, and each tone would have to peak inside its new band.
    return 1 + bin * (kUnitCount - 1) / kBins;
}

void StandIn::SetSearch(Search search, int nbest) const {
    resources.EditJson("wakeup_config.json", [search, nbest](Json::Value& root) {
        Json::Value& config = root["StreamConformerConfig"];
        // Entry 14 of the row that the constructor wrote, where 0 is the prefix search. Only the
        // file changes, so call this before the engine reads its settings.
        config["ConformerDecoderParms"][14] = static_cast<int>(search);
        // n-best, acoustic scale, blank skip, blank scale, beam, max and min active, lattice beam.
        config["CtcWfstDecodeParams"] = Row({nbest, 1.0, 0.98, 1.0, 16.0, 7000, 200, 5.0, 0, -1.0});
    });
}

Json::Value StandIn::InitRequest() const {
    Json::Value request = resources.InitRequest(kScenario);
    request["channel_cnt"] = kChannels;
    return request;
}

std::vector<Event> StandIn::Recognize(TestEngine& engine, const std::vector<Audio>& channels) const {
    EXPECT_EQ(engine.Start(), 0);
    PacedWriter writer(engine, *model);
    writer.Write(channels);
    // A chunk runs only when it is complete, so the silence pushes the last speech through the
    // encoder.
    writer.Write({Silence(600), Silence(600)});
    // The order matters: the chunks run before the stop, and the drain delivers the remaining
    // events before they are read.
    writer.Settle();
    engine->StopRecognize();
    engine.Drain();
    return engine.Events().All(AudioEngine::Speech::Asr::ENGINE_EVENT_RESULT);
}

std::optional<std::vector<Event>> StandIn::Hear(TestEngine& engine, const Audio& heard) const {
    if (engine.Start() != 0) {
        // Tells a failed start apart from a recognition without results, which gives an empty
        // vector.
        return std::nullopt;
    }
    PacedWriter writer(engine, *model);
    // InBlocks pads the first channel with silence to the length of the second.
    writer.Write({Silence(300), Join({Silence(300), heard})});
    writer.Write({Silence(600), Silence(600)});
    writer.Settle();
    engine->StopRecognize();
    engine.Drain();
    return engine.Events().All(AudioEngine::Speech::Asr::ENGINE_EVENT_RESULT);
}

bool StandIn::ShipConformerGraph() {
    // Built in a folder of its own, so that the update leaves the other files of "fst/" alone.
    // Just the three files named below are copied over, and the folder is then removed.
    const std::string built = "built/";
    TestEngine engine(InitRequest());
    LexiconInfo info = WakePhraseRequest(resources, "柯打开柯", built);
    if (!engine->UpdateLexiconSync(info)) {
        return false;
    }
    for (const char* name : {"wakeup.fst", "words.txt", "context.txt"}) {
        WriteFile(resources / ("fst/" + std::string(name)), ReadFile(resources / (built + name)));
    }
    std::filesystem::remove_all(resources / built);
    return true;
}

}  // namespace TestKit::Conformer
