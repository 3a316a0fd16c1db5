// One iteration is one second of speech, so the time shown is the cost of a second of audio.
#include <benchmark/benchmark.h>

#include "frontend/StreamConformerVoiceFeature.h"
#include "frontend/VoiceFeature.h"
#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kit/Files.h"

namespace {

using namespace AudioEngine::Speech::Asr;
using Frames = std::vector<std::vector<float>>;

// Times feature extraction by two routes. The Kaldi pipeline takes float samples in chunks of a
// fifth of a second, five to an iteration, and its frames are pulled out as they become ready. The
// log-mel and conformer front ends take raw bytes through one shared loop that calls them once per
// block. Clips are read and extractors set up outside the timed loops, and each extractor keeps
// its state between iterations.
constexpr int kChunk = kaldi::kSampleRate / 5;

void Features(benchmark::State& state, const char* type, bool addPitch) {
    const std::vector<int16_t> clip = TestKit::ReadWav(TestKit::DataPath("features/long.wav"));
    const std::vector<float> audio(clip.begin(), clip.end());
    kaldi::OnlineNnet2FeaturePipelineInfo info({type, addPitch});
    info.mfcc_opts = {{0}, {40, 40, -200}, 40, false};
    info.pitch_process_opts = {0, 10, 10};
    kaldi::OnlineNnet2FeaturePipeline pipeline(info);
    kaldi::Vector<float> feature(pipeline.Dim());

    size_t chunk = 0;
    // Runs on across iterations, because the pipeline sees one endless stream and is never reset.
    int frame = 0;
    for ([[maybe_unused]] auto second : state) {
        for (int fed = 0; fed < kaldi::kSampleRate; fed += kChunk) {
            // Evaluates as (chunk % whole chunks) * kChunk: with 12.5 chunks of audio, chunk 12
            // starts again at sample 0 and the last half chunk is never fed. The clip must hold at
            // least one chunk.
            const float* samples = &audio[chunk++ % (audio.size() / kChunk) * kChunk];
            pipeline.AcceptWaveform(kaldi::kSampleRate, kaldi::SubVector<float>(samples, kChunk));
            for (const int ready = pipeline.NumFramesReady(); frame < ready; ++frame) {
                pipeline.GetFrame(frame, &feature);
            }
            pipeline.DiscardFramesBefore(frame);
        }
    }
}

// Hands `compute` one channel's blocks of 10 ms.
template <typename Compute>
void FeedBlocks(benchmark::State& state, Compute compute) {
    const std::vector<int16_t> clip = TestKit::ReadWav(TestKit::DataPath("features/long.wav"));
    std::vector<std::vector<unsigned char>> pcm(1);
    for ([[maybe_unused]] auto second : state) {
        // Replays the clip's first second in each iteration, so the clip must be at least that
        // long.
        for (size_t fed = 0; fed < kaldi::kSampleRate; fed += ChannelHistories::kBlockSamples) {
            const auto* block = reinterpret_cast<const unsigned char*>(&clip[fed]);
            pcm[0].assign(block, block + ChannelHistories::kBlockBytes);
            Frames frames;
            compute(pcm, frames);
        }
    }
}

void LogMelFrontEnd(benchmark::State& state) {
    VoiceFeature feature;
    feature.Init(1);
    FeedBlocks(state, [&](const auto& pcm, Frames& frames) { feature.Compute(pcm, frames); });
}

void ConformerFrontEnd(benchmark::State& state) {
    StreamConformerVoiceFeature feature;
    feature.Init(1);
    FeedBlocks(state, [&](const auto& pcm, Frames& frames) {
        Frames energies;
        feature.Compute(pcm, frames, energies);
    });
}

BENCHMARK(LogMelFrontEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(ConformerFrontEnd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Features, Mfcc, "mfcc", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Features, MfccAndPitch, "mfcc", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Features, DitheredPlp, "plp", false)->Unit(benchmark::kMillisecond);

}  // namespace
