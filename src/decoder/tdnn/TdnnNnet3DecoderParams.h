#pragma once

#include "decoder/tdnn/TdnnDecoderParams.h"
#include "kaldi_ext/search/LatticeFasterDecoderConfig.h"

namespace AudioEngine::Speech::Asr {

// The settings of an nnet3 TDNN decoder: always the built-in ones, with Kaldi's search settings but
// for at most 7000 active tokens.
class TdnnNnet3DecoderParams : public TdnnDecoderParams {
public:
    TdnnNnet3DecoderParams();

    kaldi::LatticeFasterDecoderConfig mDecoderConfig;
};

}  // namespace AudioEngine::Speech::Asr
