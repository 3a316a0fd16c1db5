/*
 * Judges a single channel: middle chunks put their choice among the network's classes into
 * mChoice, GenerateKwsResult() makes one verdict of it, and WriteResult() writes a verdict as
 * JSON.
 */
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
    // Without this, the choice of the recognition before could still give a verdict.
    mChoice = ChannelChoice();
    mMaxProb = 0;
}

void PhonePostProcessor::MiddleProcess(const PostProcessInfo& info) {
    const size_t count = info.outputs.size();
    // Outputs of the wrong size are dropped and mChoice keeps its earlier value.
    if (count == 0 || count != static_cast<size_t>(mClassCount)) {
        LOGE("%{public}s %{public}d, PostProcess info para invalid, %{public}u", "MiddleProcess", __LINE__,
             static_cast<unsigned>(count));
        return;
    }
    Choose(info.outputs.data(), mChoice);
}

// A report threshold of zero means that the hit itself decides.
void PhonePostProcessor::GenerateKwsResult(E2EResult& result) {
    const E2EOutJudge* best = RowAt(mChoice.bestId);
    // Without a chosen row the result is left as the caller passed it, including its valid flag.
    if (best == nullptr) {
        return;
    }
    E2EChannelVerdict verdict = Verdict(mChoice);
    const auto reportThres = static_cast<float>(mReportDelta + best->threshold);
    verdict.hasReport = true;
    // A threshold of 0.5 with a delta of 0.25 reports from a score of 0.75; a delta of -0.5
    // cancels it and the hit decides. The tolerance absorbs rounding in the sum.
    verdict.report = std::fabs(reportThres) < kZeroReportThres ? verdict.hit : verdict.score >= reportThres;
    mMaxProb = std::max(mMaxProb, verdict.score);
    result.batch = false;
    result.verdicts.assign(1, verdict);
    result.valid = true;
}

void PhonePostProcessor::WriteResult(const E2EResult& result, std::string& text) const {
    text.clear();
    const E2EChannelVerdict* verdict = result.VerdictOf(0, false);
    const E2EOutJudge* best = verdict != nullptr ? RowAt(verdict->bestRow) : nullptr;
    if (best == nullptr) {
        return;
    }
    Json::Value root;
    // The accepted word's row may be missing, which leaves out its two keys, while the report word
    // comes from the best row.
    if (const E2EOutJudge* word = RowAt(verdict->wordRow)) {
        root["pinyin"] = word->pinyin;
        root["word"] = word->word;
    }
    root["result_type"] = TypeName(verdict->type);
    root["trunk_cnt_decoded"] = result.decodedChunks;
    root["score"] = verdict->score;
    root["channel"] = result.channel;
    root["ReportResult"] = verdict->report;
    root["ReportWord"] = best->word;
    text = root.toStyledString();
}

}  // namespace AudioEngine::Speech::Asr
