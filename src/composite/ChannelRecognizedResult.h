#pragma once

#include <cstdint>
#include <string>

namespace AudioEngine::Speech::Asr {

// One child result as the multi-channel composite weighs it. The JSON key of each field is named
// beside it; a missing key leaves the default.
struct ChannelRecognizedResult {
    // Clears everything but the decoder id and the result type.
    void ClearResult();

    uint32_t decoderId = 0;          // "DecoderId", set by the reader's caller
    int32_t channel = 0;             // "channel"
    float score = 0;                 // "score"
    float energy = 0;                // "energy"
    std::string word;                // "word"
    std::string resultType;          // "result_type"
    uint32_t wordStartFrame = 0;     // "word_start_frame"
    uint32_t wordEndFrame = 0;       // "word_end_frame"
    uint32_t wordEndToEndFrame = 0;  // "word_end_to_end_frame"
    uint32_t chunksDecoded = 0;      // "trunk_cnt_decoded"
    int32_t timeInterval = 0;        // "time_interval"
    int32_t triggerType = 0;         // "trigger_type"
    bool reportWithWakeup = false;   // "report_with_wakeup"
    std::string reportType;          // "report_type"
    bool reportResult = false;       // "ReportResult"
    std::string reportWord;          // "ReportWord"
};

}  // namespace AudioEngine::Speech::Asr
