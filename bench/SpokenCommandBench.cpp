// Spoken commands through an engine of the built layers: three minutes of unbroken speech on both channels
// of the multi-channel scenario, over the stand-in networks of the tests. Once the engine is warm, its memory
// grows only with the label sequences of the one unbroken utterance: one label each 160 ms in each of the
// few sequences that a channel's search keeps, some tens of KiB a minute.
#include <fstream>

#include <benchmark/benchmark.h>

#include "kit/CommandEngine.h"

namespace {

using TestKit::CommandEngine;

constexpr size_t kWarmSeconds = 20;
constexpr size_t kSpeechSeconds = 3 * 60;

// Resident memory in KiB.
double ResidentKib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4.0;
}

void BM_CommandEngineUnbrokenSpeech(benchmark::State& state) {
    for (auto _ : state) {
        CommandEngine commands;
        commands.folder.ForceSpeech(1);
        if (commands.Init() != 0 || commands.Start() != 0) {
            state.SkipWithError("the engine did not start");
            return;
        }
        const TestKit::Audio second = TestKit::Noise(1000);
        double warm = 0;
        for (size_t elapsed = 1; elapsed <= kSpeechSeconds; ++elapsed) {
            if (!commands.Write({second, second})) {
                state.SkipWithError("the decoder fell behind");
                return;
            }
            if (elapsed == kWarmSeconds) {
                warm = ResidentKib();
            }
        }
        state.counters["rss_growth_kib"] = ResidentKib() - warm;
        state.counters["commands"] =
            static_cast<double>(CommandEngine::Commands(commands.engine.Events().All()).size());
        commands.engine->StopRecognize();
    }
}
BENCHMARK(BM_CommandEngineUnbrokenSpeech)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
