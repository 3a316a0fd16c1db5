// Features, network and search together on the sample voice, as a keyword decoder runs them: one iteration is
// one second of audio, fed in chunks of 200 ms, so the time shown is the cost of a second of listening.
#include <benchmark/benchmark.h>
#include <fst/vector-fst.h>

#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kaldi_ext/fstext/FstIo.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kaldi_ext/search/SingleUtteranceNnet2DecoderExt.h"
#include "kaldi_ext/search/SingleUtteranceNnet3DecoderExt.h"
#include "kit/Audio.h"
#include "kit/Files.h"
#include "kit/SampleSearch.h"

namespace {

using namespace kaldi;
using TestKit::SampleFeatures;
using TestKit::SampleModel;
using TestKit::SampleSearch;

constexpr size_t kChunk = kSampleRate / 5;
constexpr int32_t kKeptFrames = 200;
constexpr int32_t kFramesBeforeRestart = 1000;

// Every clip of the sample voice, over and over.
std::vector<float> SampleSpeech() {
    const TestKit::Audio clips = TestKit::Join({TestKit::Clip("wake-1"), TestKit::Clip("lamp"),
                                                TestKit::Clip("chatter"), TestKit::Clip("answer-call"),
                                                TestKit::Clip("wake-3-noisy"), TestKit::Clip("near-miss")});
    return {clips.begin(), clips.begin() + clips.size() / kChunk * kChunk};
}

// Listens without end, keeping the search's memory bounded as the keyword decoders do.
void Listen(benchmark::State& state, OnlineNnet2FeaturePipeline& features,
            SingleUtteranceNnetDecoder& decoder, bool keepsFrames) {
    const std::vector<float> speech = SampleSpeech();
    size_t next = 0;
    for ([[maybe_unused]] auto second : state) {
        for (size_t fed = 0; fed < kSampleRate; fed += kChunk, next = (next + kChunk) % speech.size()) {
            features.AcceptWaveform(kSampleRate, SubVector<float>(&speech[next], kChunk));
            decoder.AdvanceDecoding();
        }
        int32_t frames = 0;
        int32_t frames2 = 0;
        decoder.NumFramesDecoded(frames, frames2);
        if (keepsFrames) {
            decoder.ResetDecoding(kKeptFrames);
        } else if (frames > kFramesBeforeRestart) {
            decoder.ResetDecoding();
        }
        Lattice best;
        decoder.GetBestPath(false, &best, nullptr);
        benchmark::DoNotOptimize(best.NumStates());
    }
}

void Nnet2Recognition(benchmark::State& state, bool bestPathOnly) {
    const SampleModel<nnet2::AmNnet> model("nnet2.mdl");
    const std::unique_ptr<fst::StdVectorFst> graph =
        fst::ReadFstKaldi(TestKit::SamplePath("graph/wakeup.fst"));
    OnlineNnet2DecodingConfig config;
    config.decoder_opts = SampleSearch(bestPathOnly);
    OnlineNnet2FeaturePipeline features(SampleFeatures());
    SingleUtteranceNnet2DecoderExt decoder(config, config, model.transitions, model.am, *graph, nullptr,
                                           &features);
    Listen(state, features, decoder, true);
}

void Nnet3Recognition(benchmark::State& state) {
    const SampleModel<nnet3::AmNnetSimple> model("nnet3.mdl");
    const std::unique_ptr<fst::StdVectorFst> graph =
        fst::ReadFstKaldi(TestKit::SamplePath("graph/wakeup.fst"));
    const nnet3::DecodableNnetSimpleLoopedInfo info({}, model.am);
    const LatticeFasterDecoderConfig config = SampleSearch();
    OnlineNnet2FeaturePipeline features(SampleFeatures());
    SingleUtteranceNnet3DecoderExt decoder(config, model.transitions, info, *graph, &features);
    Listen(state, features, decoder, false);
}

// One chunk late in a recognition that is never reset, with the best path read after it as the keyword
// decoders read it. The argument is the seconds of speech before; the time should not grow with it.
void LateChunk(benchmark::State& state) {
    const SampleModel<nnet2::AmNnet> model("nnet2.mdl");
    const std::unique_ptr<fst::StdVectorFst> graph =
        fst::ReadFstKaldi(TestKit::SamplePath("graph/wakeup.fst"));
    OnlineNnet2DecodingConfig config;
    config.decoder_opts = SampleSearch(true);
    OnlineNnet2FeaturePipeline features(SampleFeatures());
    SingleUtteranceNnet2DecoderExt decoder(config, config, model.transitions, model.am, *graph, nullptr,
                                           &features);
    const std::vector<float> speech = SampleSpeech();
    size_t next = 0;
    Lattice best;
    PathFollower follower;
    const auto decodeChunk = [&] {
        features.AcceptWaveform(kSampleRate, SubVector<float>(&speech[next], kChunk));
        next = (next + kChunk) % speech.size();
        decoder.AdvanceDecoding();
        decoder.GetBestPath(false, &best, nullptr, &follower);
    };
    for (int64_t chunk = 0; chunk < state.range(0) * kSampleRate / static_cast<int64_t>(kChunk); ++chunk) {
        decodeChunk();
    }
    for ([[maybe_unused]] auto chunk : state) {
        decodeChunk();
    }
    benchmark::DoNotOptimize(best.NumStates());
}

BENCHMARK(LateChunk)->Arg(10)->Arg(100)->Arg(300)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Nnet2Recognition, WithLattice, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Nnet2Recognition, BestPathOnly, true)->Unit(benchmark::kMillisecond);
BENCHMARK(Nnet3Recognition)->Unit(benchmark::kMillisecond);

}  // namespace
