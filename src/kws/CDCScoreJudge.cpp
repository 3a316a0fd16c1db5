/*
 * Picks the thresholds that a word is judged against, from the flags in mInfo and the loaded
 * parameters. The confidence threshold starts from a value shared by the words, which a cloud row
 * for the word can replace; the limit of unconfident phones comes from the auxiliary, general
 * target, hot-word or cloud setting. The methods are const and work only on what was loaded
 * before.
 */
#include "kws/CDCScoreJudge.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "ScoreJudge";

// The phone whose length is clipped, and the length from which it is.
constexpr int kSpecialPhone = 469;
constexpr int kSpecialPhoneFrames = 10;

constexpr float kUnsetTolerance = 1e-6F;

// Word 7 of 3 rows gets row 2. The rows must not be empty, since size() - 1 would wrap round; both
// callers check that first.
template <typename Row>
const Row& RowOf(const std::vector<Row>& rows, unsigned wordId) {
    return rows[std::min<size_t>(wordId, rows.size() - 1)];
}

}  // namespace

bool CDCScoreJudge::GetUserDefinedThres(HotWordThres& thres, const Word& word) const {
    const std::vector<HotWordThres>& rows =
        mInfo.useMultimodalThres ? mJudgeParams.mMultimodalHotWordsThres : mJudgeParams.mHotWordsThres;
    if (rows.empty()) {
        return false;
    }
    thres = RowOf(rows, static_cast<unsigned>(word.id));
    return true;
}

const TDNNCloudThres* CDCScoreJudge::CloudRow(unsigned wordId) const {
    const std::vector<TDNNCloudThres>& rows = mReportJudgeParams.mCloudThres;
    if (!mInfo.useReportParams || rows.empty()) {
        return nullptr;
    }
    return &RowOf(rows, wordId);
}

float CDCScoreJudge::GetConfThres(unsigned wordId, unsigned /*unconfNum*/) const {
    float thres = mWordConfThres;
    // The order is the precedence: the final threshold beats the multimodal one, which beats the
    // report's; with no flag set the plain word threshold stays.
    if (mInfo.useFinalThres) {
        thres = Active().tgt_words_final_word_conf_thres_;
    } else if (mInfo.useMultimodalThres) {
        thres = mMultimodalWordConfThres;
    } else if (mInfo.useReportParams) {
        thres = mReportJudgeParams.mDynamicWordConfThres;
    }
    // The cloud row overrides whatever was chosen above, the final threshold included, unless its
    // value lies within the tolerance of kUnset.
    if (const TDNNCloudThres* row = CloudRow(wordId);
        row != nullptr && std::fabs(row->wordThres - TDNNCloudThres::kUnset) > kUnsetTolerance) {
        thres = row->wordThres;
    }
    LOGI("GetConfThres wordConfThres: %{public}f", thres);
    return thres;
}

float CDCScoreJudge::GetMidConfThres() const {
    return mInfo.useMultimodalThres ? mJudgeParams.mMultimodalThres.midConfThres
                                    : mJudgeParams.mDynamicThres1;
}

bool CDCScoreJudge::HandleSpecialPhonemes(int frames, int phone) const {
    // The bound is exclusive: 10 frames give false, 11 give true.
    return phone == kSpecialPhone && frames > kSpecialPhoneFrames;
}

bool CDCScoreJudge::IsReportParamsConf() const {
    return mReportJudgeParams.mCloudSwitch && !mReportJudgeParams.mCloudThres.empty();
}

unsigned CDCScoreJudge::GetUnconfNumThres(const Word& word) const {
    if (!word.isTarget) {
        return static_cast<unsigned>(mJudgeParams.aux_words_unconf_phone_num_thres_);
    }
    HotWordThres row;
    // The hot-word rows are also the gate to the cloud row: without them the general target limit
    // applies, even where a cloud row exists.
    if (!GetUserDefinedThres(row, word)) {
        return static_cast<unsigned>(Active().tgt_words_unconf_phone_num_thres_);
    }
    if (const TDNNCloudThres* cloud = CloudRow(static_cast<unsigned>(word.id)); cloud != nullptr) {
        return static_cast<unsigned>(cloud->unconfPhoneNum);
    }
    return row.unconfPhoneNum;
}

}  // namespace AudioEngine::Speech::Asr
