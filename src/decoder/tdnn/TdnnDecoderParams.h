#pragma once

#include <memory>
#include <string>

#include "kaldi_ext/feat/FeatureOptions.h"
#include "kaldi_ext/search/OnlineEndpoint.h"

namespace AudioEngine::Speech::Asr {

// The settings of a TDNN decoder's Kaldi objects for one recognition: feature pipeline and endpoints
// here, search and network in the subclasses. A set starts from built-in values; a subclass may read
// it from a decoder "config.json". Made and read on the engine's thread, then only read.
class TdnnDecoderParams {
public:
    TdnnDecoderParams() = default;
    virtual ~TdnnDecoderParams() = default;
    TdnnDecoderParams(const TdnnDecoderParams&) = delete;
    TdnnDecoderParams& operator=(const TdnnDecoderParams&) = delete;

    // Reads the file of mConfigPath, if the kind of set has one. False, with the reason logged.
    virtual bool LoadParams() { return true; }
    virtual void UnloadParams() { mFeatureInfo.reset(); }

    std::string mConfigPath;
    kaldi::OnlineNnet2FeaturePipelineConfig mFeatureConfig;
    kaldi::OnlineEndpointConfig mEndpointConfig;
    std::shared_ptr<kaldi::OnlineNnet2FeaturePipelineInfo> mFeatureInfo;  // empty when memory was short

protected:
    // 40 MFCC cepstra of 40 bins from 40 Hz to 200 Hz below the Nyquist frequency, without energy
    // or dither, and three pitch values normalised over 10 frames on each side.
    void SetDefaultParams();
};

}  // namespace AudioEngine::Speech::Asr
