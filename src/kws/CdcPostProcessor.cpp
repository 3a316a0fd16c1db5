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
        Choose(info.outputs.data() + j * classes, mChoices[j]);
    }
}

void CdcPostProcessor::GenerateKwsResult(std::string& result, uint32_t decoderId, int channel,
                                         uint32_t decodedChunks) {
    if (mChoices.size() < mDataChannelNum) {
        return;  // no valid chunk yet
    }
    Json::Value batch(Json::arrayValue);
    for (unsigned j = 0; j < mDataChannelNum; ++j) {
        ChannelChoice& choice = mChoices[j];
        const E2EOutJudge* best = RowAt(choice.bestId);
        if (best == nullptr) {
            LOGE("output size invalid");
            return;
        }
        Json::Value row;
        const E2EOutJudge* first = RowAt(choice.firstHitId);
        if (choice.hit && first != nullptr) {
            row["pinyin"] = first->pinyin;
            row["word"] = first->word;
            row["result_type"] = "wakeup";
            row["trunk_cnt_decoded"] = decodedChunks;
            row["trigger_type"] = kTriggerType;
        } else {
            row["result_type"] = "unconfident";
        }
        choice.firstHitId = -1;
        row["score"] = choice.prob;
        row["channel"] = static_cast<unsigned>(channel) + j;
        if (static_cast<size_t>(choice.bestId) < mCloudThres.size()) {
            // A number here, where the other decoders write a flag.
            row["report_with_wakeup"] = static_cast<unsigned>(choice.hit);
            row["report_type"] = "e2e";
            row["ReportResult"] = choice.prob >= mCloudThres[static_cast<size_t>(choice.bestId)];
            row["ReportWord"] = best->word;
        }
        batch.append(row);
    }
    Json::Value root;
    root["BatchResultInfo"] = batch;
    root["BatchNum"] = mDataChannelNum;
    root["DecoderId"] = decoderId;
    root["decoder_trunk_cnt_decoded"] = decodedChunks;
    result = root.toStyledString();
}

}  // namespace AudioEngine::Speech::Asr
