#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AudioEngine::Speech::Asr {

// The "result_type" of a channel. A report names its best rows "report" and blanks the others.
enum class E2EResultType { kWakeup, kUnconfident, kReport, kBlank };

// The verdict of one channel on one piece of audio. Rows are positions in the post-processor's
// "OutConfig" rows, which also give the words.
struct E2EChannelVerdict {
    E2EResultType type = E2EResultType::kUnconfident;
    bool hit = false;  // the best class passed its threshold
    int wordRow = -1;  // the first class that passed since the last verdict; -1 unless it woke
    int bestRow = -1;  // the best scoring class: "ReportWord"
    double score = 0;
    bool hasReport = false;  // the report fields are written
    bool report = false;     // "ReportResult"
};

// What the end-to-end post-processor made of one piece of audio, kept as values between the stages of
// a decoder; E2EPostProcessor::WriteResult() makes the text that is sent. An invalid result has no text.
struct E2EResult {
    bool valid = false;
    bool batch = false;  // one verdict per channel of a batch, rather than the one of a single channel
    int channel = 0;     // of the first verdict
    uint32_t decoderId = 0;
    uint32_t decodedChunks = 0;
    std::vector<E2EChannelVerdict> verdicts;

    // The verdict of the channel at `channelIndex` in a result of the given form, or null.
    const E2EChannelVerdict* VerdictOf(std::size_t channelIndex, bool batchForm) const {
        return valid && batch == batchForm && channelIndex < verdicts.size() ? &verdicts[channelIndex]
                                                                             : nullptr;
    }
};

}  // namespace AudioEngine::Speech::Asr
