#pragma once

#include <cstdint>
#include <string>

#include "kws/Nnet2PostProcessor.h"

namespace AudioEngine::Speech::Asr {

// The post-processor of the single-channel keyword scenarios. Its final result is a JSON object with
// the accepted word, its frames, phones and per-phone scores, and whether it should be reported:
//
//     {"result_type": "wakeup", "pinyin": "(ke1)^(wa1)^(ke1)^(wa1)", "word": "柯瓦柯瓦", "score": 0.61,
//      "channel": 0, "DecoderId": 0, "ReportResult": true, "ReportWord": "柯瓦柯瓦",
//      "word_extra_info": {"word_start_frame": 0, "word_end_frame": 149,
//                          "word_phone_list": [293, ...], "word_score_list": ["293,13,0.68", ...]}}
//
// "result_type" is "unconfident" when nothing was accepted, "failure" when nothing was decoded.
class KwsPostProcessor : public Nnet2PostProcessor {
public:
    void PostProcess(const PostProcessInfo& info, std::string& result) override;

    // When the same word was accepted in enough chunks in a row.
    bool CheckQuit() override;
    bool IsWordsDetected() override { return true; }
    bool CheckReset() override { return false; }

    // Does nothing before InitProcessor().
    void UpdateConfThres() override;

protected:
    // The display text of a word's text, from the graph's address map; empty when it has none.
    std::string GetWordWithPinyin(const std::string& text) const;

    void GenerateKwsResult(uint32_t decodedChunks, std::string& result, uint32_t decoderId, int channel);

    // The text and words of one chunk, before its result.
    void ReadSentence(const PostProcessInfo& info);

    int mFrameOffset = 0;
};

}  // namespace AudioEngine::Speech::Asr
