#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "support/SampleBuffer.h"
#include "support/SilenceBuf.h"

namespace AudioEngine::Speech::Asr {

// The audio saved for a report, oldest first. It is as long as the whole ring, with zeros at the
// end when the ring was not full, and never changes once handed out. Empty before the first report.
struct ReportPcm {
    std::shared_ptr<unsigned char> data;
    uint32_t bytes = 0;
};

// Keeps the latest audio of a decoder, and holds a result that is to be reported back for two chunks,
// so that the audio saved for it includes the end of the word.
//
// SavedPcm() and ClearSavedPcm() are safe from any thread. The rest belongs to the decode thread
// while it runs.
class ReportRecorder {
public:
    // Makes the ring of a recognition and forgets a held result. False when the ring cannot be made.
    bool Init(uint32_t blockNum, uint32_t blockBytes);

    // Drops the ring. The saved audio stays, for the host may still ask for it.
    void Release();

    // Keeps only full buffers.
    void Push(const Utils::SampleBuffer& buffer);

    // Null outside Init() and Release().
    const Utils::SilenceBuf* Ring() const { return mReportBuf.get(); }

    // While a result is held, others are ignored.
    bool IsPending() const { return !mReportInfo.empty(); }

    // Call once per decoded chunk, with the chunk's result if that asks for a report and with an empty
    // text otherwise. Returns the held result when it falls due, having saved its audio and emptied
    // the ring; otherwise an empty text.
    std::string AdvanceChunk(const std::string& info);

    ReportPcm SavedPcm() const;
    void ClearSavedPcm();

private:
    void SavePcm();

    std::shared_ptr<Utils::SilenceBuf> mReportBuf;
    std::string mReportInfo;
    int mChunksHeld = 0;

    mutable std::mutex mPcmLock;
    ReportPcm mReportPcm;
};

}  // namespace AudioEngine::Speech::Asr
