#pragma once

#include "decoder/tdnn/TdnnDecoderResource.h"
#include "kaldi_ext/nnet3/AmNnetSimple.h"

namespace AudioEngine::Speech::Asr {

// A TDNN resource whose network is an nnet3 acoustic model.
class TdnnNnet3DecoderResource : public TdnnDecoderResource {
public:
    using TdnnDecoderResource::TdnnDecoderResource;

    const kaldi::nnet3::AmNnetSimple& AmNnetSimple() const { return mAmNnetSimple; }

protected:
    bool LoadNnetModel(std::istream& in, bool binary, bool half) override;

private:
    kaldi::nnet3::AmNnetSimple mAmNnetSimple;
};

}  // namespace AudioEngine::Speech::Asr
