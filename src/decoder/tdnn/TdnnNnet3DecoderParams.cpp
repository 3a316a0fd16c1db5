/*
 * Applies the inherited defaults first, then sets the search's own limit on active tokens.
 */
#include "decoder/tdnn/TdnnNnet3DecoderParams.h"

namespace AudioEngine::Speech::Asr {

TdnnNnet3DecoderParams::TdnnNnet3DecoderParams() {
    SetDefaultParams();
    mDecoderConfig.max_active = 7000;
}

}  // namespace AudioEngine::Speech::Asr
