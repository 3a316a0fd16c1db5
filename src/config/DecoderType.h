#pragma once

namespace AudioEngine::Speech::Asr {

// The kinds of decoder, as numbered in "DecoderType" and in the rows of "DecoderInfo".
enum DecoderType : int {
    DECODER_TYPE_TDNN_NNET2 = 0,
    DECODER_TYPE_TDNN_NNET3 = 1,  // only inside a composite
    DECODER_TYPE_CDC_COMPOSITE = 2,
    DECODER_TYPE_PHONE_COMPOSITE = 3,
    DECODER_TYPE_E2E = 4,               // only inside a composite
    DECODER_TYPE_SEMANTIC_CMD = 5,      // only inside a composite
    DECODER_TYPE_STREAM_CONFORMER = 7,  // only inside a composite
    DECODER_TYPE_VAD = 8,
};

}  // namespace AudioEngine::Speech::Asr
