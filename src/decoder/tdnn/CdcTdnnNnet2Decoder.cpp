#include "decoder/tdnn/CdcTdnnNnet2Decoder.h"

#include <json/value.h>

#include "support/Log.h"
#include "support/SchedUtils.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kTag[] = "CdcTdnnNnet2Decoder";
}  // namespace

CdcTdnnNnet2Decoder::CdcTdnnNnet2Decoder(unsigned decoderId, int channel, int channelCnt)
    : TdnnNnet2Decoder(kTag, decoderId, channel, channelCnt) {}

void CdcTdnnNnet2Decoder::ParseMiddleResult(const std::string& text) {
    Json::Value root;
    if (!Utils::StringUtil::ParseJsonStr(text, root)) {
        LOGW("Parse json failed");
        return;
    }
    if (!root.isObject() || !root.isMember("result_type")) {
        LOGW("json result no type");
        return;
    }
    const std::string type = root["result_type"].asString();
    if (type == "wakeup") {
        LOGI("tdnn recognize success");
        RestartConfInterval();
    } else if (type == "low_thres_report") {
        RestartMultimodalInterval();
    }
    if (type != "unconfident") {
        Notify(ASR_EVENT_RESULT, text);
    }
}

void CdcTdnnNnet2Decoder::ParseReportInfo(std::string& text) {
    Json::Value root;
    const bool report = !text.empty() && Utils::StringUtil::ParseJsonStr(text, root) && root.isObject() &&
                        root.isMember("ReportResult") && root["ReportResult"].asBool();
    HandleReportPcm(report ? text : std::string());
}

void CdcTdnnNnet2Decoder::HandleReportPcm(const std::string& info) {
    const std::string due = mReport.AdvanceChunk(info);
    if (due.empty()) {
        return;
    }
    Json::Value root;
    if (!Utils::StringUtil::ParseJsonStr(due, root) || !root.isObject()) {
        LOGW("fail to parse report info");
        return;
    }
    root["result_type"] = "report";
    Notify(ASR_EVENT_RESULT, root.toStyledString());
}

void CdcTdnnNnet2Decoder::BindCore(bool fast) {
    if (fast) {
        Utils::SchedUtils::BindFastCpus();
    } else {
        Utils::SchedUtils::BindSlowCpus();
    }
}

}  // namespace AudioEngine::Speech::Asr
