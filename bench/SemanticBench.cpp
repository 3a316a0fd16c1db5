// The command transducer through minutes of unbroken speech on one channel, over the stand-in networks of
// the tests. One iteration is three minutes of frames; the counters show that what the search keeps does
// not grow with the length of the speech beyond its labels.
#include <fstream>

#include <benchmark/benchmark.h>

#include "kit/SemanticFolder.h"
#include "semantic/Asr.h"

namespace {

using AudioEngine::Speech::Asr::Asr;
using TestKit::SemanticFolder;

constexpr uint32_t kFrames = 3 * 60 * 100;

// Resident memory in KiB.
double ResidentKib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4.0;
}

void BM_SemanticUnbrokenSpeech(benchmark::State& state) {
    SemanticFolder folder(1);
    Asr asr;
    if (!asr.Init(folder.Path(), 1)) {
        state.SkipWithError("init failed");
        return;
    }
    const std::vector<std::vector<float>> speech(1, std::vector<float>(SemanticFolder::kBins, 1.0F));
    double growth = 0;
    for (auto _ : state) {
        const double before = ResidentKib();
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            const bool decided = frame % SemanticFolder::kVadFrames == 0;
            benchmark::DoNotOptimize(asr.Infer(speech, {decided, {0xFFFFFFFFU}}));
        }
        growth = ResidentKib() - before;
    }
    state.counters["rss_growth_kib"] = growth;
    state.counters["cached_sequences"] = static_cast<double>(asr.CachedSequences());
}
BENCHMARK(BM_SemanticUnbrokenSpeech)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
