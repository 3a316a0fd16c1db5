#pragma once

#include "decoder/tdnn/TdnnDecoderParams.h"
#include "kaldi_ext/search/LatticeFasterDecoderConfig.h"

namespace AudioEngine::Speech::Asr {

// The settings of an nnet3 TDNN decoder: always the built-in ones, nothing is read from a file.
class TdnnNnet3DecoderParams : public TdnnDecoderParams {
public:
    // The search at Kaldi's defaults, with up to 7000 active tokens.
    TdnnNnet3DecoderParams();

    kaldi::LatticeFasterDecoderConfig mDecoderConfig;
};

}  // namespace AudioEngine::Speech::Asr
