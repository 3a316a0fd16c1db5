// What every start of a keyword recognition reads again: the sample voice's half-precision acoustic
// model and its wake-up graph set. One iteration is one whole load, as the engine does it.
#include <benchmark/benchmark.h>

#include "decoder/tdnn/TdnnNnet2DecoderResource.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kaldi_ext/nnet2/AmNnet.h"
#include "kit/Files.h"

namespace {

using namespace AudioEngine::Speech::Asr;

const std::string kModel = "resources/mdl/nnet2-half.mdl";

void KeywordResource(benchmark::State& state) {
    DecoderResourceConfigs configs;
    configs.mScenario = 401;
    configs.mHalfFlag = true;
    const std::string resources = TestKit::BuildPath("resources");
    configs.SetResourcePaths(TestKit::BuildPath(kModel), resources, resources + "/fst/", resources);
    for ([[maybe_unused]] auto run : state) {
        TdnnNnet2DecoderResource resource(configs);
        if (!resource.LoadResource(nullptr)) {
            state.SkipWithError("load failed");
            return;
        }
    }
}

// The two halves of the model file on their own, read as a start reads them.
void TransitionModel(benchmark::State& state) {
    for ([[maybe_unused]] auto run : state) {
        bool binary = false;
        kaldi::Input input(TestKit::BuildPath(kModel), &binary);
        kaldi::TransitionModel transitions;
        transitions.Read(input.Stream(), binary);
        benchmark::DoNotOptimize(transitions.NumTransitionIds());
    }
}

void Network(benchmark::State& state) {
    bool binary = false;
    kaldi::Input input(TestKit::BuildPath(kModel), &binary);
    kaldi::TransitionModel transitions;
    transitions.Read(input.Stream(), binary);
    const auto networkAt = input.Stream().tellg();
    for ([[maybe_unused]] auto run : state) {
        input.Stream().seekg(networkAt);
        kaldi::nnet2::AmNnet network;
        network.Read(input.Stream(), binary, true, kaldi::nnet2::Nnet::Use::kComputeOnly);
        benchmark::DoNotOptimize(network.NumPdfs());
    }
}

BENCHMARK(KeywordResource)->Unit(benchmark::kMillisecond);
BENCHMARK(TransitionModel)->Unit(benchmark::kMillisecond);
BENCHMARK(Network)->Unit(benchmark::kMillisecond);

}  // namespace
