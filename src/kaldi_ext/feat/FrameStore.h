#pragma once

#include <algorithm>
#include <limits>
#include <vector>

#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/io/Types.h"

namespace kaldi {

// The frames of an endless stream that are still needed, under their numbers in the stream. A frame is
// `width` values. Allocates nothing once old frames go as fast as new ones come.
template <typename T>
class FrameStore {
public:
    explicit FrameStore(size_t width = 1) : mWidth(width) {}

    // The frames from Begin() up to End() are held.
    int32 Begin() const { return mBegin; }
    int32 End() const { return mEnd; }
    bool Holds(int32 frame) const { return frame >= mBegin && frame < mEnd; }

    // Valid until the next Append.
    T* At(int32 frame) { return &mValues[Offset(frame)]; }
    const T* At(int32 frame) const { return &mValues[Offset(frame)]; }

    // Adds a frame of zeros. Throws KaldiError when frame numbers run out, after some eight months.
    T* Append() {
        Require(mEnd < kMaxFrames, "Too many frames in one utterance");
        if (mBegin - mStoredFrom >= mEnd - mBegin) {
            mValues.erase(mValues.begin(), mValues.begin() + static_cast<std::ptrdiff_t>(Offset(mBegin)));
            mStoredFrom = mBegin;
        }
        mValues.resize(mValues.size() + mWidth);
        return At(mEnd++);
    }

    void DiscardBefore(int32 frame) { mBegin = std::clamp(frame, mBegin, mEnd); }

private:
    // Leaves readers room to add their contexts to a frame number.
    static constexpr int32 kMaxFrames = std::numeric_limits<int32>::max() - (1 << 20);

    size_t Offset(int32 frame) const { return static_cast<size_t>(frame - mStoredFrom) * mWidth; }

    size_t mWidth;
    std::vector<T> mValues;
    int32 mStoredFrom = 0;  // discarded frames stay until they outnumber the others
    int32 mBegin = 0;
    int32 mEnd = 0;
};

}  // namespace kaldi
