#pragma once

#include <string>

#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kaldi_ext/search/LatticeFasterDecoderConfig.h"
#include "kit/Files.h"

// The sample voice's features, search settings and acoustic models, as its configuration sets them, for
// tests and benchmarks of the search itself. Defined here, not in the kit's library, because only programs
// that link the Kaldi layer may use them.
namespace TestKit {

// Without dither.
inline kaldi::OnlineNnet2FeaturePipelineInfo SampleFeatures() {
    kaldi::OnlineNnet2FeaturePipelineInfo info({"mfcc", true});
    info.mfcc_opts = {{0}, {40, 40, -200}, 40, false};
    info.pitch_process_opts = {0, 10, 10};
    return info;
}

inline kaldi::LatticeFasterDecoderConfig SampleSearch(bool bestPathOnly = false) {
    kaldi::LatticeFasterDecoderConfig config;
    config.beam = 10;
    config.max_active = 7000;
    config.best_path_only = bestPathOnly;
    return config;
}

// The acoustic model file sample/models/<name>, of the full-precision nnet2 or nnet3 kind.
template <typename AcousticModel>
struct SampleModel {
    explicit SampleModel(const std::string& name) {
        bool binary = false;
        kaldi::Input input(SamplePath("models/" + name), &binary);
        transitions.Read(input.Stream(), binary);
        am.Read(input.Stream(), binary, false);
    }

    kaldi::TransitionModel transitions;
    AcousticModel am;
};

}  // namespace TestKit
