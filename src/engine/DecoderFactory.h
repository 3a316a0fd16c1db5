#pragma once

#include <memory>

#include "config/DecoderType.h"
#include "decoder/AsrDecoder.h"

namespace AudioEngine::Speech::Asr {

// Makes the engine's one top-level decoder. Gives an empty pointer, and logs why, for a type that has
// no top-level decoder or when memory is short.
class DecoderFactory {
public:
    static std::shared_ptr<AsrDecoder> CreateDecoder(DecoderType type);
};

}  // namespace AudioEngine::Speech::Asr
