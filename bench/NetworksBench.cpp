// The acoustic models of the sample voice on streamed features. One iteration scores one second of audio,
// 100 frames, against one transition id of every pdf, as a search that keeps all pdfs alive would.
#include <map>

#include <benchmark/benchmark.h>

#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kaldi_ext/feat/OnlineProcessPitch.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kaldi_ext/nnet2/DecodableNnet2Online.h"
#include "kaldi_ext/nnet3/DecodableAmNnetLoopedOnline.h"
#include "kit/Files.h"
#include "kit/SampleSearch.h"

namespace {

// Times acoustic scoring apart from feature extraction, and pitch extraction on its own. For the
// two networks, a clip's features are computed once up front and then released a few frames at a
// time. The decodable pulls the released frames through the feature interface, and the scoring
// loop asks it for every pdf's likelihood on each frame that it reports ready. Pitch skips all
// this and feeds audio straight to the pitch extractor.
constexpr int kFramesPerSecond = 100;
// Must divide kFramesPerSecond, or an iteration would release more than its second: 100 / 4 gives
// 25 buffers.
constexpr int kFramesPerBuffer = 4;

// The keyword features of a clip, handed out over and over as an endless stream.
class RepeatedFeatures : public kaldi::OnlineFeatureInterface {
public:
    RepeatedFeatures() {
        const std::vector<int16_t> clip = TestKit::ReadWav(TestKit::DataPath("features/long.wav"));
        kaldi::OnlineNnet2FeaturePipelineInfo info({"mfcc", true});
        info.mfcc_opts = {{0}, {40, 40, -200}, 40, false};
        info.pitch_process_opts = {0, 10, 10};
        kaldi::OnlineNnet2FeaturePipeline pipeline(info);
        pipeline.AcceptWaveform(kaldi::kSampleRate,
                                kaldi::Vector<float>(std::vector<float>(clip.begin(), clip.end())));
        // Has to come before the frames are counted, so that those held back while waiting for
        // more audio are included in the matrix.
        pipeline.InputFinished();
        mFrames.Resize(pipeline.NumFramesReady(), pipeline.Dim());
        for (int frame = 0; frame < mFrames.NumRows(); ++frame) {
            // A view of the matrix row, so GetFrame writes straight into mFrames.
            kaldi::SubVector<float> row(mFrames.RowData(frame), mFrames.NumCols());
            pipeline.GetFrame(frame, &row);
        }
    }

    // Nothing is ready until the first call. The count only grows and may pass the number of
    // stored rows.
    void Release(int frames) { mReady += frames; }

    kaldi::int32 Dim() const override { return mFrames.NumCols(); }
    kaldi::int32 NumFramesReady() const override { return mReady; }
    // The stream has no end, so a network that needs later frames as context has to wait for the
    // next release.
    bool IsLastFrame(kaldi::int32) const override { return false; }
    void GetFrame(kaldi::int32 frame, kaldi::VectorBase<float>* feature) override {
        // Wraps round the stored rows: with 250 of them, frame 260 reads row 10. The clip must
        // yield at least one frame.
        feature->CopyFromVec(kaldi::SubVector<float>(mFrames.RowData(frame % mFrames.NumRows()), Dim()));
    }

private:
    kaldi::Matrix<float> mFrames;
    kaldi::int32 mReady = 0;
};

// With the first transition id of each pdf.
template <typename AcousticModel>
struct SampleModel : TestKit::SampleModel<AcousticModel> {
    explicit SampleModel(const std::string& name) : TestKit::SampleModel<AcousticModel>(name) {
        // Counts down so that the lowest id is written last and stays: if ids 3 and 8 share a pdf,
        // 8 is stored first and 3 replaces it. Transition ids start at 1.
        for (kaldi::int32 id = this->transitions.NumTransitionIds(); id >= 1; --id) {
            idOfPdf[this->transitions.TransitionIdToPdf(id)] = id;
        }
    }

    std::map<kaldi::int32, kaldi::int32> idOfPdf;
};

// Scores the frames of each new second, as the decode thread does after each sample buffer of 40 ms.
template <typename Model>
void ScoreSeconds(benchmark::State& state, const Model& model, RepeatedFeatures& features,
                  kaldi::DecodableInterface& decodable) {
    std::vector<kaldi::int32> ids;
    for (const auto& [pdf, id] : model.idOfPdf) {
        ids.push_back(id);
    }
    std::vector<float> scores(ids.size());
    // Kept outside the timed loop so that each frame is scored once, in order, over the whole run.
    kaldi::int32 frame = 0;
    for ([[maybe_unused]] auto second : state) {
        for (int fed = 0; fed < kFramesPerSecond; fed += kFramesPerBuffer) {
            features.Release(kFramesPerBuffer);
            // Asks the decodable, not the features, since it may report fewer frames than were
            // released. Those left over are scored after a later buffer.
            for (; frame < decodable.NumFramesReady(); ++frame) {
                decodable.LogLikelihoods(frame, ids.data(), ids.size(), scores.data());
            }
        }
        benchmark::DoNotOptimize(scores.data());
    }
}

void Nnet2(benchmark::State& state, bool skipFrames) {
    // Static, so the model is loaded once and shared by both variants and by repeated calls of
    // this function.
    static const SampleModel<kaldi::nnet2::AmNnet> model("nnet2.mdl");
    RepeatedFeatures features;
    kaldi::nnet2::DecodableNnet2OnlineOptions options;
    // The flag is shared by the whole process, so it is set before the decodable is built and
    // cleared again after scoring.
    kaldi::nnet2::SkipFrameFlag = skipFrames;
    kaldi::nnet2::DecodableNnet2Online decodable(model.am, model.transitions, options, &features);
    ScoreSeconds(state, model, features, decodable);
    kaldi::nnet2::SkipFrameFlag = false;
}

void Nnet3(benchmark::State& state) {
    static const SampleModel<kaldi::nnet3::AmNnetSimple> model("nnet3.mdl");
    RepeatedFeatures features;
    // Prepared outside the timed loop and declared before the decodable, so that it outlives it.
    const kaldi::nnet3::DecodableNnetSimpleLoopedInfo info({}, model.am);
    kaldi::nnet3::DecodableAmNnetLoopedOnline decodable(model.transitions, info, &features);
    ScoreSeconds(state, model, features, decodable);
}

void Pitch(benchmark::State& state) {
    const std::vector<int16_t> clip = TestKit::ReadWav(TestKit::DataPath("features/long.wav"));
    const std::vector<float> audio(clip.begin(), clip.end());
    constexpr int kChunk = kaldi::kSampleRate / 5;
    kaldi::OnlineProcessPitch pitch({0, 10, 10});
    float values[kaldi::OnlineProcessPitch::kDim];
    size_t chunk = 0;
    int frame = 0;
    for ([[maybe_unused]] auto second : state) {
        for (int fed = 0; fed < kaldi::kSampleRate; fed += kChunk) {
            pitch.AcceptWaveform(
                kaldi::SubVector<float>(&audio[chunk++ % (audio.size() / kChunk) * kChunk], kChunk));
            for (const int ready = pitch.NumFramesReady(); frame < ready; ++frame) {
                pitch.GetFrame(frame, values);
            }
            // Runs only after the loop above has read every ready frame, so no unread frame is
            // given up.
            pitch.DiscardFramesBefore(frame);
        }
    }
}

BENCHMARK(Pitch)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Nnet2, FullRate, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Nnet2, SkippingFrames, true)->Unit(benchmark::kMillisecond);
BENCHMARK(Nnet3)->Unit(benchmark::kMillisecond);

}  // namespace
