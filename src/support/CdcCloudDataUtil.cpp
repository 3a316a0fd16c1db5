/*
 * Saves a report's audio from a ring into a shared buffer and hands out copies of it. The buffer
 * pointer is swapped and read through the atomic shared_ptr functions, so a reader keeps its old
 * buffer alive while a new one replaces it.
 */
#include "support/CdcCloudDataUtil.h"

#include <algorithm>
#include <cstring>

#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "CdcCloudDataUtil";
constexpr size_t kChannelBlockBytes = 640;

using Pcm = CdcCloudDataUtil::Pcm;

Pcm MakeSilence(int bytes) {
    Pcm pcm = MakeSharedArrayNoThrow<unsigned char>(bytes);
    if (pcm) {
        std::fill_n(pcm.get(), bytes, 0);
    }
    return pcm;
}

}  // namespace

void CdcCloudDataUtil::SaveReportPcm(const std::shared_ptr<SilenceBuf>& ring, Pcm& out, int size) {
    if (!ring) {
        LOGE("backtraceBuffer is null");
        return;
    }
    Pcm saved = MakeSilence(size);
    if (!saved) {
        LOGW("fail to save report data");
    } else if (ring->WriteSilenceBuf(saved.get(), size) == 0) {
        saved.reset();
    }
    // Published after the buffer is filled, so readers never see it half written. A failure
    // publishes null, which drops the previous report's audio.
    std::atomic_store(&out, std::move(saved));
}

Pcm CdcCloudDataUtil::GetCloudReportData(const Pcm& pcm, int length) {
    const Pcm source = std::atomic_load(&pcm);
    Pcm copy = source ? MakeSharedArrayNoThrow<unsigned char>(length) : nullptr;
    if (copy) {
        std::memcpy(copy.get(), source.get(), length);
    }
    return copy;
}

Pcm CdcCloudDataUtil::GetCloudReportDataForBatch(const Pcm& pcm, int channel, int length,
                                                 unsigned channelCount) {
    const Pcm source = std::atomic_load(&pcm);
    if (!source || channel < 0 || static_cast<unsigned>(channel) >= channelCount) {
        return nullptr;
    }
    Pcm copy = MakeSilence(length);
    for (size_t block = 0; copy && block < length / kChannelBlockBytes; ++block) {
        // With 2 channels, channel 1 takes its blocks from bytes 640 and 1920. A remainder below
        // 640 bytes stays zero: a length of 1500 copies 1280.
        std::memcpy(copy.get() + block * kChannelBlockBytes,
                    source.get() + (block * channelCount + channel) * kChannelBlockBytes, kChannelBlockBytes);
    }
    return copy;
}

}  // namespace AudioEngine::Speech::Utils
