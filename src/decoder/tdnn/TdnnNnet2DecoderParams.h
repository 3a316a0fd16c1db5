#pragma once

#include <string>

#include <json/forwards.h>

#include "decoder/tdnn/TdnnDecoderParams.h"
#include "kaldi_ext/search/SingleUtteranceNnet2DecoderExt.h"

namespace AudioEngine::Speech::Asr {

// The settings of an nnet2 TDNN decoder. The keyword scenarios use the built-in values; the command
// scenarios read the object "DecoderParams" of their "config.json", in which a missing key reads as 0.
class TdnnNnet2DecoderParams : public TdnnDecoderParams {
public:
    // Beam 10 and lattice beam 10, 200 to 7000 active tokens, acoustic scale 0.1, blocks of 512 frames.
    TdnnNnet2DecoderParams();
    explicit TdnnNnet2DecoderParams(std::string configPath);

    // Values are not checked here: a search that cannot run fails when it is made.
    bool LoadParams() override;

    kaldi::OnlineNnet2DecodingConfig mDecodingConfig;

private:
    bool LoadFeatureInfo(const Json::Value& root);
    void LoadDecodingConfig(const Json::Value& root);
};

}  // namespace AudioEngine::Speech::Asr
