#pragma once

#include <cstdint>
#include <vector>

#include "compute/NnetTensorList.h"
#include "kws/ChunkFrames.h"
#include "kws/E2EResult.h"

namespace AudioEngine::Speech::Asr {

class E2EDecoder;

// One stateful run of the recurrent keyword network over the decoder's latest chunk, all channels at
// once, in pieces of 100 ms: five frames of 10 coefficients per channel and the carried state go in;
// the outputs and the new state come out. It waits `offset` hops (20 ms) after a reset before its first
// run, and zeroes its state every 200 hops counted from there. Decode thread only.
class NnetStream {
public:
    NnetStream(E2EDecoder* decoder, int32_t offset, int32_t streamId);
    virtual ~NnetStream() = default;

    // Runs over `chunk`, the decoder's latest, or null while that is not whole, as after a reset; the
    // frames come from `frames`, which both streams share. True as soon as a piece's result says
    // "wakeup". `result` is the latest piece's, and stays as it was when no piece got that far.
    bool Decode(const unsigned char* chunk, ChunkFrames& frames, E2EResult& result);

    // Zero windows and state, hop count 0.
    void Reset();

    void ResetPeriodicity();

    // One frame per channel for each 20 ms hop of the interleaved `pcm`, whose first hop is hop
    // `firstHop` of the chunk; channel j's frame i at float i x dimension + 50 j of `features`.
    bool GetMfcc(const unsigned char* pcm, uint32_t length, uint32_t firstHop, ChunkFrames& frames,
                 std::vector<float>& features);

    // Runs the network on `perChannel` features per channel and the state; appends output 0 to
    // `outputs` and takes output 1 as the new state.
    bool GetNpuComputeResult(std::vector<float>& features, uint32_t perChannel, std::vector<float>& outputs);

    bool CreateInputForNpu(std::vector<float>& features, uint32_t perChannel, Utils::NnetTensorList& inputs);

private:
    bool IsWakeup(const E2EResult& result) const;

    std::vector<float> mLastState;                 // channel after channel
    std::vector<std::vector<short>> mMfccWindows;  // per channel, the last two hops
    E2EDecoder* mDecoder;
    uint32_t mHopCount = 0;
    int32_t mOffset;
    [[maybe_unused]] int32_t mStreamId;  // 0 or 1: which of the decoder's two streams this is

    // Reused from chunk to chunk.
    std::vector<float> mFeatures;
    std::vector<float> mOutputs;
};

}  // namespace AudioEngine::Speech::Asr
