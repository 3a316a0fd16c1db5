#include "kws/PhonePostProcessor.h"

#include <algorithm>
#include <cmath>

#include <json/value.h>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "E2EPostProcessor";
constexpr double kZeroReportThres = 1e-6;

}  // namespace

void PhonePostProcessor::InitParams() {
    E2EPostProcessor::InitParams();
    mChoice = ChannelChoice();
    mMaxProb = 0;
}

void PhonePostProcessor::MiddleProcess(const PostProcessInfo& info) {
    const size_t count = info.outputs.size();
    if (count == 0 || count != static_cast<size_t>(mClassCount)) {
        LOGE("%{public}s %{public}d, PostProcess info para invalid, %{public}u", "MiddleProcess", __LINE__,
             static_cast<unsigned>(count));
        return;
    }
    Choose(info.outputs.data(), mChoice);
}

void PhonePostProcessor::GenerateKwsResult(std::string& result, uint32_t /*decoderId*/, int channel,
                                           uint32_t decodedChunks) {
    const E2EOutJudge* best = RowAt(mChoice.bestId);
    if (best == nullptr) {
        return;
    }
    Json::Value root;
    const E2EOutJudge* first = RowAt(mChoice.firstHitId);
    if (mChoice.hit && first != nullptr) {
        root["pinyin"] = first->pinyin;
        root["word"] = first->word;
        root["result_type"] = "wakeup";
    } else {
        root["result_type"] = "unconfident";
    }
    root["trunk_cnt_decoded"] = decodedChunks;
    root["score"] = mChoice.prob;
    root["channel"] = channel;
    const auto reportThres = static_cast<float>(mReportDelta + best->threshold);
    root["ReportResult"] =
        std::fabs(reportThres) < kZeroReportThres ? mChoice.hit : mChoice.prob >= reportThres;
    root["ReportWord"] = best->word;
    mChoice.firstHitId = -1;
    mMaxProb = std::max(mMaxProb, mChoice.prob);
    result = root.toStyledString();
}

}  // namespace AudioEngine::Speech::Asr
