/*
 * Turns one network output for several channels into a verdict per channel and then into JSON.
 * MiddleProcess cuts the outputs into one slice per channel and keeps the best class of each in
 * mChoices; GenerateKwsResult reads those choices, so it has to run after it; WriteResult only
 * formats a finished result and touches no state.
 */
#include "kws/CdcPostProcessor.h"

#include <json/value.h>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "E2EPostProcessor";
constexpr int kTriggerType = 2;

}  // namespace

void CdcPostProcessor::InitParams() {
    E2EPostProcessor::InitParams();
    // With no choices left, GenerateKwsResult gives no result until MiddleProcess has accepted a
    // chunk.
    mChoices.clear();
}

void CdcPostProcessor::MiddleProcess(const PostProcessInfo& info) {
    const size_t count = info.outputs.size();
    const size_t classes = static_cast<size_t>(mClassCount);
    if (count < size_t{mDataChannelNum} * classes) {
        LOGE("%{public}s %{public}d, PostProcess info para invalid, %{public}u, %{public}u", "MiddleProcess",
             __LINE__, static_cast<unsigned>(count), mDataChannelNum);
        return;
    }
    mChoices.resize(mDataChannelNum);
    for (size_t j = 0; j < mChoices.size(); ++j) {
        // Channel j owns the outputs from j * classes on: with 5 classes, channel 1 reads outputs
        // 5 to 9. The size check above keeps the last slice inside the vector.
        Choose(info.outputs.data() + j * classes, mChoices[j]);
    }
}

// A channel whose best class is not a row position spoils the batch, but the channels before it have
// already had their first hit taken.
void CdcPostProcessor::GenerateKwsResult(E2EResult& result) {
    if (mChoices.size() < mDataChannelNum) {
        return;  // no valid chunk yet
    }
    result.batch = true;
    result.verdicts.resize(mDataChannelNum);
    for (unsigned j = 0; j < mDataChannelNum; ++j) {
        ChannelChoice& choice = mChoices[j];
        if (RowAt(choice.bestId) == nullptr) {
            LOGE("output size invalid");
            return;
        }
        E2EChannelVerdict& verdict = result.verdicts[j];
        verdict = Verdict(choice);
        // The cloud thresholds are indexed by class and may be fewer than the classes: with 3 of
        // them, class 2 can be reported and class 3 cannot. A probability equal to the threshold
        // counts as a report.
        verdict.hasReport = static_cast<size_t>(choice.bestId) < mCloudThres.size();
        verdict.report = verdict.hasReport && choice.prob >= mCloudThres[static_cast<size_t>(choice.bestId)];
    }
    // Set last, so that a batch given up halfway is not marked valid here.
    result.valid = true;
}

void CdcPostProcessor::WriteResult(const E2EResult& result, std::string& text) const {
    text.clear();
    if (!result.valid || !result.batch) {
        return;
    }
    Json::Value batch(Json::arrayValue);
    for (size_t j = 0; j < result.verdicts.size(); ++j) {
        const E2EChannelVerdict& verdict = result.verdicts[j];
        const E2EOutJudge* best = RowAt(verdict.bestRow);
        if (best == nullptr) {
            // The text is still empty here, so one channel without a best row means no text for
            // the whole batch.
            return;
        }
        Json::Value row;
        // Without a word row the channel still gets its type, score and channel number, but no
        // word fields.
        if (const E2EOutJudge* word = RowAt(verdict.wordRow)) {
            row["pinyin"] = word->pinyin;
            row["word"] = word->word;
            row["trunk_cnt_decoded"] = result.decodedChunks;
            row["trigger_type"] = kTriggerType;
        }
        row["result_type"] = TypeName(verdict.type);
        row["score"] = verdict.score;
        // Rows carry absolute channel numbers: with a first channel of 2, row 1 is channel 3.
        row["channel"] = static_cast<unsigned>(result.channel) + static_cast<unsigned>(j);
        if (verdict.hasReport) {
            // A number here, where the other decoders write a flag.
            row["report_with_wakeup"] = static_cast<unsigned>(verdict.hit);
            row["report_type"] = "e2e";
            row["ReportResult"] = verdict.report;
            row["ReportWord"] = best->word;
        }
        batch.append(row);
    }
    Json::Value root;
    root["BatchResultInfo"] = batch;
    root["BatchNum"] = static_cast<unsigned>(result.verdicts.size());
    root["DecoderId"] = result.decoderId;
    root["decoder_trunk_cnt_decoded"] = result.decodedChunks;
    text = root.toStyledString();
}

}  // namespace AudioEngine::Speech::Asr
