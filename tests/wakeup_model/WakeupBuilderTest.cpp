/*
 * Runs the wake word builder on sample resources and checks the files it leaves in the output
 * folder. A Request describes one run: the fixture turns it into the builder's input and, after
 * the run, into the layout by which the DSP file is read back. The numbers read are compared with
 * a text copy of the source model, and the graph is searched for the phrase's phones. Other tests
 * feed bad input, cancel, release or switch to packaged resources. The builder keeps state between
 * runs: after a cancel or a release, a run fails until the next Create.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <murmel/AcousticPrunerWrapper.h>
#include <murmel/Crypt.h>

#include "TextModelReader.h"
#include "kaldi_ext/fstext/FstIo.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kit/DspFileReader.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Asr {
namespace {

namespace fs = std::filesystem;
using Speech::Utils::PruneType;
using TestKit::DspContents;

const std::string kChinesePhrase = "柯瓦柯瓦";
const std::string kChinesePinyin = "柯(ke1)^瓦(wa1)^柯(ke1)^瓦(wa1)";
const std::string kChinesePhones = "K_B EH1_I W_I AA1_I K_I EH1_I W_I AA1_E";
const std::string kEnglishPhrase = "hello";
const std::string kEnglishPhones = "HH_B AH_I L_I OW_E";

// Looks names up in the sample's phone table. A name that is not there makes at() throw, so a
// misspelt phone stops the test instead of shortening the list.
std::vector<int32_t> PhoneIds(const std::string& names) {
    std::map<std::string, int32_t> table;
    std::ifstream in(TestKit::SamplePath("models/phones.txt"));
    std::string name;
    for (int32_t id = 0; in >> name >> id;) {
        table[name] = id;
    }
    std::vector<int32_t> ids;
    std::istringstream wanted(names);
    while (wanted >> name) {
        ids.push_back(table.at(name));
    }
    return ids;
}

kaldi::TransitionModel ReadTransitions(const std::string& path) {
    kaldi::TransitionModel model;
    kaldi::ReadKaldiObject(path, &model);
    return model;
}

// The start state of the pruned graph that the file carries. The file has no field for it: the device
// starts at the first record, so the graph's start must be state 0.
uint32_t PrunedGraphStart(const std::string& outFolder) {
    const std::unique_ptr<fst::StdVectorFst> graph = fst::ReadFstKaldi(outFolder + "/pruned_fst/HCLG.fst");
    // A graph that is missing, or has no start state (-1), becomes UINT32_MAX. That differs from
    // the expected 0, and Accepts drops it as out of range.
    return graph == nullptr ? UINT32_MAX : static_cast<uint32_t>(graph->Start());
}

// Whether a path from the start state passes the phones in order, through each phone's HMM states, and
// gives the word. Silences may come before and after.
bool Accepts(const DspContents& dsp, uint32_t start, const kaldi::TransitionModel& model,
             const std::vector<int32_t>& phones, uint32_t wordId) {
    // Depth-first search over graph state, index of the last phone passed (-1 before the first)
    // and whether the word has been given. The same graph state can be reached with different
    // progress, so all three make up the key; without the set, self-loops would keep the search
    // running forever.
    std::set<std::tuple<uint32_t, int, bool>> seen;
    std::vector<std::tuple<uint32_t, int, bool>> stack = {{start, -1, false}};
    const auto silence = [](int phone) { return phone == 1 || phone == 10; };
    const int last = static_cast<int>(phones.size()) - 1;
    while (!stack.empty()) {
        const auto [state, done, word] = stack.back();
        stack.pop_back();
        // The search ends once the last phone has been entered and the word given, in whichever
        // order they came. It does not ask for a final state.
        if (done == last && word) {
            return true;
        }
        if (!seen.insert({state, done, word}).second || state >= dsp.states.size()) {
            continue;
        }
        for (const TestKit::DspArc& arc : dsp.states[state]) {
            const bool gives = word || arc.output == wordId;
            // An arc that gives some other word ends this path, so a match through another word's
            // output does not count.
            if (arc.output != 0 && arc.output != wordId) {
                continue;
            }
            // An input label of 0 consumes no sound: the state changes, the phone index does not.
            if (arc.input == 0) {
                stack.emplace_back(arc.next, done, gives);
                continue;
            }
            // A further state of the phone just passed, the next phone, or silence around the phrase.
            const int phone = model.TransitionIdToPhone(static_cast<int32_t>(arc.input));
            const bool samePhone = done >= 0 && phone == phones[done];
            // For four phones, last is 3 and done climbs from -1 to 3 in single steps. With done
            // at 1, an arc must carry phones[1] again or phones[2]; a skipped phone or a silence
            // in the middle drops the path.
            if (!samePhone && done < last && phone == phones[done + 1]) {
                stack.emplace_back(arc.next, done + 1, gives);
            } else if (samePhone || (silence(phone) && (done == -1 || done == last))) {
                stack.emplace_back(arc.next, done, gives);
            }
        }
    }
    return false;
}

// The default is a Chinese phrase with prune type 0, model type 0 and no extra features. Info and
// Read must get the same request, or the file is read by a layout it was not written in.
struct Request {
    bool english = false;
    int pruneType = 0;
    int modelType = 0;
    std::vector<int> features;
};

class WakeupBuilderTest : public testing::Test {
protected:
    AcWrapperInfo Info(const Request& request) const {
        AcWrapperInfo info;
        info.mResPath = mRes.empty() ? TestKit::BuildPath(request.english ? "resources/dsp/eng/kws"
                                                                          : "resources/dsp/chn/kws")
                                     : mRes;
        // Prune type 1 is given the text copy, the others the binary model. The refusal test below
        // shows that a whole-model run does not take the binary one.
        info.mAcousticModelPath =
            request.pruneType == 1 ? mTextModel : TestKit::BuildPath("resources/mdl/nnet2.mdl");
        info.mOutPath = mOut.Path();
        info.mPruneType = static_cast<PruneType>(request.pruneType);
        info.mMultiModelType = static_cast<MultiModelType>(request.modelType);
        info.mAcousticFeature[FEATURE_PLAIN_RESOURCES] = mRes.empty();
        info.mAcousticFeature[FEATURE_ENGLISH] = request.english;
        for (int feature : request.features) {
            info.mAcousticFeature[feature] = true;
        }
        // The three lists run in parallel, one entry for each wake word, so a test that replaces
        // the phrase replaces its reading and phones too. An English phrase stands in for its own
        // pinyin.
        info.mWakeupWords = {request.english ? kEnglishPhrase : kChinesePhrase};
        info.mPinyinList = {request.english ? kEnglishPhrase : kChinesePinyin};
        info.mPhoneIdList = {PhoneIds(request.english ? kEnglishPhones : kChinesePhones)};
        return info;
    }

    DspContents Read(const Request& request) const {
        TestKit::DspLayout layout;
        for (int feature : request.features) {
            layout.features[static_cast<size_t>(feature)] = true;
        }
        // English is a field of its own in the request, not an entry in its feature list, so it is
        // set separately here as in Info.
        layout.features[FEATURE_ENGLISH] = request.english;
        layout.modelType = request.modelType;
        layout.pruneType = request.pruneType;
        // These sizes describe the sample model's network. The 128 is also the row width by which
        // the first test steps through the last layer's weights.
        layout.bottleNode = 128;
        layout.layerNum = 6;
        layout.layersNodeNum = {215, 256, 256, 256};
        return TestKit::ReadDspFile(TestKit::ReadFile(mOut / "wakeup_dsp_config"), layout);
    }

    void SetUp() override {
        ASSERT_TRUE(mBuilder.Create(false, false));
        // The text copy is made from the same binary model that the runs use, so differences found
        // later come from the builder's own conversion.
        TestKit::WriteTextModel(TestKit::BuildPath("resources/mdl/nnet2.mdl"), mModels / "nnet2.txt");
    }

    TestKit::TempDir mOut;
    TestKit::TempDir mModels;
    // Members are initialised in the order of their declaration, so mModels has to stay above this
    // line.
    const std::string mTextModel = mModels / "nnet2.txt";
    std::string mRes;  // the sample's plain folders when empty
    AcousticPrunerWrapper mBuilder;
};

// Checks the numbers by going back to the source: first which pdfs the builder must have kept,
// then their weights, biases, scales and priors, and last that the graph accepts the phrase and
// refuses a shorter one.
TEST_F(WakeupBuilderTest, CarriesTheSourceModelsKeptPdfsAndAGraphOfThePhrase) {
    const Request request;
    AcWrapperInfo info = Info(request);
    ASSERT_TRUE(mBuilder.Prune(info));
    const DspContents dsp = Read(request);
    const TestKit::TextModel source = TestKit::ReadTextModel(mTextModel);

    // The kept pdfs, in the source's numbering: those of the first graph, which has the background words.
    const kaldi::TransitionModel full = ReadTransitions(mTextModel);
    const std::unique_ptr<fst::StdVectorFst> unpruned = fst::ReadFstKaldi(mOut / "unpruned_fst/HCLG.fst");
    // The set sorts the pdfs and drops repeats, which gives the order of the file's rows. If the
    // graph uses pdfs 9, 4, 12 and 4, the rows 0, 1 and 2 stand for 4, 9 and 12.
    std::set<int> kept;
    for (fst::StateIterator<fst::StdVectorFst> states(*unpruned); !states.Done(); states.Next()) {
        for (fst::ArcIterator<fst::StdVectorFst> arcs(*unpruned, states.Value()); !arcs.Done(); arcs.Next()) {
            // Label 0 marks an arc without input; it is no transition id and has no pdf.
            if (arcs.Value().ilabel != 0) {
                kept.insert(full.TransitionIdToPdf(arcs.Value().ilabel));
            }
        }
    }
    const std::vector<int> keptPdfs(kept.begin(), kept.end());
    ASSERT_EQ(dsp.outputs, keptPdfs.size());
    ASSERT_GT(dsp.reduced, 0U);
    ASSERT_LE(dsp.reduced, dsp.outputs);
    for (size_t row = 0; row < keptPdfs.size(); ++row) {
        for (size_t j = 0; j < 128; ++j) {
            // Weights are whole numbers in steps of 1/1024, so rounding may cost half a step. A
            // weight of 0.3 gives 307.2, is stored as 307 and reads back as 0.2998, which is
            // 0.0002 off where about 0.0005 is allowed.
            ASSERT_NEAR(dsp.lastWeights[row * 128 + j] / 1024.0, source.lastRows[keptPdfs[row]][j],
                        0.5 / 1024 + 1e-6);
        }
        // Bias steps are 1/8388608, about 0.00000012, so the tolerance spans several steps rather
        // than half of one.
        ASSERT_NEAR(dsp.lastBiases[row] / 8388608.0, source.lastBiases[keptPdfs[row]], 1e-6);
        ASSERT_NEAR(dsp.scales[row] / 8192.0, source.scales[keptPdfs[row]], 0.5 / 8192);
    }
    for (size_t k = 0; k < dsp.reduced; ++k) {
        // pdfIds index the kept rows, not the source model, so the bound is checked before the
        // value is used as an index below.
        ASSERT_LT(dsp.pdfIds[k], keptPdfs.size());
        // Two lookups lead back to the source: with kept pdfs 4, 9 and 12, a pdfId of 1 means
        // source pdf 9. The file holds the negative logarithm in steps of 1/512: a prior of 0.01
        // gives 4.6052, times 512 is 2357.9, stored as 2358.
        EXPECT_NEAR(dsp.priors[k] / 512.0, -std::log(source.priors[keptPdfs[dsp.pdfIds[k]]]),
                    0.5 / 512 + 1e-5);
    }

    // The pruned graph's transition ids are those of the pruned model.
    ASSERT_EQ(dsp.targets.size(), 1U);
    EXPECT_EQ(dsp.targets[0].phones,
              std::vector<uint16_t>(info.mPhoneIdList[0].begin(), info.mPhoneIdList[0].end()));
    // Id 0 is the empty output label, so a target with that id could not be told from an arc that
    // gives no word.
    EXPECT_NE(dsp.targets[0].wordId, 0);
    const uint32_t start = PrunedGraphStart(mOut.Path());
    EXPECT_EQ(start, 0U);
    EXPECT_TRUE(Accepts(dsp, start, ReadTransitions(mOut / "reordered_acoustic.txt"), info.mPhoneIdList[0],
                        dsp.targets[0].wordId));
    // The phrase cut to its first two syllables must fail. This shows that the search does not
    // accept just anything, and that the graph holds the phrase as a whole.
    EXPECT_FALSE(Accepts(dsp, start, ReadTransitions(mOut / "reordered_acoustic.txt"),
                         PhoneIds("K_B EH1_I W_I AA1_E"), dsp.targets[0].wordId));
}

// The graph builder stores the words of an English phrase joined by "^", and maps that key back to the
// host's text in "addr_map.txt". The target must carry the key's id, and the graph must give it.
TEST_F(WakeupBuilderTest, FindsAnEnglishPhraseOfSeveralWordsUnderItsJoinedKey) {
    const Request request{true, 0, 0, {}};
    AcWrapperInfo info = Info(request);
    // The phrase is marked as one word: its first phone begins it, its last ends it.
    const std::string phones = "HH_B AH_I L_I OW_I B_I AH_I D_I IY_E";
    info.mWakeupWords = {"hello buddy"};
    info.mPinyinList = {"hello buddy"};
    info.mPhoneIdList = {PhoneIds(phones)};
    ASSERT_TRUE(mBuilder.Prune(info));
    const DspContents dsp = Read(request);

    std::map<std::string, uint32_t> words;
    std::ifstream in(mOut / "pruned_fst/words.txt");
    std::string word;
    for (uint32_t id = 0; in >> word >> id;) {
        words[word] = id;
    }
    // This must come before words["hello^buddy"] is used below: on a missing key, operator[] would
    // insert an id of 0 and the comparison would run against that.
    ASSERT_EQ(words.count("hello^buddy"), 1U);
    EXPECT_NE(TestKit::ReadFile(mOut / "pruned_fst/addr_map.txt").find("hello^buddy\thello buddy"),
              std::string::npos);
    ASSERT_EQ(dsp.targets.size(), 1U);
    EXPECT_EQ(dsp.targets[0].wordId, words["hello^buddy"]);
    const uint32_t start = PrunedGraphStart(mOut.Path());
    EXPECT_EQ(start, 0U);
    const kaldi::TransitionModel model = ReadTransitions(mOut / "reordered_acoustic.txt");
    EXPECT_TRUE(Accepts(dsp, start, model, PhoneIds(phones), dsp.targets[0].wordId));
    // The first word alone is refused. It ends in OW_E, while the joined phrase has OW_I at that
    // place and goes on.
    EXPECT_FALSE(Accepts(dsp, start, model, PhoneIds("HH_B AH_I L_I OW_E"), dsp.targets[0].wordId));
}

TEST_F(WakeupBuilderTest, FramesEveryKindOfFileExactly) {
    // The columns are English, prune type, model type and features. The rows cover prune types 0
    // to 5 and model types 0 to 3, with features mixed in that change what the reader has to
    // expect.
    const std::vector<Request> requests = {
        {false, 0, 0, {}},
        {false, 0, 3, {}},
        {false, 0, 3, {FEATURE_DTW, FEATURE_LOW_POWER_FLAG}},
        {false, 0, 0, {FEATURE_WIDE_GRAPH, FEATURE_AEC_FLAG}},
        {false, 0, 1, {FEATURE_HIDDEN_LAYERS, FEATURE_DRIVE_FLAG}},
        {false, 1, 2, {}},
        {false, 1, 3, {FEATURE_DTW}},
        {false, 2, 0, {}},
        {false, 2, 3, {FEATURE_WIDE_GRAPH}},
        {false, 3, 0, {}},
        {false, 4, 1, {FEATURE_WIDE_GRAPH}},
        {false, 5, 2, {FEATURE_DTW}},
        {true, 0, 0, {}},
        {true, 0, 3, {FEATURE_DTW}},
        {true, 4, 3, {FEATURE_WIDE_GRAPH}},
    };
    for (const Request& request : requests) {
        SCOPED_TRACE(testing::Message() << "english " << request.english << ", prune type "
                                        << request.pruneType << ", model type " << request.modelType);
        // The file of the previous request must go first, as a run of prune type 3 appends to a
        // file it finds.
        fs::remove(mOut / "wakeup_dsp_config");
        for (int run = 0; run < 2; ++run) {
            // The info is built anew for each run, because Prune gets it by non-const reference.
            AcWrapperInfo info = Info(request);
            ASSERT_TRUE(mBuilder.Prune(info));
            // A second run replaces the file: the reader finds exactly one section.
            DspContents dsp;
            ASSERT_NO_THROW(dsp = Read(request));
            if (request.pruneType != 3) {
                ASSERT_FALSE(dsp.states.empty());
                bool labelled = false;
                for (const auto& arcs : dsp.states) {
                    for (const TestKit::DspArc& arc : arcs) {
                        // One arc with an input label is enough; a graph of empty labels alone
                        // would have states but could hear nothing.
                        labelled = labelled || arc.input != 0;
                    }
                }
                EXPECT_TRUE(labelled);
                const auto has = [&](int feature) {
                    return request.english && feature == FEATURE_ENGLISH
                               ? true
                               : std::count(request.features.begin(), request.features.end(), feature) > 0;
                };
                const bool lowPower = request.modelType == 3;
                // The DTW block is announced only where the file carries it.
                if (dsp.hasFlags) {
                    // Three conditions must hold together. Model type 3 with the DTW feature and
                    // prune type 0 expects 3852; the same with prune type 1 expects 0, and so does
                    // prune type 5 with model type 2, although DTW is asked for there.
                    EXPECT_EQ(dsp.flags[7],
                              lowPower && has(FEATURE_DTW) && request.pruneType != 1 ? 3852U : 0U);
                    // Set for English with model type 0 or 3. The Chinese rows expect 0 whatever
                    // their model type.
                    EXPECT_EQ(dsp.flags[2],
                              (lowPower || request.modelType == 0) && request.english ? 1U : 0U);
                }
                EXPECT_EQ(dsp.hasDtw, lowPower && has(FEATURE_DTW) && request.pruneType != 1);
            }
            // Prune types 3, 4 and 5 carry the end-to-end part. Type 3 is the one whose graph is
            // not checked above.
            EXPECT_EQ(dsp.hasE2E, request.pruneType >= 3);
            if (request.pruneType == 3) {
                break;  // appends to what is there
            }
        }
    }
}

// A copy of the sample's Chinese folder, with its end-to-end model beside it.
std::string CopyChineseResources(const TestKit::TempDir& dir) {
    const fs::path from = TestKit::BuildPath("resources/dsp/chn");
    fs::copy(from, dir.Path(), fs::copy_options::recursive);
    return dir / "kws";
}

// Each case spoils one aspect of a request that would otherwise succeed, and all run on one
// builder without a Create in between. The end of the test then checks that a cancel blocks
// further runs and that Create lifts it.
TEST_F(WakeupBuilderTest, RefusesBadRequestsAndWorksAgainAfterTheNextCreate) {
    TestKit::TempDir resources;
    const std::string hotWordFolder = CopyChineseResources(resources);
    std::string hotWords;
    // Builds 51 entries of four numbers with a comma before all but the first, so the JSON stays
    // well formed and the number of entries is what gets refused.
    for (int k = 0; k < 51; ++k) {
        hotWords += std::string(k > 0 ? "," : "") + "[1, 2, 3, 4]";
    }
    TestKit::WriteFile(hotWordFolder + "/kws1_domainDict_26.dat",
                       R"({"default": {"driveMode": {"keyphrase": [12.0, 3.0, 0.05, 0.05, 0.3, 1]}}, ")" +
                           kChinesePhrase + R"(": {"driveMode": {"hotwordThres": [)" + hotWords + "]}}}");
    // A description whose last layer holds fewer outputs than the pruned model keeps.
    TestKit::TempDir narrowResources;
    const std::string narrowFolder = CopyChineseResources(narrowResources);
    std::string description = TestKit::ReadFile(narrowFolder + "/kws1_domainDict_27.dat");
    // Each pass shortens the text by three characters, so the loop must end, and searching from
    // the start again finds the next place.
    for (size_t at = description.find("4052"); at != std::string::npos; at = description.find("4052")) {
        description.replace(at, 4, "2");
    }
    TestKit::WriteFile(narrowFolder + "/kws1_domainDict_27.dat", description);
    TestKit::TempDir models;
    const std::string truncated = models / "truncated.mdl";
    const std::string whole = TestKit::ReadFile(TestKit::BuildPath("resources/mdl/nnet2.mdl"));
    TestKit::WriteFile(truncated, whole.substr(0, whole.size() / 2));

    struct Case {
        const char* name;
        std::function<void(AcWrapperInfo&)> change;
    };
    const std::string text = TestKit::ReadFile(mTextModel);
    const std::string cutText = models / "cut.txt";
    // Multiplying before dividing matters with whole numbers: 1000 characters give 9000 / 10 =
    // 900, whereas 9 / 10 taken first would be 0. The cut takes off the tail, where the priors
    // stand.
    TestKit::WriteFile(cutText, text.substr(0, text.size() * 9 / 10));
    const std::vector<Case> cases = {
        {"binary model for the whole-model run",
         [](AcWrapperInfo& info) {
             info.mPruneType = Speech::Utils::PRUNE_TYPE_FULL;
             info.mAcousticModelPath = TestKit::BuildPath("resources/mdl/nnet2.mdl");
         }},
        {"text model cut short",
         [&](AcWrapperInfo& info) {
             info.mPruneType = Speech::Utils::PRUNE_TYPE_FULL;
             info.mAcousticModelPath = cutText;
         }},
        {"truncated model", [&](AcWrapperInfo& info) { info.mAcousticModelPath = truncated; }},
        {"unknown character",
         [](AcWrapperInfo& info) {
             info.mWakeupWords = {"柯瓦龘"};
             info.mPinyinList = {"柯(ke1)^瓦(wa1)"};
         }},
        {"bad phone id",
         [](AcWrapperInfo& info) {
             info.mAcousticFeature[FEATURE_ENGLISH] = true;
             info.mResPath = TestKit::BuildPath("resources/dsp/eng/kws");
             info.mWakeupWords = {kEnglishPhrase};
             info.mPhoneIdList = {{257, 99999}};
         }},
        {"English word past the dictionary's lines",
         [](AcWrapperInfo& info) {
             info.mAcousticFeature[FEATURE_ENGLISH] = true;
             info.mResPath = TestKit::BuildPath("resources/dsp/eng/kws");
             info.mWakeupWords = {"hello robot"};
             info.mPinyinList = {"hello robot"};
             info.mPhoneIdList = {PhoneIds("HH_B AH_I L_I OW_I R_I OW_I B_I AA_I T_E")};
         }},
        {"19 phones", [](AcWrapperInfo& info) { info.mPhoneIdList = {std::vector<int32_t>(19, 293)}; }},
        {"51 hot words",
         [&](AcWrapperInfo& info) {
             info.mResPath = hotWordFolder;
             // The oversized list sits under "driveMode" in the file, so the request has to ask
             // for the drive model for it to matter.
             info.mMultiModelType = MULTI_MODEL_DRIVE_MODE;
         }},
        {"last layer narrower than the kept pdfs",
         [&](AcWrapperInfo& info) { info.mResPath = narrowFolder; }},
        {"no wake word", [](AcWrapperInfo& info) { info.mWakeupWords.clear(); }},
        {"no phone list", [](AcWrapperInfo& info) { info.mPhoneIdList.clear(); }},
        {"prune type 6", [](AcWrapperInfo& info) { info.mPruneType = static_cast<PruneType>(6); }},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.name);
        // A fresh default request for each case, so that one case's change cannot leak into the
        // next.
        AcWrapperInfo info = Info({});
        bad.change(info);
        EXPECT_FALSE(mBuilder.Prune(info));
    }

    TestKit::LogCapture log;
    mBuilder.Cancel();
    AcWrapperInfo info = Info({});
    EXPECT_FALSE(mBuilder.Prune(info));
    // Prune returns a plain false for any failure. The log line shows that this one came from the
    // cancel; its text must match the builder's message letter by letter.
    EXPECT_TRUE(log.Contains("pre purne cancel before make fst"));
    EXPECT_FALSE(mBuilder.Prune(info));  // the cancel stays until the next Create
    ASSERT_TRUE(mBuilder.Create(false, false));
    EXPECT_TRUE(mBuilder.Prune(info));
    // Reading the file back shows that the run after Create wrote a whole file, not merely that it
    // returned true.
    EXPECT_NO_THROW(Read({}));
}

// Cancels from a second thread while Prune runs on this one. The moment is left to the scheduler,
// so the test accepts either outcome of the first run and is strict about the second.
TEST_F(WakeupBuilderTest, CancelsARunningRunAtItsNextCheck) {
    AcWrapperInfo info = Info({});
    std::atomic<bool> started{false};
    std::thread canceller([&] {
        // Holds the cancel back until just before Prune is called; otherwise it could arrive while
        // the thread is still being set up.
        while (!started) {
            std::this_thread::yield();
        }
        mBuilder.Cancel();
    });
    started = true;
    const bool made = mBuilder.Prune(info);
    // After the join the cancel has surely been made, which the last check relies on. A thread
    // still joinable when destroyed would end the whole process.
    canceller.join();
    // The cancel may land after the last check; then the run is whole. Either way the next run fails.
    if (made) {
        EXPECT_NO_THROW(Read({}));
    }
    EXPECT_FALSE(mBuilder.Prune(info));
}

TEST_F(WakeupBuilderTest, NeverTouchesAModelThatIsItsOwnTextCopy) {
    // The model is placed in the output folder, under the name of the text copy that the builder
    // makes there. Writing the copy would overwrite the input, so the run must fail and leave the
    // bytes as they were.
    const std::string model = mOut / "acoustic.txt";
    const std::string bytes = TestKit::ReadFile(TestKit::BuildPath("resources/mdl/nnet2.mdl"));
    TestKit::WriteFile(model, bytes);
    AcWrapperInfo info = Info({});
    info.mAcousticModelPath = model;
    EXPECT_FALSE(mBuilder.Prune(info));
    EXPECT_EQ(TestKit::ReadFile(model), bytes);
}

// A full disk: every write of the file fails, and so does the run, for either section.
TEST_F(WakeupBuilderTest, FailsARunWhoseFileCannotBeWritten) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    for (int pruneType : {0, 3}) {
        SCOPED_TRACE(pruneType);
        // create_symlink throws if the name is taken, and the second pass finds what the first
        // left there.
        fs::remove(mOut / "wakeup_dsp_config");
        // /dev/full can be opened, but writes to it fail for lack of space. The error therefore
        // shows at a write or flush, not at the open.
        fs::create_symlink("/dev/full", mOut / "wakeup_dsp_config");
        AcWrapperInfo info = Info({false, pruneType, 0, {}});
        EXPECT_FALSE(mBuilder.Prune(info));
    }
    fs::remove(mOut / "wakeup_dsp_config");
}

TEST_F(WakeupBuilderTest, ReleaseEmptiesTheOutputFolder) {
    AcWrapperInfo info = Info({});
    ASSERT_TRUE(mBuilder.Prune(info));
    // Makes sure there was something to delete, so that the empty folder below means something.
    ASSERT_TRUE(fs::exists(mOut / "wakeup_dsp_config"));
    mBuilder.Release();
    // The folder itself must survive: is_empty throws for a path that does not exist.
    EXPECT_TRUE(fs::is_empty(mOut.Path()));
    EXPECT_FALSE(mBuilder.Prune(info));
    // A wrapper on which Create was never called refuses in the same way as a released one.
    AcousticPrunerWrapper fresh;
    EXPECT_FALSE(fresh.Prune(info));
}

TEST_F(WakeupBuilderTest, BuildsTheFirstGraphWithBackgroundWordsAndTheSecondWithout) {
    // Collects the first column of a word table. In a line without a tab, find gives npos and
    // substr returns the whole line.
    const auto words = [&](const char* folder) {
        std::set<std::string> table;
        std::ifstream in(mOut / folder);
        for (std::string line; std::getline(in, line);) {
            table.insert(line.substr(0, line.find('\t')));
        }
        return table;
    };
    AcWrapperInfo info = Info({});
    ASSERT_TRUE(mBuilder.Prune(info));
    // Without phrase files: the fixed solo word, and the background word list.
    EXPECT_EQ(TestKit::ReadFile(mOut / "cmd_list"), kChinesePhrase + "\tCMD.TGT\n你跟进口龙\tCMD\n");
    // This word comes from the default background list, so it tells the two graphs apart: present
    // in the first, absent from the second.
    EXPECT_EQ(words("unpruned_fst/words.txt").count("音"), 1U);
    EXPECT_EQ(words("pruned_fst/words.txt").count("音"), 0U);

    TestKit::TempDir resources;
    info.mResPath = CopyChineseResources(resources);
    // One file gives solo words and the other background words, both under the phrase as key. They
    // are added to a copy, as the sample folder is shared with the other tests.
    TestKit::WriteFile(info.mResPath + "/dsp001.json",
                       R"({")" + kChinesePhrase + R"(": {"solo_words": ["柯瓦"]}})");
    TestKit::WriteFile(info.mResPath + "/dsp002.json",
                       R"({")" + kChinesePhrase + R"(": {"bg_words": ["打开"]}})");
    ASSERT_TRUE(mBuilder.Prune(info));
    EXPECT_EQ(TestKit::ReadFile(mOut / "cmd_list"), kChinesePhrase + "\tCMD.TGT\n柯瓦\tCMD\n");
    const std::set<std::string> unpruned = words("unpruned_fst/words.txt");
    EXPECT_EQ(unpruned.count("打开"), 1U);
    // The phrase's own background list replaces the default one; it is not added to it.
    EXPECT_EQ(unpruned.count("音"), 0U);
    EXPECT_EQ(words("pruned_fst/words.txt").count("打开"), 0U);
    // Solo words, unlike background words, do reach the second graph.
    EXPECT_EQ(words("pruned_fst/words.txt").count("柯瓦"), 1U);
}

// Packaged names switch process-wide, which the test's own process absorbs.
// The phrase file's number of unconfident phones goes before the configured one (1); a phrase file that
// cannot be read, however deeply it nests, leaves the configured number.
TEST_F(WakeupBuilderTest, TakesTheUnconfidentPhonesOfAPhraseFileThatParses) {
    TestKit::TempDir resources;
    const std::string folder = CopyChineseResources(resources);
    // The brackets balance, 5000 open and 5000 closed, so depth is the sole reason why this file
    // cannot be read.
    const std::string tooDeep =
        "{\"" + kChinesePhrase + "\": " + std::string(5000, '[') + std::string(5000, ']') + "}";
    // The first file also holds both kinds of comment, which strict JSON forbids; the 3 is found
    // only if the parser skips them. The second falls back to the configured 1.
    const std::pair<std::string, uint8_t> cases[] = {
        {"// per phrase\n{\"" + kChinesePhrase + "\": {\"codec_unconfident_phone_num\": 3 /* of 4 */}}", 3},
        {tooDeep, 1},
    };
    const Request request{false, 0, MULTI_MODEL_LOW_POWER, {}};
    for (const auto& [phraseFile, unconfident] : cases) {
        TestKit::WriteFile(folder + "/dsp001.json", phraseFile);
        AcWrapperInfo info = Info(request);
        info.mResPath = folder;
        ASSERT_TRUE(mBuilder.Prune(info)) << phraseFile.substr(0, 40);
        EXPECT_EQ(Read(request).thresholds[10], unconfident);
    }
}

TEST_F(WakeupBuilderTest, PackagedEncryptedResourcesGiveTheSameFile) {
    AcWrapperInfo plain = Info({});
    ASSERT_TRUE(mBuilder.Prune(plain));
    const std::string expected = TestKit::ReadFile(mOut / "wakeup_dsp_config");

    TestKit::TempDir resources;
    const std::string folder = CopyChineseResources(resources);
    const Speech::Utils::Crypt crypt;
    const auto encrypt = [&](const std::string& from, const std::string& to) {
        // The plain file is removed after encryption, so the packaged run cannot succeed by
        // reading it.
        Speech::Utils::Crypt().Encrypt(folder + "/" + from, folder + "/" + to);
        fs::remove(folder + "/" + from);
    };
    encrypt("tree", "kws2_domainDict_10.dat");
    encrypt("g2p.txt", "kws1_domainDict_07.dat");
    encrypt("bg_words_list", "kws1_domainDict_03.dat");
    // These three are renamed without encryption: they keep their plain content under packaged
    // names.
    fs::rename(folder + "/phones.txt", folder + "/kws2_domainDict_08.dat");
    fs::rename(folder + "/pinyin2cmu", folder + "/kws2_domainDict_09.dat");
    fs::rename(folder + "/wakeup_config", folder + "/kws1_domainDict_02.dat");

    // A folder of its own keeps this run from finding files that the plain run left behind.
    TestKit::TempDir out;
    ASSERT_TRUE(mBuilder.Create(true, false));
    AcWrapperInfo packaged = Info({});
    packaged.mResPath = folder;
    packaged.mOutPath = out.Path();
    packaged.mAcousticFeature[FEATURE_PLAIN_RESOURCES] = false;
    ASSERT_TRUE(mBuilder.Prune(packaged));
    // The whole files are compared byte for byte, so where the resources came from must leave no
    // trace in the result.
    EXPECT_EQ(TestKit::ReadFile(out / "wakeup_dsp_config"), expected);
    // Decrypted text lies in this folder, so no one but its owner may enter or list it.
    EXPECT_EQ(fs::status(out / "decryptfile").permissions() & fs::perms::all, fs::perms::owner_all);
    // Goes back to plain names, since the switch holds for the whole process and would reach later
    // tests.
    mBuilder.Create(false, false);
}

}  // namespace
}  // namespace AudioEngine::Asr
