#include "decoder/tdnn/Nnet2UtteranceDecoder.h"

#include <cstddef>
#include <limits>

#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/search/OnlineEndpoint.h"

namespace AudioEngine::Speech::Asr {

Nnet2UtteranceDecoder::Nnet2UtteranceDecoder(const Nnet2DecodingConfig& config,
                                             const kaldi::TransitionModel& transModel,
                                             const kaldi::nnet2::AmNnet& amNnet,
                                             const fst::StdVectorFst& graph,
                                             kaldi::OnlineNnet2FeaturePipeline* pipeline)
    : mDecoderConfig(config.decoder_opts),
      mPipeline(*pipeline),
      mTransModel(transModel),
      mDecodable(amNnet, transModel, config.decodable_opts, pipeline),
      mDecoder(graph, config.decoder_opts, transModel) {
    mDecoder.InitDecoding();
}

void Nnet2UtteranceDecoder::AdvanceDecoding() {
    mDecoder.AdvanceDecoding(&mDecodable);
}

void Nnet2UtteranceDecoder::ResetDecoding() {
    mDecoder.InitDecoding(mDecoder.BaseFrame() + mDecoder.NumFramesDecoded());
}

void Nnet2UtteranceDecoder::ResetDecoding(int32_t keep) {
    mDecoder.ResetDecoding(keep);
}

void Nnet2UtteranceDecoder::FinalizeDecoding() {
    mDecoder.FinalizeDecoding();
}

void Nnet2UtteranceDecoder::NumFramesDecoded(int32_t& frames, int32_t& /*frames2*/) const {
    frames = mDecoder.NumFramesDecoded();
}

void Nnet2UtteranceDecoder::GetLattice(bool endOfUtterance, kaldi::CompactLattice* lattice,
                                       kaldi::CompactLattice* /*lattice2*/) const {
    kaldi::Require(mDecoder.NumFramesDecoded() > 0, "You cannot get a lattice if you decoded no frames.");
    kaldi::Lattice raw;
    mDecoder.GetRawLattice(&raw, endOfUtterance);
    // Every word sequence within the lattice beam, each with its cheapest alignment.
    *lattice = kaldi::NbestPaths(raw, std::numeric_limits<size_t>::max(), mDecoderConfig.lattice_beam,
                                 static_cast<size_t>(mDecoderConfig.max_mem));
}

void Nnet2UtteranceDecoder::GetBestPath(bool endOfUtterance, kaldi::Lattice* best,
                                        kaldi::Lattice* /*best2*/) const {
    kaldi::Require(mDecoder.NumFramesDecoded() > 0, "You cannot get a best path if you decoded no frames.");
    mDecoder.GetBestPath(best, endOfUtterance);
}

bool Nnet2UtteranceDecoder::EndpointDetected(const kaldi::OnlineEndpointConfig& config) {
    return kaldi::EndpointDetected(config, mTransModel, mPipeline.FrameShiftInSeconds(), mDecoder);
}

}  // namespace AudioEngine::Speech::Asr
