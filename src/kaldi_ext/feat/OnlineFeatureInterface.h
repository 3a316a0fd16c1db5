#pragma once

#include "kaldi_ext/io/Vector.h"

namespace kaldi {

// Feature frames that become ready as audio arrives, numbered from the start of the utterance.
// Failures are KaldiErrors.
class OnlineFeatureInterface {
public:
    virtual ~OnlineFeatureInterface() = default;

    virtual int32 Dim() const = 0;
    virtual int32 NumFramesReady() const = 0;

    // True once the input is finished, for its last frame.
    virtual bool IsLastFrame(int32 frame) const = 0;

    // Fills `feature`, of size Dim(), with any frame that is ready and not discarded. Pitch values may differ
    // from one read to the next, as later audio revises the track.
    virtual void GetFrame(int32 frame, VectorBase<BaseFloat>* feature) = 0;

    // The reader will not ask for earlier frames again. This is what keeps memory bounded over endless audio;
    // any value is allowed, and the newest ready frame always stays.
    virtual void DiscardFramesBefore(int32 /*frame*/) {}
};

}  // namespace kaldi
