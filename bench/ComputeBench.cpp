// The end-to-end keyword network's front end and its GRU on the CPU. One iteration is one second of audio.
#include <benchmark/benchmark.h>

#include "compute/GruCpuComputer.h"
#include "frontend/MfccProcessor.h"
#include "kit/Files.h"
#include "kit/GruModel.h"

namespace {

using namespace AudioEngine::Speech;

constexpr size_t kSampleRate = 16000;
constexpr size_t kShift = 160;   // 10 ms
constexpr size_t kWindow = 640;  // as the keyword decoder frames its audio

void KeywordMfcc(benchmark::State& state) {
    const std::vector<int16_t> clip = TestKit::ReadWav(TestKit::DataPath("features/long.wav"));
    Asr::MfccProcessor processor;
    processor.Init({{40, 512, 16000, 40, 7800}, {"hanning", kWindow, 1024}, {40, 40}});
    std::vector<short> samples(kWindow);
    std::vector<float> feature;
    for ([[maybe_unused]] auto second : state) {
        for (size_t at = 0; at + kWindow <= kSampleRate; at += kShift) {
            std::copy_n(&clip[at], kWindow, samples.begin());
            processor.Compute(samples, kWindow, feature);
        }
    }
}

// Streaming steps of 5 frames, 20 a second, for the hidden size given.
void GruSteps(benchmark::State& state) {
    const TestKit::TempDir dir;
    const auto hidden = static_cast<uint32_t>(state.range(0));
    Utils::ComputerConfig config;
    config.modelPath = dir.Write("gru.bin", TestKit::GruModel(hidden, 0.3F).ToBytes());
    config.decodeMode = Utils::NNET_DECODE_STREAM;
    Utils::GruCpuComputer computer;
    computer.Init(config);
    std::vector<float> frames(5 * Utils::kGruInputDim, 0.5F);
    std::vector<float> stateIn(hidden);
    for ([[maybe_unused]] auto second : state) {
        for (int step = 0; step < 20; ++step) {
            Utils::NnetTensorList inputs{Utils::BorrowTensor(frames), Utils::BorrowTensor(stateIn)};
            Utils::NnetTensorList outputs;
            computer.Compute(inputs, outputs, 0, 0);
            benchmark::DoNotOptimize(outputs);
        }
    }
}

}  // namespace

BENCHMARK(KeywordMfcc)->Unit(benchmark::kMillisecond);
BENCHMARK(GruSteps)->Arg(64)->Arg(128)->Arg(300)->Unit(benchmark::kMillisecond);
