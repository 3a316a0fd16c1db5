#pragma once

#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/io/Types.h"

namespace kaldi {

// The source of per-frame acoustic scores that a search reads. Frames are numbered from the start of the
// utterance, whatever has been handed back with DeleteLogs. Failures are KaldiErrors.
class DecodableInterface {
public:
    // Computes the next piece of network output on the calling thread. A decodable that computes on demand
    // inside LogLikelihood leaves it empty.
    virtual void NnetComputing() {}

    // The score of an input label of the graph, counted from 1.
    virtual BaseFloat LogLikelihood(int32 frame, int32 index) = 0;

    // Fills `scores` with those of `count` labels. A search asks this way, once for each frame, so a
    // decodable that holds a frame as one row should read them from it directly.
    virtual void LogLikelihoods(int32 frame, const int32* indices, size_t count, BaseFloat* scores) {
        for (size_t i = 0; i < count; ++i) {
            scores[i] = LogLikelihood(frame, indices[i]);
        }
    }

    virtual bool IsLastFrame(int32 frame) const = 0;

    // The frames that could be scored with the input so far.
    virtual int32 NumFramesReady() const {
        ThrowError("NumFramesReady() not implemented for this decodable type.");
    }

    // The frames that NnetComputing has scored, those handed back included.
    virtual int32 NumFramesNnetComputed() const {
        ThrowError("NumFramesNnetComputed() not implemented for this decodable type.");
    }

    virtual int32 NumIndices() const = 0;

    // The caller has finished with that many of the oldest frames still held.
    virtual void DeleteLogs(int32 /*numFrames*/) {}

    virtual ~DecodableInterface() = default;
};

}  // namespace kaldi
