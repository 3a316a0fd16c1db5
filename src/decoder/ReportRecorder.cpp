#include "decoder/ReportRecorder.h"

#include <utility>

#include "support/CdcCloudDataUtil.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr int kChunksToHold = 2;

}  // namespace

bool ReportRecorder::Init(uint32_t blockNum, uint32_t blockBytes) {
    Release();
    mReportBuf = MakeSharedNoThrow<Utils::SilenceBuf>(blockNum, blockBytes);
    return mReportBuf && mReportBuf->Capacity() > 0;
}

void ReportRecorder::Release() {
    mReportBuf.reset();
    mReportInfo.clear();
}

void ReportRecorder::Push(const Utils::SampleBuffer& buffer) {
    mReportBuf->PushBuf(&buffer);
}

std::string ReportRecorder::AdvanceChunk(const std::string& info) {
    if (!IsPending()) {
        mReportInfo = info;
        mChunksHeld = 0;
        return {};
    }
    if (++mChunksHeld < kChunksToHold) {
        return {};
    }
    SavePcm();
    mReportBuf->Clear();
    return std::exchange(mReportInfo, {});
}

void ReportRecorder::SavePcm() {
    ReportPcm pcm;
    Utils::CdcCloudDataUtil::SaveReportPcm(mReportBuf, pcm.data, static_cast<int>(mReportBuf->Capacity()));
    pcm.bytes = pcm.data ? mReportBuf->Capacity() : 0;
    std::lock_guard lock(mPcmLock);
    mReportPcm = std::move(pcm);
}

ReportPcm ReportRecorder::SavedPcm() const {
    std::lock_guard lock(mPcmLock);
    return mReportPcm;
}

void ReportRecorder::ClearSavedPcm() {
    std::lock_guard lock(mPcmLock);
    mReportPcm = {};
}

}  // namespace AudioEngine::Speech::Asr
