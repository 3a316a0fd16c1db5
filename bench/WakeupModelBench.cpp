// One iteration is one whole wake-up model preparation on the sample voice: dictionaries, the two graph
// builds, the pruning and the DSP file.
#include <benchmark/benchmark.h>

#include <murmel/AcousticPrunerWrapper.h>

#include "kit/Files.h"

namespace {

using namespace AudioEngine::Asr;

// Times repeated preparations of one wake-up phrase by a single builder. The request is filled in
// and the builder created before the loop, so an iteration covers just the Prune call. Every run
// gets the same request and output folder, which lasts until the function returns. The registered
// variants differ only in the prune type.
void PrepareWakeupModel(benchmark::State& state, const char* model, int pruneType) {
    TestKit::TempDir out;
    AcWrapperInfo info;
    info.mResPath = TestKit::BuildPath("resources/dsp/chn/kws");
    info.mAcousticModelPath = TestKit::BuildPath(std::string("resources/mdl/") + model);
    info.mOutPath = out.Path();
    info.mPruneType = static_cast<AudioEngine::Speech::Utils::PruneType>(pruneType);
    info.mAcousticFeature[FEATURE_PLAIN_RESOURCES] = true;
    info.mWakeupWords = {"柯瓦柯瓦"};
    info.mPinyinList = {"柯(ke1)^瓦(wa1)^柯(ke1)^瓦(wa1)"};
    // The phrase, its pinyin and its phone ids each fill one entry of their lists. Here eight ids
    // cover four syllables, so a changed phrase needs all three changed together.
    info.mPhoneIdList = {{293, 183, 451, 27, 295, 183, 451, 26}};
    AcousticPrunerWrapper builder;
    if (!builder.Create(false, false)) {
        state.SkipWithError("create failed");
        return;
    }
    for ([[maybe_unused]] auto run : state) {
        if (!builder.Prune(info)) {
            state.SkipWithError("prune failed");
            return;
        }
    }
}

BENCHMARK_CAPTURE(PrepareWakeupModel, pruned, "nnet2.mdl", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PrepareWakeupModel, pruned_with_e2e, "nnet2.mdl", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PrepareWakeupModel, nas, "nnet2.mdl", 2)->Unit(benchmark::kMillisecond);

}  // namespace
