#pragma once

#include <array>
#include <cstdint>

#include "config/StreamConformerConfig.h"

namespace AudioEngine::Speech::Asr {

// How the streaming conformer cuts audio into chunks; shared by the decoder, its inference and its
// energies.
struct StreamConformerDecoderOpts {
    StreamConformerDecoderOpts() = default;
    explicit StreamConformerDecoderOpts(const ConformerDecoderParms& parms)
        : channelCount(parms.channelCount),
          chunkFrames(parms.chunkFrames),
          cachedChunks(parms.cachedChunks),
          subsampling(parms.subsamplingFactor),
          framesPerOutput(parms.inputFramesPerOutput),
          reserved(parms.reserved),
          useMask(parms.useMask) {}

    uint32_t channelCount = 1;     // N
    uint32_t chunkFrames = 5;      // F, output frames per chunk
    uint32_t cachedChunks = 5;     // K
    uint32_t subsampling = 4;      // S
    uint32_t framesPerOutput = 7;  // R, input frames for one output frame
    std::array<uint32_t, 5> reserved{14, 10, 4, 64, 256};
    bool useMask = false;  // the model gets attention masks

    // W: the input frames of one chunk, S * (F - 1) + R.
    uint32_t ChunkInputFrames() const { return subsampling * (chunkFrames - 1) + framesPerOutput; }
};

}  // namespace AudioEngine::Speech::Asr
