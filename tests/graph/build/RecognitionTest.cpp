// Graphs built on the device recognise the sample clips, with the sample's model and Kaldi's search.
#include <gmock/gmock.h>

#include "GraphCompare.h"
#include "GraphRequests.h"
#include "graph/build/Lexicon.h"
#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kaldi_ext/fstext/FstIo.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kaldi_ext/io/Vector.h"
#include "kaldi_ext/search/SingleUtteranceNnet2DecoderExt.h"
#include "kit/Audio.h"
#include "kit/Files.h"

namespace AudioEngine::Speech::Asr {
namespace {

// 3200 samples are 0.2 seconds at the 16000 Hz below.
constexpr size_t kChunkSamples = 3200;
constexpr float kSampleRate = 16000;

// Decodes clips on graphs that each test builds in its own folder. The model does not depend on
// the graph, so it is loaded once for the suite.
class RecognitionTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        bool binary = false;
        // Opening the file also finds out whether it is binary, and both reads need that flag.
        // They share one stream, so the transitions must be read before the acoustic model that
        // follows them.
        kaldi::Input input(TestKit::SamplePath("models/nnet2.mdl"), &binary);
        sModel = new Model;
        sModel->transitions.Read(input.Stream(), binary);
        sModel->am.Read(input.Stream(), binary, false);
    }
    static void TearDownTestSuite() { delete sModel; }

    // The words of the best path through the graph for the clip, as the graph's word table names them.
    static std::vector<std::string> Recognise(const std::string& graphPath, const std::string& wordsPath,
                                              const std::string& clip) {
        const auto graph = fst::ReadFstKaldi(graphPath);
        kaldi::OnlineNnet2FeaturePipelineInfo info({"mfcc", true});
        info.mfcc_opts = {{0}, {40, 40, -200}, 40, false};
        info.pitch_process_opts = {0, 10, 10};
        // The decoder pulls its frames through a pointer to this pipeline, so the pipeline is
        // declared first and outlives it.
        kaldi::OnlineNnet2FeaturePipeline features(info);
        kaldi::OnlineNnet2DecodingConfig config;
        config.decoder_opts.beam = 10;
        config.decoder_opts.max_active = 7000;
        kaldi::SingleUtteranceNnet2DecoderExt decoder(config, config, sModel->transitions, sModel->am, *graph,
                                                      nullptr, &features);
        const TestKit::Audio samples = TestKit::Clip(clip);
        // Audio is fed and decoded in turns, as in live use. The last chunk may be short: 7000
        // samples go in as 3200, 3200 and 600.
        for (size_t begin = 0; begin < samples.size(); begin += kChunkSamples) {
            const size_t end = std::min(samples.size(), begin + kChunkSamples);
            features.AcceptWaveform(kSampleRate,
                                    kaldi::Vector<float>(std::vector<float>(&samples[begin], &samples[end])));
            decoder.AdvanceDecoding();
        }
        // Frames near the end are held back while more audio could still arrive. Ending the input
        // releases them, and the further AdvanceDecoding call is needed to decode them before the
        // best path is taken.
        features.InputFinished();
        decoder.AdvanceDecoding();
        kaldi::Lattice best;
        decoder.GetBestPath(false, &best, nullptr);

        std::map<int, std::string> names;
        for (const auto& [word, id] : GraphCompare::ReadWords(wordsPath)) {
            names[id] = word;
        }
        std::vector<std::string> words;
        // Many arcs on the path put out no word and carry label 0; skipping them leaves the words
        // in the order spoken.
        for (const kaldi::LatticeArc& arc : best.Arcs()) {
            if (arc.olabel != 0) {
                words.push_back(names[arc.olabel]);
            }
        }
        return words;
    }

    struct Model {
        kaldi::TransitionModel transitions;
        kaldi::nnet2::AmNnet am;
    };
    static Model* sModel;

    TestKit::TempDir mOut;
    Lexicon mLexicon{LEXICON_TYPE_FST_MAKE};
};

// Null until SetUpTestSuite has run; Recognise dereferences it without a check.
RecognitionTest::Model* RecognitionTest::sModel = nullptr;

// Typed Chinese phrases come back as toned syllables and the English one as its words, both joined
// by ^. The check is Contains, not equality, because the best path may pass through filler words
// as well.
TEST_F(RecognitionTest, TypedPhrasesWakeOnTheirClips) {
    LexiconInfo info = GraphRequests::Keyword(TestKit::BuildPath("resources"), mOut.Path(),
                                              {"柯瓦柯瓦", "打开客厅灯", "声音小一点", "hello robot"});
    ASSERT_EQ(mLexicon.Update(info), 0);
    const std::string graph = mOut / "wakeup.fst";
    const std::string words = mOut / "wakeup.txt";
    const std::pair<const char*, const char*> clips[] = {
        {"wake-1", "(ke1)^(wa1)^(ke1)^(wa1)"},
        {"wake-2", "(ke1)^(wa1)^(ke1)^(wa1)"},
        {"lamp", "(da3)^(kai1)^(ke4)^(ting1)^(deng1)"},
        {"volume-down", "(sheng1)^(yin1)^(xiao3)^(yi1)^(dian3)"},
        {"hello-robot", "hello^robot"}};
    for (const auto& [clip, phrase] : clips) {
        EXPECT_THAT(Recognise(graph, words, clip), testing::Contains(phrase)) << clip;
    }
    // Speech without any of the phrases must yield none of them; otherwise a graph that hears a
    // phrase everywhere would pass the loop above.
    const auto chatter = Recognise(graph, words, "chatter");
    for (const auto& [clip, phrase] : clips) {
        EXPECT_THAT(chatter, testing::Not(testing::Contains(phrase)));
    }
}

TEST_F(RecognitionTest, TheCallGrammarsHearTheirCommands) {
    // Both grammars go into one output folder, each in a subfolder of its own. Scenario 1 is
    // decoded after scenario 6 has been built, so the second build must leave the first set
    // intact.
    for (const int scenario : {1, 6}) {
        LexiconInfo info = GraphRequests::Grammar(TestKit::BuildPath("resources"), mOut.Path(), scenario, "");
        ASSERT_EQ(mLexicon.Update(info), 0);
    }
    const std::string call = mOut / "incomingcall/";
    EXPECT_THAT(Recognise(call + "HCLG.fst", call + "words.txt", "answer-call"),
                testing::ElementsAre("接听电话"));
    EXPECT_THAT(Recognise(call + "HCLG.fst", call + "words.txt", "hang-up"),
                testing::ElementsAre("挂断电话"));
    // The same clips give two words here, where scenario 1 has the whole phrase as one word.
    // ElementsAre demands exactly this sequence, so an extra or repeated word fails.
    const std::string handling = mOut / "pellix/";
    EXPECT_THAT(Recognise(handling + "HCLG.fst", handling + "words.txt", "answer-call"),
                testing::ElementsAre("接听", "电话"));
    EXPECT_THAT(Recognise(handling + "HCLG.fst", handling + "words.txt", "hang-up"),
                testing::ElementsAre("挂断", "电话"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
