// The end-to-end keyword decoder's double-stream mode, in the batch form that the multi-channel composite
// uses, on a stand-in network that never wakes: once both streams run, one iteration is one 200 ms chunk
// of every channel, written as the composite writes it and waited for until both streams have run on it.
// The front end and the results are what is timed; the stand-in network costs next to nothing. Real time
// includes the hand-over to the decode thread and the network's; "cpu_us" is the CPU time that the whole
// process spent on the chunk.
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "config/DecExtFunction.h"
#include "config/LocalAsrEngineParams.h"
#include "decoder/SilenceDetector.h"
#include "kit/Files.h"
#include "kit/StandInModel.h"
#include "kws/E2EDecoder.h"

namespace {

using AudioEngine::Speech::Asr::AsrDecoderListener;
using AudioEngine::Speech::Asr::DecExtFunction;
using AudioEngine::Speech::Asr::DecoderResourceConfigs;
using AudioEngine::Speech::Asr::E2EDecoder;
using AudioEngine::Speech::Asr::LocalAsrEngineParams;
using AudioEngine::Speech::Asr::SilenceDetector;

constexpr size_t kHopSamples = 320;
constexpr size_t kChunkHops = 10;           // of the default 200 ms chunk
constexpr size_t kSecondStreamChunks = 11;  // the second stream starts 2 s in
constexpr uint32_t kStateFloats = 4;
constexpr size_t kRunsPerChunk = 4;  // two pieces of 100 ms in each stream

class NoListener : public AsrDecoderListener {
public:
    void Notify(int /*type*/, int /*first*/, int /*second*/, std::string /*text*/) override {}
    void SetAcceleration(bool /*on*/) override {}
};

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One chunk of every channel, 20 ms of each channel after the other, with noise that differs by channel.
std::vector<std::vector<int16_t>> ChunkBlocks(size_t channels) {
    std::vector<std::vector<int16_t>> blocks(kChunkHops);
    uint32_t seed = 7;
    for (std::vector<int16_t>& block : blocks) {
        block.resize(channels * kHopSamples);
        for (int16_t& sample : block) {
            seed = seed * 1664525U + 1013904223U;
            sample = static_cast<int16_t>(static_cast<int32_t>(seed >> 16U) % 1201 - 600);
        }
    }
    return blocks;
}

void BM_E2EDoubleStreamChunk(benchmark::State& state) {
    const auto channels = static_cast<int>(state.range(0));
    const auto k = static_cast<uint32_t>(channels);
    TestKit::TempDir dir;
    const TestKit::StandInModel model(
        dir / "e2e.model", {k * 50 * 4, k * kStateFloats * 4}, {k * 2 * 4, k * kStateFloats * 4},
        [](const TestKit::Tensors& /*in*/, TestKit::Tensors& /*out*/) { return 0; });  // zero logits

    auto params = std::make_shared<LocalAsrEngineParams>();
    auto& conf = params->mE2EConfParams;
    conf.mComputeType = 0;
    conf.mModelName = "/e2e.model";
    conf.mModelId = "e2e";
    conf.mDimension = 10;
    conf.mLastStateSize = kStateFloats;
    conf.mOutDimension = 2;
    conf.mOutJudges = {{0, "", "", 0}, {1, "柯瓦柯瓦", "ke1 wa1 ke1 wa1", 0.99}};
    conf.mLibraryPath = TestKit::ThirdNpuLibraryPath();

    E2EDecoder decoder(3, 2, channels);
    decoder.SetDataChannelNum(channels);
    decoder.SetVoiceDetector(std::make_shared<SilenceDetector>());
    decoder.SetListener(std::make_shared<NoListener>());
    DecExtFunction ext;
    ext.mFlags[DecExtFunction::kFullReset] = true;
    decoder.SetDecExtFunction(ext);
    DecoderResourceConfigs configs;
    configs.SetResourcePaths("", dir.Path(), dir.Path(), dir.Path());
    if (decoder.InitBufferQueue(125) != 0 || !decoder.SetPostProcessor(407) ||
        !decoder.LoadResource(configs, params) || !decoder.InitDecoder(params) || !decoder.StartDecoding()) {
        state.SkipWithError("the decoder did not start");
        return;
    }

    const std::vector<std::vector<int16_t>> blocks = ChunkBlocks(static_cast<size_t>(channels));
    size_t runs = 0;
    auto writeChunk = [&](size_t runsOfChunk) {
        for (const std::vector<int16_t>& block : blocks) {
            const int bytes = static_cast<int>(block.size() * sizeof(int16_t));
            decoder.WriteAudio(reinterpret_cast<const unsigned char*>(block.data()), bytes, 0, bytes);
        }
        runs += runsOfChunk;
        return model.WaitForRuns(runs);
    };
    for (size_t chunk = 1; chunk <= kSecondStreamChunks; ++chunk) {
        if (!writeChunk(chunk < kSecondStreamChunks ? kRunsPerChunk / 2 : kRunsPerChunk)) {
            state.SkipWithError("the decoder fell behind");
            return;
        }
    }

    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        if (!writeChunk(kRunsPerChunk)) {
            state.SkipWithError("the decoder fell behind");
            break;
        }
        cpu += ProcessCpuSeconds() - before;
    }
    state.counters["cpu_us"] = benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kDefaults);
    decoder.StopDecoding();
    decoder.ReleaseDecoder();
}
BENCHMARK(BM_E2EDoubleStreamChunk)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
