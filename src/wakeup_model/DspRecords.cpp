/*
 * Returns the per-run tables to their starting values, leaving paths, feature flags and the
 * network description as they were.
 */
#include "wakeup_model/DspRecords.h"

#include <algorithm>

namespace AudioEngine::Asr {

void PrunerState::ResetTables() {
    mRelatedTripleNum = 0;
    mRelatedTriples.clear();
    mTransIds.clear();
    mRelatedPdfs.clear();
    mWakeupWords.clear();
    mPinyinList.clear();
    mPhoneIdList.clear();
    mHotWords.clear();
    mThresholds = DecoderThresholds{};
    mTgtNum = 0;
    std::fill(std::begin(mTgtInfo), std::end(mTgtInfo), TgtInfo{});
    mTripleNum = 0;
    mTriples.clear();
    mFstNum = 0;
    // Overwritten in place, not cleared, so the vector keeps its length for indexing by state id.
    std::fill(mAllFst.begin(), mAllFst.end(), AllFst{});
    mWakeupType = true;
    mPruneType = 6;
}

}  // namespace AudioEngine::Asr
