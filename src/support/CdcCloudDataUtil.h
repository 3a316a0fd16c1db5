#pragma once

#include <memory>

#include "support/SilenceBuf.h"

namespace AudioEngine::Speech::Utils {

// Cuts the audio of a report out of a ring, and copies it for the host.
//
// The decode thread may replace the saved pointer through SaveReportPcm() while other threads pass
// that same pointer, by reference, to the two getters.
class CdcCloudDataUtil {
public:
    using Pcm = std::shared_ptr<unsigned char>;

    // Replaces `out` by `size` bytes: the ring's audio, then zeros. Empties it if the ring has no
    // audio or does not fit.
    static void SaveReportPcm(const std::shared_ptr<SilenceBuf>& ring, Pcm& out, int size);

    // A copy of the first `length` bytes. Empty if there is no audio or no memory.
    static Pcm GetCloudReportData(const Pcm& pcm, int length);

    // The same for one channel of `channelCount` that take turns in blocks of 20 ms; `length` is
    // that of one channel. Also empty for a channel that does not exist.
    static Pcm GetCloudReportDataForBatch(const Pcm& pcm, int channel, int length, unsigned channelCount);
};

}  // namespace AudioEngine::Speech::Utils
