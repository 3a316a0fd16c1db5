#include <cmath>
#include <memory>
#include <random>
#include <sstream>

#include <gmock/gmock.h>

#include <murmel/EngineTypes.h>

#include "DecoderKit.h"
#include "config/LocalAsrEngineParams.h"
#include "decoder/SilenceDetector.h"
#include "decoder/tdnn/TdnnNnet2Decoder.h"
#include "decoder/tdnn/TdnnNpuComputation.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/StreamIo.h"
#include "kit/Audio.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/Nnet2NpuModel.h"
#include "kit/StandInModel.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::Tensors;
using Utils::NPU_IMPLEMENTOR_NEVO;
using Utils::NPU_IMPLEMENTOR_THIRD;
using Utils::NpuImplementorType;

constexpr int kChunkFrames = 20;
constexpr int kContext = 5;  // on either side
// A full chunk of 20 output frames takes 20 + 2 * 5 = 30 input rows, as its first frame looks 5
// rows back and its last one 5 rows ahead.
constexpr int kNeed = kChunkFrames + 2 * kContext;
constexpr int kDim = 3;

// A network that splices frames t - 5 and t + 5: the NPU model below computes it.
kaldi::nnet2::Nnet SpliceNetwork() {
    std::istringstream text(
        "<Nnet> <NumComponents> 1 <Components> <SpliceComponent> <InputDim> 3 <Context> "
        "[ -5 5 ] <ConstComponentDim> 0 </SpliceComponent> </Components> </Nnet> ");
    kaldi::nnet2::Nnet nnet;
    nnet.Read(text, false, false);
    return nnet;
}

// Row r of a block of features: r, 100 + r, 200 + r.
kaldi::Matrix<float> Block(int rows) {
    kaldi::Matrix<float> block(rows, kDim);
    for (int row = 0; row < rows; ++row) {
        for (int dim = 0; dim < kDim; ++dim) {
            // Each value tells its own place as long as there are fewer than 100 rows: 112 is row
            // 12 of dimension 1. A mix-up of rows, dimensions or halves therefore shows as a wrong
            // number.
            block(row, dim) = static_cast<float>(100 * dim + row);
        }
    }
    return block;
}

std::vector<float> Row(const kaldi::Matrix<float>& matrix, int row) {
    // The two pointers select the range constructor of the vector. Copying one row at a time
    // matters because Kaldi may pad the rows of a matrix in memory, so they need not follow each
    // other directly.
    return {matrix.RowData(row), matrix.RowData(row) + matrix.NumCols()};
}

class TdnnNpuComputationTest : public testing::TestWithParam<NpuImplementorType> {
protected:
    TdnnNpuComputationTest() {
        mParams.mComputeType = Utils::NNET_COMPUTE_NPU;
        mParams.mImplementorType = GetParam();
        mParams.mLibraryPath = TestKit::ThirdNpuLibraryPath();
        mParams.mComputeAsyn = true;
        mParams.mModelName = "tdnn.om";
        mParams.mModelId = "tdnn";
    }

    TestKit::TempDir mDir;
    NevoAiConfParams mParams;
    // Output frame t of the block, for t from 0 to 19, is block rows t and t + 10 side by side.
    TestKit::StandInModel mModel{mDir / "tdnn.om",
                                 {kDim * kNeed * sizeof(float)},
                                 {kChunkFrames * 2 * kDim * sizeof(float)},
                                 [](const Tensors& in, Tensors& out) {
                                     // The input arrives transposed: 30 values of dimension 0,
                                     // then 30 of dimension 1, then 30 of dimension 2. For t = 2
                                     // and j = 4 the dimension is 1 and the row 2 + 10 = 12, so
                                     // the value is read at 1 * 30 + 12 = 42.
                                     const float* transposed = in[0].Data<float>();
                                     float* spliced = out[0].Data<float>();
                                     for (int t = 0; t < kChunkFrames; ++t) {
                                         for (int j = 0; j < 2 * kDim; ++j) {
                                             const int row = t + (j < kDim ? 0 : 2 * kContext);
                                             *spliced++ = transposed[(j % kDim) * kNeed + row];
                                         }
                                     }
                                     return 0;
                                 }};
    kaldi::nnet2::Nnet mNetwork = SpliceNetwork();
    TdnnNpuComputation mComputation;
};

INSTANTIATE_TEST_SUITE_P(BackEnds, TdnnNpuComputationTest,
                         testing::Values(NPU_IMPLEMENTOR_NEVO, NPU_IMPLEMENTOR_THIRD));

TEST_P(TdnnNpuComputationTest, PadsAShortBlockInFrontAndKeepsTheLastRows) {
    ASSERT_TRUE(mComputation.NnetComputerInit(mParams, mDir.Path(), mNetwork, kDim, 200, 10));
    EXPECT_EQ(mComputation.ChunkFrames(), kChunkFrames);
    kaldi::nnet2::DecodableNnet2OnlineOptions options;
    mComputation.InstallInto(options);
    // The batch limit has to equal the chunk, since the model's tensors have a fixed size and one
    // run cannot yield more than 20 frames.
    EXPECT_EQ(options.max_nnet_batch_size, kChunkFrames);
    EXPECT_TRUE(options.use_nnet_compute_func);

    // 25 rows and 15 frames: the model sees rows 0 to 4, then all 25.
    struct Case {
        int rows;
        int outRows;
    };
    for (const Case c : {Case{25, 15}, Case{30, 20}, Case{3, 1}}) {
        kaldi::Matrix<float> input = Block(c.rows);
        kaldi::Matrix<float> output;
        ASSERT_TRUE(options.nnet_compute_func(input, output, c.outRows)) << c.rows;
        ASSERT_EQ(output.NumRows(), c.outRows);
        ASSERT_EQ(output.NumCols(), 2 * kDim);
        const int pad = kNeed - c.rows;
        // Maps a row of the model's input back to the block. With 25 rows the pad is 5, so input
        // row 15 is block row 10. With 3 rows the pad is 27 and longer than the block, so input
        // rows 2 to 26 all repeat its last row, 2.
        const auto blockRow = [&](int row) { return row < pad ? std::min(row, c.rows - 1) : row - pad; };
        for (int row = 0; row < c.outRows; ++row) {
            // The results wanted are the last ones of the chunk: 15 of 20 start at t = 5. For the
            // block of 3 rows only t = 19 is left, and both of its halves, input rows 19 and 29,
            // are block row 2.
            const int t = kChunkFrames - c.outRows + row;
            std::vector<float> expected = Row(input, blockRow(t));
            const std::vector<float> later = Row(input, blockRow(t + 2 * kContext));
            expected.insert(expected.end(), later.begin(), later.end());
            EXPECT_EQ(Row(output, row), expected) << c.rows << ", " << row;
        }
    }
}

TEST_P(TdnnNpuComputationTest, RefusesBlocksAndResultsThatDoNotFitTheModel) {
    ASSERT_TRUE(mComputation.NnetComputerInit(mParams, mDir.Path(), mNetwork, kDim, 200, 10));
    const TestKit::LogCapture log;
    kaldi::Matrix<float> output;
    // One row too many, then one column too many: each alone must be refused before the model gets
    // to run on it.
    for (kaldi::Matrix<float> input : {Block(kNeed + 1), kaldi::Matrix<float>(kNeed, kDim + 1)}) {
        EXPECT_FALSE(mComputation.NnetCompute(input, output, 1));
    }
    EXPECT_TRUE(log.Contains("invalid feature dim(r 31, c 3), nnet not support reshape"));
    EXPECT_TRUE(log.Contains("invalid feature dim(r 30, c 4), nnet not support reshape"));

    mComputation.DestroyNnetComputer();
    // The output is one float short: 20 * 6 * 4 - 4 = 476 bytes. The start still succeeds with
    // such a model, and the mismatch is reported only when a block is computed.
    TestKit::StandInModel shortModel(mDir / "short.om", {kDim * kNeed * sizeof(float)},
                                     {kChunkFrames * 2 * kDim * sizeof(float) - 4},
                                     [](const Tensors&, Tensors&) { return 0; });
    mParams.mModelName = "short.om";
    ASSERT_TRUE(mComputation.NnetComputerInit(mParams, mDir.Path(), mNetwork, kDim, 200, 10));
    kaldi::Matrix<float> input = Block(kNeed);
    EXPECT_FALSE(mComputation.NnetCompute(input, output, kChunkFrames));
    EXPECT_TRUE(log.Contains("nnet compute output size invalid, 476"));
}

TEST_P(TdnnNpuComputationTest, AFailedStartLeavesNoComputerTaken) {
    mParams.mLibraryPath = mDir / "missing.so";
    // Each back end gets a failure of its own: the third-party one keeps the NPU compute type and
    // has to fail on the missing library, while the other is given compute type 2.
    mParams.mComputeType = GetParam() == NPU_IMPLEMENTOR_THIRD ? Utils::NNET_COMPUTE_NPU : 2;
    for (int start = 0; start < 40; ++start) {
        ASSERT_FALSE(mComputation.NnetComputerInit(mParams, mDir.Path(), mNetwork, kDim, 200, 10));
    }
    // With the settings put right, the same object must start. Anything that the 40 failed starts
    // had kept from a limited supply would be lacking here.
    mParams.mComputeType = Utils::NNET_COMPUTE_NPU;
    mParams.mLibraryPath = TestKit::ThirdNpuLibraryPath();
    EXPECT_TRUE(mComputation.NnetComputerInit(mParams, mDir.Path(), mNetwork, kDim, 200, 10));
}

// Stored features, all ready.
class StoredFeatures : public kaldi::OnlineFeatureInterface {
public:
    StoredFeatures(int frames, int dim) : mValues(frames, dim) {
        // The generator keeps its default seed, so two objects of the same size hold the same
        // values. The CPU and NPU comparison relies on this for its two separate feature sources.
        std::mt19937 generator;
        std::normal_distribution<float> normal;
        for (int row = 0; row < frames; ++row) {
            for (int col = 0; col < dim; ++col) {
                mValues(row, col) = normal(generator);
            }
        }
    }

    kaldi::int32 Dim() const override { return mValues.NumCols(); }
    kaldi::int32 NumFramesReady() const override { return mValues.NumRows(); }
    bool IsLastFrame(kaldi::int32 frame) const override { return frame == mValues.NumRows() - 1; }
    void GetFrame(kaldi::int32 frame, kaldi::VectorBase<float>* feature) override {
        // The view does not own the row; its values are copied into the caller's vector, which
        // must already have Dim() elements.
        feature->CopyFromVec(kaldi::SubVector<float>(mValues.RowData(frame), mValues.NumCols()));
    }

private:
    kaldi::Matrix<float> mValues;
};

// The sample acoustic model, as the decoders read it.
struct SampleModel : TestKit::Nnet2NpuModel {
    SampleModel() : Nnet2NpuModel(TestKit::BuildPath("resources/mdl/nnet2.mdl"), false) {}
};

TEST_P(TdnnNpuComputationTest, ScoresTheSampleModelAsTheCpuDoes) {
    const SampleModel sample;
    const auto model = sample.NpuModel(mDir / "sample.om", kChunkFrames);
    const kaldi::nnet2::Nnet& nnet = sample.am.GetNnet();
    mParams.mModelName = "sample.om";
    ASSERT_TRUE(mComputation.NnetComputerInit(mParams, mDir.Path(), nnet, nnet.InputDim(), 200, 10));

    StoredFeatures cpuFeatures(57, nnet.InputDim());
    StoredFeatures npuFeatures(57, nnet.InputDim());
    kaldi::nnet2::DecodableNnet2OnlineOptions cpuOptions;
    kaldi::nnet2::DecodableNnet2OnlineOptions npuOptions;
    mComputation.InstallInto(npuOptions);
    kaldi::nnet2::DecodableNnet2Online cpu(sample.am, sample.transitions, cpuOptions, &cpuFeatures);
    kaldi::nnet2::DecodableNnet2Online npu(sample.am, sample.transitions, npuOptions, &npuFeatures);
    // Row 56 reports itself as the last frame, so the decodable holds no frames back to wait for
    // right context.
    ASSERT_EQ(npu.NumFramesReady(), 57);
    for (int frame = 0; frame < 57; ++frame) {
        // Transition ids start at 1 in Kaldi, where 0 stands for epsilon. Taking each seventh id
        // samples the outputs without comparing all of them.
        for (int id = 1; id < cpu.NumIndices(); id += 7) {
            EXPECT_NEAR(npu.LogLikelihood(frame, id), cpu.LogLikelihood(frame, id), 1e-3)
                << frame << ", " << id;
        }
    }
    // Frames are asked for in order, and the many ids of one frame must share the scores of one
    // run. A run for each call would push the count far above 3.
    EXPECT_EQ(model->Runs(), 3U) << "20 + 20 + 17 frames";
}

class RecordingTdnnDecoder : public TdnnNnet2Decoder {
public:
    // Replaces the inherited post processor, so that the test can look at the paths the decoder
    // hands over.
    void UseProcessor(std::shared_ptr<PostProcessor> processor) { mPostProcessor = std::move(processor); }
};

// The words of a recognition's last best path before the end, and its acoustic score.
std::pair<std::vector<int>, double> RecognizeWakePhrase(const std::shared_ptr<LocalAsrEngineParams>& params,
                                                        const std::string& resFolder) {
    const std::string resources = TestKit::BuildPath("resources");
    DecoderResourceConfigs configs;
    configs.mScenario = 401;
    configs.SetResourcePaths(resources + "/mdl/nnet2.mdl", resFolder, resources + "/fst/",
                             resources + "/data");
    auto events = std::make_shared<DecoderEvents>();
    auto processor = std::make_shared<ScriptedPostProcessor>();
    RecordingTdnnDecoder decoder;
    decoder.SetVoiceDetector(std::make_shared<SilenceDetector>());
    decoder.SetListener(events);
    decoder.InitBufferQueue(640);
    decoder.SetDecExtFunction({});
    decoder.UseProcessor(processor);
    // A failure gives no words and a score of 0, which the caller catches by requiring that the
    // CPU run found words.
    if (!decoder.LoadResource(configs, params) || !decoder.InitDecoder(params) || !decoder.StartDecoding()) {
        return {};
    }
    const TestKit::Audio audio = TestKit::Clip("wake-1");
    // Lengths are in bytes, two for each sample. The whole clip goes in as one write, followed by
    // an empty one whose second argument is 1.
    decoder.WriteAudio(reinterpret_cast<const unsigned char*>(audio.data()),
                       static_cast<int>(audio.size() * 2), 0, static_cast<int>(audio.size() * 2));
    const unsigned char any = 0;
    decoder.WriteAudio(&any, 1, 0, 0);
    events->Next(ASR_EVENT_RESULT);
    decoder.StopDecoding();
    decoder.ReleaseDecoder();
    // The search runs backwards to get the latest partial path. The infos are still there after
    // ReleaseDecoder because this function holds its own reference to the processor.
    for (auto info = processor->infos.rbegin(); info != processor->infos.rend(); ++info) {
        if (!info->useFinalThres && !info->isFinal) {
            std::vector<int> words;
            double score = 0;
            for (const PathArc& arc : info->bestPath) {
                if (arc.wordId != 0) {
                    words.push_back(arc.wordId);
                }
                // Arcs without a word still carry acoustic cost, so they count here. Arcs (word 0,
                // cost 2.5) and (word 17, cost 1.5) give the words {17} and the score -4.
                score -= arc.acousticCost;
            }
            return {words, score};
        }
    }
    return {};
}

// Scenario 401 with "UseCustNnet": the search on the NPU's scores finds the CPU's words with its score.
TEST_P(TdnnNpuComputationTest, TheDecoderFindsTheWakePhraseOfTheCpuOnTheNpu) {
    const SampleModel sample;
    const auto model = sample.NpuModel(mDir / "sample.om", kChunkFrames);
    auto params = std::make_shared<LocalAsrEngineParams>();
    params->skip_noise_ms_ = 0;
    params->voice_variance_thres_ = 0;
    const auto [cpuWords, cpuScore] = RecognizeWakePhrase(params, mDir.Path());
    // Two empty results would compare as equal below, so the CPU run must have found something.
    // The zero count after it proves that this run did not touch the NPU model.
    ASSERT_FALSE(cpuWords.empty());
    EXPECT_EQ(model->Runs(), 0U);

    mParams.mModelName = "sample.om";
    // The same parameter object serves both runs, so these settings are the only difference
    // between them.
    params->mUseCustNnet = true;
    params->mTdnnCustNnetParams = mParams;
    const auto [npuWords, npuScore] = RecognizeWakePhrase(params, mDir.Path());
    EXPECT_EQ(npuWords, cpuWords);
    // The score is a sum over the whole path, so small differences per frame add up; the tolerance
    // therefore grows with the score.
    EXPECT_NEAR(npuScore, cpuScore, 1e-3 * std::fabs(cpuScore));
    // Without this check, a decoder that went on scoring on the CPU would pass too.
    EXPECT_GT(model->Runs(), 0U);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
