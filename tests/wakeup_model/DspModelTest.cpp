/*
 * Builds a small phrase graph over a sample acoustic model, runs the pruning and DSP steps on it,
 * and compares the binary file they write with the model, graph and settings that went in. SetUp
 * writes the inputs into a temporary directory, Prune runs the steps and leaves its state and the
 * renumbered graph in the fixture, and Read parses the result. Read must follow a successful Prune
 * with the same DspRun, because the layout is derived from that run and not from the file. Parsing
 * is itself a check, as it throws when a byte is out of place.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "DspFileReader.h"
#include "TextModelReader.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "wakeup_model/AcE2EModelInfo.h"
#include "wakeup_model/AcKws1ModelInfo.h"
#include "wakeup_model/AcousticPrunerExtra.h"
#include "wakeup_model/DspResources.h"
#include "wakeup_model/GraphTextPrinter.h"

namespace AudioEngine::Asr {
namespace {

using TestKit::DspContents;
using TestKit::DspLayout;

constexpr int kWordId = 1;
const std::string kPhrase = "柯瓦";
// K_B, EH1_E (any phone of the model would do), SPN_S and SIL, which a wake-up graph may use.
const std::vector<int> kGraphPhones = {293, 150, 10, 1};

// A chain through the first transition-state of each HMM state of each phone: a self-loop and a
// forward arc for each, the word on the first arc, an epsilon arc and one weighted arc.
fst::StdVectorFst MakePhraseGraph(const kaldi::TransitionModel& model, bool epsilon,
                                  const std::vector<int>& phones) {
    fst::StdVectorFst graph;
    auto state = graph.AddState();
    graph.SetStart(state);
    if (epsilon) {
        const auto next = graph.AddState();
        graph.AddArc(state, fst::StdArc(0, 0, 0.0f, next));
        state = next;
    }
    bool first = true;
    for (int phone : phones) {
        std::set<int> hmmStates;
        for (int id = 1; id <= model.NumTransitionIds(); ++id) {
            const int hmmState = model.TransitionIdToHmmState(id);
            // insert is tested last, so an HMM state is marked as seen by this phone's own
            // self-loops and not by another phone's. Later transition-states with the same HMM
            // state are then skipped.
            if (model.TransitionIdToPhone(id) != phone || !model.IsSelfLoop(id) ||
                !hmmStates.insert(hmmState).second) {
                continue;
            }
            const int transitionState = model.TransitionIdToTransitionState(id);
            const auto to = graph.AddState();
            // The ids of one transition-state become its arcs: the self-loop stays on state and
            // the others go to the new one.
            for (int other = 1; other <= model.NumTransitionIds(); ++other) {
                if (model.TransitionIdToTransitionState(other) != transitionState) {
                    continue;
                }
                if (model.IsSelfLoop(other)) {
                    graph.AddArc(state, fst::StdArc(other, 0, 0.0f, state));
                } else {
                    // The word and the weight 2.5, which is 1280 in Q9, go on the first forward
                    // arc made; later ones carry neither.
                    graph.AddArc(state, fst::StdArc(other, first ? kWordId : 0, first ? 2.5f : 0.0f, to));
                    first = false;
                }
            }
            state = to;
        }
    }
    graph.SetFinal(state, 0.0f);
    return graph;
}

// The same graph over a model whose transition ids have been renumbered by pruning.
fst::StdVectorFst MapGraph(const fst::StdVectorFst& graph, const kaldi::TransitionModel& from,
                           const kaldi::TransitionModel& to) {
    fst::StdVectorFst mapped(graph);
    for (fst::StateIterator<fst::StdVectorFst> states(mapped); !states.Done(); states.Next()) {
        for (fst::MutableArcIterator<fst::StdVectorFst> arcs(&mapped, states.Value()); !arcs.Done();
             arcs.Next()) {
            fst::StdArc arc = arcs.Value();
            if (arc.ilabel != 0) {
                const int pdf = from.TransitionIdToPdf(arc.ilabel);
                // The state is looked up by the source's pdf number, so the target model must
                // still use that numbering. The pdf is passed twice because the forward and
                // self-loop pdfs are taken to be the same.
                const int newState = to.TupleToTransitionState(
                    from.TransitionIdToPhone(arc.ilabel), from.TransitionIdToHmmState(arc.ilabel), pdf, pdf);
                const int selfLoop = to.SelfLoopOf(newState);
                // A self-loop maps to the new self-loop. For a forward arc, if index 0 turns out
                // to be the self-loop, index 1 is taken; this suits states with a single forward
                // transition.
                arc.ilabel = from.IsSelfLoop(arc.ilabel) ? selfLoop
                                                         : (to.PairToTransitionId(newState, 0) == selfLoop
                                                                ? to.PairToTransitionId(newState, 1)
                                                                : to.PairToTransitionId(newState, 0));
                arcs.SetValue(arc);
            }
        }
    }
    return mapped;
}

void WriteGraphText(const fst::StdVectorFst& graph, const std::string& path) {
    std::ofstream out(path);
    out.precision(9);
    fst::script::AudioPrintFst(graph, out, path);
}

kaldi::TransitionModel ReadTransitions(const std::string& path) {
    kaldi::TransitionModel model;
    kaldi::ReadKaldiObject(path, &model);
    return model;
}

// One request, used both to run the steps and to build the layout for reading. The tests fill it
// by position, so the order of the fields matters; epsilon and phones shape the graph alone.
struct DspRun {
    int pruneType = 0;
    MultiModelType modelType = MULTI_MODEL_AEC;
    std::vector<int> features;
    bool epsilon = true;
    std::vector<int> phones = kGraphPhones;
};

class DspModelTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(mRes);
        std::filesystem::create_directories(mOut);
        ASSERT_TRUE(AcousticPrunerExtra::GetTxtModelFromBin(TestKit::SamplePath("models/nnet2-nopitch.mdl"),
                                                            mOut + "/acoustic.txt"));
        // Read repeats these numbers in its DspLayout. With 5 layers the first three widths belong
        // to hidden layers, so the 4052 is not part of that layout.
        const char* structure =
            R"({"layerNum": 5, "bottleNode": 64, "layersNodeNum": [200, 128, 128, 4052]})";
        // These numbers return in the low-power test: dtwparams as the four DTW values, and [3, 4]
        // packed into one flag word.
        TestKit::WriteFile(
            mRes + "/kws1_domainDict_27.dat",
            std::string(R"({"normalModel": )") + structure + R"(, "lpModel": )" + structure +
                R"(, "lpsaveactive": [3, 4], "aecsaveactive": [3, 4], "dtwparams": [1, 2, 3, 4],
                                   "aecDecoderParam": [7], "codecDecoderParam": [7]})");
        const std::string scene = R"({"keyphrase": [10.5, 2.0, 0.3, 0.25, 0.5, 2]})";
        // The phrase has an entry of its own for driveMode alone, which is why Read sets hotWords
        // for that model type.
        TestKit::WriteFile(mRes + "/kws1_domainDict_26.dat",
                           R"({"default": {"aec": )" + scene + R"(, "driveMode": )" + scene +
                               R"(, "pcOffice": )" + scene + R"(}, ")" + kPhrase +
                               R"(": {"driveMode": {"hotwordThres": [[1, 2, 3, 4]]}}})");
        // The last three values, 7, 2 and 9, must come back unscaled in threshold bytes 9 to 11.
        TestKit::WriteFile(
            mRes + "/wakeup_config",
            "<beam>\t10.5\n<beam_delta>\t2.0\n<phone_confi_threshold>\t0.3\n"
            "<consonant_confi_threshold>\t0.25\n<sentence_confi_threshold>\t0.5\n"
            "<combine_judge_threshold>\t7\n<unconfident_phone_num>\t2\n<second_chance_threshold>\t9\n");
        // Array k holds k values from 100k up, with 8 + k bits: the third is 300, 301, 302 with 11
        // bits.
        std::string e2e = "CONTINUE_NUM 3\nWAKEUP_THRESHOLD 120\n";
        for (int k = 1; k <= 6; ++k) {
            e2e += "length: " + std::to_string(k) + " bits: " + std::to_string(8 + k) + "\n{";
            for (int v = 0; v < k; ++v) {
                e2e += (v > 0 ? "," : "") + std::to_string(100 * k + v);
            }
            e2e += "}\n";
        }
        TestKit::WriteFile(mDir.Path() + "/kws1_acousticsModel_03.pb", e2e);
    }

    // Runs the pruning and the DSP steps over the phrase graph, as the pipeline does after its graph builds.
    bool Prune(const DspRun& run) {
        // A new state for each run lets one test call Prune several times without ids or flags
        // carried over.
        mState = std::make_unique<PrunerState>();
        PrunerState& state = *mState;
        state.mResPath = mRes + "/";
        state.mOutPath = mOut + "/";
        state.mPruneType = static_cast<uint32_t>(run.pruneType);
        for (int feature : run.features) {
            state.mAcousticFeature[feature] = true;
        }
        state.mWakeupType = false;
        state.mWakeupWords = {kPhrase};
        state.mPhoneIdList = {{293, 150}};
        state.mAcousticModelPath = mOut + "/acoustic.txt";
        // The model info works on a struct inside *mState, so it is usable while this state lives.
        mModelInfo = std::make_shared<AcKws1ModelInfo>(&state.mKws1ModelInfo);
        if (!mModelInfo->InitKws1ModelInfo(run.modelType, state.mPruneType, state.mResPath)) {
            return false;
        }
        AcousticPrunerExtra extra(state);
        DspResources resources(state, extra, mModelInfo, std::make_shared<AcE2EModelInfo>());
        // Prune type 3 has no keyword part, so neither the graph nor a pruned model is made.
        if (run.pruneType == 3) {
            return AcE2EModelInfo().PruneE2E(resources.MakePruneInfo(run.modelType));
        }
        std::filesystem::create_directories(mOut + "/pruned_fst");
        std::filesystem::create_directories(mOut + "/unpruned_fst");
        const kaldi::TransitionModel full = ReadTransitions(mOut + "/acoustic.txt");
        const fst::StdVectorFst graph = MakePhraseGraph(full, run.epsilon, run.phones);
        TestKit::WriteFile(mOut + "/pruned_fst/words.txt", "<eps>\t0\n" + kPhrase + "\t1\n#0\t2\n");
        // Prune type 1 keeps the whole model: the ids in the graph stay valid and it can be
        // written as it is.
        if (run.pruneType == 1) {
            WriteGraphText(graph, mOut + "/pruned_fst/HCLG.txt");
            mPrunedGraph = graph;
        } else {
            WriteGraphText(graph, mOut + "/unpruned_fst/HCLG.txt");
            std::ifstream in(mOut + "/acoustic.txt");
            std::ofstream out(mOut + "/pruned_acoustic.txt");
            // The || runs the calls in this order and stops at the first failure: the graph is
            // read first, then the model, and the reduced text is written last.
            if (!extra.GetTransitionIds(mOut + "/unpruned_fst/HCLG.txt") ||
                !extra.FilterTransitionIds(mOut + "/acoustic.txt") || !extra.ParseForPrune(in, out)) {
                return false;
            }
            // Closing flushes the text; the next line reads the file back and could otherwise find
            // it cut short.
            out.close();
            // Mapped before ReorderPdfs, because MapGraph looks states up by the old pdf numbers.
            mPrunedGraph = MapGraph(graph, full, ReadTransitions(mOut + "/pruned_acoustic.txt"));
            WriteGraphText(mPrunedGraph, mOut + "/pruned_fst/HCLG.txt");
            if (!extra.ReorderPdfs(mOut + "/pruned_acoustic.txt")) {
                return false;
            }
        }
        const bool made = resources.MakeDspResource(run.modelType);
        mWide = resources.UseWideRecords(run.modelType);
        return made;
    }

    DspContents Read(const DspRun& run) const {
        // Built from the request and not from mState, so the writer's own idea of the layout is
        // not taken over.
        DspLayout layout;
        for (int feature : run.features) {
            layout.features[static_cast<size_t>(feature)] = true;
        }
        layout.modelType = run.modelType;
        layout.pruneType = run.pruneType;
        layout.bottleNode = 64;
        layout.layerNum = 5;
        layout.layersNodeNum = {200, 128, 128};
        layout.hotWords = run.modelType == MULTI_MODEL_DRIVE_MODE;
        return TestKit::ReadDspFile(TestKit::ReadFile(mOut + "/wakeup_dsp_config"), layout);
    }

    // Declared first because the two paths below are initialised from it, and members are set up
    // in order of declaration.
    TestKit::TempDir mDir;
    const std::string mRes = mDir.Path() + "/res";
    const std::string mOut = mDir.Path() + "/out";
    std::unique_ptr<PrunerState> mState;
    std::shared_ptr<AcKws1ModelInfo> mModelInfo;
    fst::StdVectorFst mPrunedGraph;
    bool mWide = false;
};

TEST_F(DspModelTest, CarriesTheKeptPdfsOfTheSourceModelAndThePrunedGraph) {
    const DspRun run{0, MULTI_MODEL_AEC, {}};
    ASSERT_TRUE(Prune(run));
    const DspContents dsp = Read(run);
    const TestKit::TextModel source = TestKit::ReadTextModel(mOut + "/acoustic.txt");

    // The pdfs that the graph's transition ids stand for, in the source's numbering.
    const kaldi::TransitionModel full = ReadTransitions(mOut + "/acoustic.txt");
    // The set keeps the pdfs in ascending order, which is also the row order in the DSP file: with
    // 17, 40 and 95, pdf 40 is row 1.
    std::set<int> pdfs;
    {
        std::ifstream in(mOut + "/unpruned_fst/HCLG.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            int from = 0, to = 0, input = 0;
            // Lines of final states have no third whole-number field, so reading them fails and
            // they are left out, as are epsilon arcs.
            if (fields >> from >> to >> input && input != 0) {
                pdfs.insert(full.TransitionIdToPdf(input));
            }
        }
    }
    ASSERT_FALSE(pdfs.empty());
    ASSERT_EQ(dsp.reduced, pdfs.size());
    ASSERT_EQ(dsp.outputs, pdfs.size());
    ASSERT_EQ(dsp.lastWeights.size(), pdfs.size() * 64);
    size_t k = 0;
    for (int pdf : pdfs) {
        for (size_t j = 0; j < 64; ++j) {
            // Weights are in Q10, so rounding may miss by half a step of 1/1024. Below, 8388608 is
            // 2 to the 23rd, and the scales are in Q13.
            EXPECT_NEAR(dsp.lastWeights[k * 64 + j] / 1024.0, source.lastRows[pdf][j], 0.5 / 1024 + 1e-6);
        }
        EXPECT_NEAR(dsp.lastBiases[k] / 8388608.0, source.lastBiases[pdf], 1e-6);
        EXPECT_NEAR(dsp.scales[k] / 8192.0, source.scales[pdf], 0.5 / 8192);
        // Priors are stored as negative natural logs in Q9: 0.01 gives 4.605, which becomes 2358.
        EXPECT_NEAR(dsp.priors[k] / 512.0, -std::log(source.priors[pdf]), 0.5 / 512 + 1e-5);
        EXPECT_EQ(dsp.pdfIds[k], k);
        ++k;
    }

    // The triples of the graph's phones, renumbered in ascending order of their pdfs.
    std::map<int, int> newIds;
    for (int pdf : pdfs) {
        newIds.emplace(pdf, static_cast<int>(newIds.size()));
    }
    std::vector<std::array<uint16_t, 2>> triples;
    for (const std::array<int, 3>& triple : source.triples) {
        // A pdf can be shared between phones, so the phone is checked too; a kept pdf alone does
        // not keep a triple.
        if (newIds.count(triple[2]) > 0 &&
            std::find(kGraphPhones.begin(), kGraphPhones.end(), triple[0]) != kGraphPhones.end()) {
            triples.push_back({static_cast<uint16_t>(triple[0]), static_cast<uint16_t>(newIds[triple[2]])});
        }
    }
    EXPECT_EQ(dsp.triples, triples);

    // The graph accepts the phrase's transitions and gives its word, with the weight in Q9.
    ASSERT_EQ(dsp.states.size(), static_cast<size_t>(mPrunedGraph.NumStates()));
    for (int s = 0; s < mPrunedGraph.NumStates(); ++s) {
        std::vector<TestKit::DspArc> expected;
        for (fst::ArcIterator<fst::StdVectorFst> arcs(mPrunedGraph, s); !arcs.Done(); arcs.Next()) {
            const fst::StdArc& arc = arcs.Value();
            expected.push_back({static_cast<uint32_t>(arc.nextstate), static_cast<uint32_t>(arc.ilabel),
                                static_cast<uint32_t>(arc.olabel),
                                static_cast<int32_t>(arc.weight.Value() * 512)});
        }
        ASSERT_EQ(dsp.states[s].size(), expected.size()) << "state " << s;
        for (size_t a = 0; a < expected.size(); ++a) {
            EXPECT_EQ(dsp.states[s][a].next, expected[a].next);
            EXPECT_EQ(dsp.states[s][a].input, expected[a].input);
            EXPECT_EQ(dsp.states[s][a].output, expected[a].output);
            EXPECT_EQ(dsp.states[s][a].weight, expected[a].weight);
        }
    }
    ASSERT_EQ(dsp.targets.size(), 1U);
    EXPECT_EQ(dsp.targets[0].wordId, kWordId);
    EXPECT_EQ(dsp.targets[0].phones, (std::vector<uint16_t>{293, 150}));

    // 10.5, 2.0, 0.3 and 0.25 in Q9, 0.5 in Q8, two unconfident phones.
    const std::array<uint8_t, 12> thresholds = {0x00, 0x15, 0x00, 0x04, 0x9a, 0x00, 0x80, 0x00, 128, 0, 2, 0};
    // The two-byte values have the low byte first: 10.5 * 512 = 5376 = 0x1500 gives 00 15, and 0.3
    // * 512 = 153.6 rounds to 154 = 0x9a.
    EXPECT_EQ(dsp.thresholds, thresholds);
    EXPECT_FALSE(mWide);
}

TEST_F(DspModelTest, CarriesTheExtrasOfTheModelDescription) {
    const DspRun whole{1, MULTI_MODEL_DRIVE_MODE, {FEATURE_DRIVE_FLAG}};
    ASSERT_TRUE(Prune(whole));
    DspContents dsp = Read(whole);
    EXPECT_TRUE(mWide);
    // ReadDspFile leaves flags at zero when the block is absent, so a 1 also shows that the block
    // was there.
    EXPECT_EQ(dsp.flags[3], 1U);
    EXPECT_EQ(dsp.flags[4], 1U);
    ASSERT_EQ(dsp.hotWordThres.size(), 200U);
    EXPECT_EQ(std::vector<int16_t>(dsp.hotWordThres.begin(), dsp.hotWordThres.begin() + 5),
              (std::vector<int16_t>{1, 2, 3, 4, 0}));

    const DspRun lowPower{0, MULTI_MODEL_LOW_POWER, {FEATURE_DTW}};
    ASSERT_TRUE(Prune(lowPower));
    dsp = Read(lowPower);
    EXPECT_FALSE(mWide);
    // 3 in the low half and 4 in the high half, 262147 as one number.
    EXPECT_EQ(dsp.flags[6], 3U | (4U << 16));
    EXPECT_EQ(dsp.flags[7], 3852U);
    EXPECT_EQ(dsp.dtw, (std::array<int16_t, 4>{1, 2, 3, 4}));
    // The text configuration's thresholds; combine-judge 7 and second-chance 9 are whole numbers.
    EXPECT_EQ(dsp.thresholds[9], 7);
    EXPECT_EQ(dsp.thresholds[10], 2);
    EXPECT_EQ(dsp.thresholds[11], 9);
    // With f[7] set the decoder part is filled up to a multiple of 8; the DTW block of 3852 bytes
    // alone leaves a remainder of 4.
    EXPECT_EQ((dsp.decLen + 0) % 8, 0U);
}

TEST_F(DspModelTest, RefusesAGraphWithReservedPhones) {
    for (int phone : {2, 9, 11, 20}) {
        const DspRun run{0, MULTI_MODEL_AEC, {}, true, {293, phone}};
        // A new capture per phone keeps the message for one from satisfying the check for the
        // next.
        TestKit::LogCapture log;
        EXPECT_FALSE(Prune(run)) << phone;
        EXPECT_TRUE(log.Contains("invalid phone: " + std::to_string(phone)));
    }
    // With the English feature, 11 and 20 are accepted after all.
    const DspRun english{0, MULTI_MODEL_AEC, {FEATURE_ENGLISH}, true, {293, 11, 20}};
    EXPECT_TRUE(Prune(english));
}

// Transition id 0 keeps its log-probability even when no arc is an epsilon, or the pruned transition model
// would not match its triples.
TEST_F(DspModelTest, PrunesAGraphWithoutEpsilonArcs) {
    // The last value turns the leading epsilon arc off, so the input labels in the graph are all
    // above 0.
    const DspRun run{0, MULTI_MODEL_AEC, {}, false};
    ASSERT_TRUE(Prune(run));
    EXPECT_NO_THROW(ReadTransitions(mOut + "/pruned_acoustic.txt"));
    EXPECT_NO_THROW(Read(run));
}

}  // namespace
}  // namespace AudioEngine::Asr
