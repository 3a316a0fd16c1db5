// The multi-channel composite's reading of its children's JSON, its own result and report JSON, and the
// hold that lets one report a side through at a time.
#include <json/value.h>

#include "composite/CdcDecoderComposite.h"
#include "config/AsrEventType.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "CdcDecoderComposite";

// Each reader gives `fallback` for a missing key or a value of another kind.
float FloatOf(const Json::Value& root, const char* key) {
    // A lookup on a const value adds no member: a missing key gives a null value, which fails the
    // kind test.
    const Json::Value& value = root[key];
    return value.isNumeric() ? value.asFloat() : 0.0F;
}

uint32_t UnsignedOf(const Json::Value& root, const char* key) {
    const Json::Value& value = root[key];
    // A negative number, a fraction or a number past 32 bits is refused too, so -5 reads as 0 and
    // not as a huge frame count.
    return value.isUInt() ? value.asUInt() : 0;
}

int32_t IntOf(const Json::Value& root, const char* key, int32_t fallback = 0) {
    const Json::Value& value = root[key];
    return value.isInt() ? value.asInt() : fallback;
}

bool FlagOf(const Json::Value& root, const char* key) {
    const Json::Value& value = root[key];
    // JSON true and the number 1 both count as set; 0, null and the text "true" count as unset.
    return value.isBool() ? value.asBool() : (value.isNumeric() && value.asDouble() != 0);
}

std::string TextOf(const Json::Value& root, const char* key) {
    const Json::Value& value = root[key];
    return value.isString() ? value.asString() : std::string();
}

}  // namespace

void ChannelRecognizedResult::ClearResult() {
    // The two survivors are taken out first, because the assignment puts every field back to its
    // default. A field added to the struct is thus cleared without a change here.
    const uint32_t id = decoderId;
    std::string type = std::move(resultType);
    *this = ChannelRecognizedResult();
    decoderId = id;
    resultType = std::move(type);
}

bool CdcDecoderComposite::ParseChannelInfo(const Json::Value& root, ChannelRecognizedResult& result) const {
    // The fallback of -1 sends a missing or malformed channel into the range check; 0 would pass
    // as a real channel.
    const int32_t channel = IntOf(root, "channel", -1);
    // With mChannelNum at 8, channels 0 to 7 pass. `result` is still untouched when the check
    // fails.
    if (channel < 0 || channel >= mChannelNum) {
        LOGE("parse channel info, invalid channel id %{public}d", channel);
        return false;
    }
    result.channel = channel;
    result.score = FloatOf(root, "score");
    result.energy = FloatOf(root, "energy");
    result.word = TextOf(root, "word");
    result.resultType = TextOf(root, "result_type");
    result.wordStartFrame = UnsignedOf(root, "word_start_frame");
    result.wordEndFrame = UnsignedOf(root, "word_end_frame");
    result.wordEndToEndFrame = UnsignedOf(root, "word_end_to_end_frame");
    result.chunksDecoded = UnsignedOf(root, "trunk_cnt_decoded");
    result.timeInterval = IntOf(root, "time_interval");
    result.triggerType = IntOf(root, "trigger_type");
    // A number from the end-to-end decoder, a flag from the others.
    result.reportWithWakeup = FlagOf(root, "report_with_wakeup");
    result.reportType = TextOf(root, "report_type");
    result.reportResult = FlagOf(root, "ReportResult");
    result.reportWord = TextOf(root, "ReportWord");
    LOGI(
        "parse channel info, decoder info: %{public}u, %{public}d, %{public}u, %{public}f, %{public}s, "
        "report info: %{public}d, %{public}d",
        result.decoderId, result.channel, result.chunksDecoded, static_cast<double>(result.score),
        result.resultType.c_str(), static_cast<int>(result.reportWithWakeup),
        static_cast<int>(result.reportResult));
    return true;
}

bool CdcDecoderComposite::ParseRecognizeResult(const Json::Value& root,
                                               std::vector<ChannelRecognizedResult>& results) const {
    // The presence of the key picks the form, not its value. A BatchNum of 0 is thus a batch, good
    // with an empty list, and adds nothing.
    const bool batch = root.isMember("BatchNum");
    const int rows = batch ? IntOf(root, "BatchNum") : 1;
    uint32_t decoderId = 0;
    if (root["DecoderId"].isUInt()) {
        decoderId = root["DecoderId"].asUInt();
    } else {
        LOGE("parse recognize result, decoder id not exist");
    }
    if (batch) {
        // Rows are gathered apart, so that a bad third row leaves none of the first two in
        // `results`.
        std::vector<ChannelRecognizedResult> parsed;
        if (!ParseBatchRecognizeResult(root, rows, decoderId, parsed)) {
            return false;
        }
        results.insert(results.end(), parsed.begin(), parsed.end());
    } else {
        ChannelRecognizedResult result;
        result.decoderId = decoderId;
        if (!ParseChannelInfo(root, result)) {
            LOGE("parse recognize result, parse channel info failed");
            return false;
        }
        results.push_back(result);
    }
    LOGI("parse recognize result succ");
    return true;
}

bool CdcDecoderComposite::ParseBatchRecognizeResult(const Json::Value& root, int rows, unsigned decoderId,
                                                    std::vector<ChannelRecognizedResult>& results) const {
    const Json::Value& list = root["BatchResultInfo"];
    // The sign is tested before the cast, which would turn -1 into a huge unsigned size.
    if (rows < 0 || !list.isArray() || list.size() != static_cast<Json::ArrayIndex>(rows)) {
        LOGE("parse batch recognize result, batch result info is invalid, %{public}d", rows);
        return false;
    }
    for (const Json::Value& row : list) {
        ChannelRecognizedResult result;
        result.decoderId = decoderId;
        // The kind is tested first, because JsonCpp refuses a key lookup on a number or a text.
        if (!row.isObject() || !ParseChannelInfo(row, result)) {
            LOGE("parse batch recognize result, parse channel info failed");
            return false;
        }
        // Rows read before a bad one stay in `results`; the caller passes a scratch vector and
        // drops it on failure.
        results.push_back(result);
    }
    LOGI("parse batch recognize result succ");
    return true;
}

// The first flag that is set decides: a wake-up hides a low-threshold report, which hides a
// pre-wake-up. With none set the text is empty.
std::string CdcDecoderComposite::BuildResult(const MessagePtr& message) const {
    if (mIsWakeup) {
        Json::Value root;
        root["result_type"] = "wakeup";
        root["word"] = mHighestScoreResult.word;
        root["score"] = mHighestScoreResult.score;
        root["energy"] = mHighestScoreResult.energy;
        // Channels of the second side fold onto the first: with mCompositeNum at 4, channel 6 is
        // written as 2. The test keeps a zero out of the modulo.
        root["channel"] = mCompositeNum > 0 ? mHighestScoreResult.channel % mCompositeNum : 0;
        Json::Value& entries = root["ResultInfo"];
        for (const ChannelRecognizedResult& entry : mChannelResults) {
            Json::Value item;
            item["ChannelNum"] = entry.channel;
            item["Word"] = entry.word;
            item["Score"] = entry.score;
            item["Energy"] = entry.energy;
            item["word_start_frame"] = entry.wordStartFrame;
            item["word_end_frame"] = entry.wordEndFrame;
            item["word_end_to_end_frame"] = entry.wordEndToEndFrame;
            item["time_interval"] = entry.timeInterval;
            item["trigger_type"] = entry.triggerType;
            item["decoder_type_id"] = GetDecoderTypeByDecoderId(entry.decoderId);
            entries.append(item);
        }
        return root.toStyledString();
    }
    if (mIsLowThresReport) {
        return message != nullptr ? message->mText : std::string();
    }
    if (mIsPreWakeup) {
        Json::Value root;
        root["result_type"] = "pre_wakeup";
        return root.toStyledString();
    }
    return {};
}

// A side lets a report out only in state 0. Sending one closes the side until HoldReports() has
// counted enough calls; reports in between are dropped, not queued.
void CdcDecoderComposite::HandleReportResultMsg(const ChannelRecognizedResult& result) {
    // With mCompositeNum at 4, channel 3 uses mTdnnReport and channel 4 uses mE2EReport, so one
    // side's hold does not block the other.
    ReportHold& side = result.channel < mCompositeNum ? mTdnnReport : mE2EReport;
    if (side.state != 0) {
        return;
    }
    // The count may stand at INT32_MAX from the last release, so it has to start again from 0
    // before the state makes HoldReports() raise it.
    side.writes = 0;
    side.state = kReportSent;
    Json::Value root;
    root["result_type"] = "report";
    root["word"] = result.reportWord;
    root["channel"] = result.channel;
    root["score"] = result.score;
    root["report_with_wakeup"] = result.reportWithWakeup;
    root["report_type"] = result.reportType;
    root["DecoderId"] = result.decoderId;
    root["decoder_type_id"] = GetDecoderTypeByDecoderId(result.decoderId);
    if (mListener != nullptr) {
        mListener->Notify(ASR_EVENT_REPORT_RESULT, 0, 0, root.toStyledString());
    }
}

void CdcDecoderComposite::HoldReports() {
    for (ReportHold* side : {&mTdnnReport, &mE2EReport}) {
        // The state is tested first, so a free side is not counted and its INT32_MAX cannot
        // overflow. With mReportHoldWrites at 3, the third call after a report frees the side.
        if (side->state == kReportSent && ++side->writes >= mReportHoldWrites) {
            side->state = 0;
            side->writes = INT32_MAX;
        }
    }
}

}  // namespace AudioEngine::Speech::Asr
