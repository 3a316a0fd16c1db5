#pragma once

#include <memory>

#include "config/DecoderType.h"
#include "decoder/AsrDecoder.h"

namespace AudioEngine::Speech::Asr {

// Makes the children of the multi-channel composite, each bound to a decoder id and to `channelCount`
// channels from `channel` on. Gives an empty pointer, and logs why, for a type that cannot be a child
// or when memory is short. Defined beside the engine's own factory.
class CompositeDecoderFactory {
public:
    static std::shared_ptr<AsrDecoder> CreateDecoder(DecoderType type, unsigned decoderId, int channel,
                                                     int channelCount);
};

}  // namespace AudioEngine::Speech::Asr
