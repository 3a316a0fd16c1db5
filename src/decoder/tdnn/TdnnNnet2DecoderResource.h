#pragma once

#include "decoder/tdnn/TdnnDecoderResource.h"
#include "kaldi_ext/nnet2/AmNnet.h"

namespace AudioEngine::Speech::Asr {

// A TDNN resource whose network is an nnet2 acoustic model.
class TdnnNnet2DecoderResource : public TdnnDecoderResource {
public:
    using TdnnDecoderResource::TdnnDecoderResource;

    const kaldi::nnet2::AmNnet& AmNnet() const { return mAmNnet; }

protected:
    bool LoadNnetModel(std::istream& in, bool binary, bool half) override;

private:
    kaldi::nnet2::AmNnet mAmNnet;
};

}  // namespace AudioEngine::Speech::Asr
