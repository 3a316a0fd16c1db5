#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kws/E2EPostProcessor.h"

namespace AudioEngine::Speech::Asr {

// The end-to-end result of a batch of channels, for the multi-channel composite. The network gives K
// outputs per channel, channel after channel; the text holds one row per channel:
//
//     {"BatchNum": 2, "DecoderId": 3, "decoder_trunk_cnt_decoded": 12, "BatchResultInfo": [
//         {"result_type": "wakeup", "word": "柯瓦柯瓦", "pinyin": "...", "score": 0.93, "channel": 2,
//          "trunk_cnt_decoded": 12, "trigger_type": 2, "report_with_wakeup": 1, "report_type": "e2e",
//          "ReportResult": true, "ReportWord": "柯瓦柯瓦"},
//         {"result_type": "unconfident", "score": 0.01, "channel": 3, ...}]}
//
// The report fields come only for a class that "E2EDecoderCloudThres" covers. No text comes before the
// first chunk with enough outputs, nor while a channel's best class is not a row position.
class CdcPostProcessor : public E2EPostProcessor {
public:
    void WriteResult(const E2EResult& result, std::string& text) const override;

protected:
    void InitParams() override;
    void MiddleProcess(const PostProcessInfo& info) override;
    void GenerateKwsResult(E2EResult& result) override;

private:
    std::vector<ChannelChoice> mChoices;  // by channel; empty until the first valid chunk
};

}  // namespace AudioEngine::Speech::Asr
