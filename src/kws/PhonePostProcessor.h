#pragma once

#include <cstdint>
#include <string>

#include "kws/E2EPostProcessor.h"

namespace AudioEngine::Speech::Asr {

// The end-to-end result of one channel, for the phone composite and plain end-to-end use:
//
//     {"result_type": "wakeup", "word": "柯瓦柯瓦", "pinyin": "ke1 wa1 ke1 wa1", "score": 0.93,
//      "channel": 1, "trunk_cnt_decoded": 12, "ReportResult": true, "ReportWord": "柯瓦柯瓦"}
//
// "result_type" is "unconfident" without a hit. No text comes before the first chunk whose output count
// is K, nor while the best class is not a row position.
class PhonePostProcessor : public E2EPostProcessor {
public:
    // The best probability of the recognition.
    float GetScore() override { return static_cast<float>(mMaxProb); }

    void WriteResult(const E2EResult& result, std::string& text) const override;

protected:
    void InitParams() override;
    void MiddleProcess(const PostProcessInfo& info) override;
    void GenerateKwsResult(E2EResult& result) override;

private:
    ChannelChoice mChoice;
    double mMaxProb = 0;
};

}  // namespace AudioEngine::Speech::Asr
