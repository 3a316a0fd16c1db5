#pragma once

#include <string>

#include "kws/Nnet2PostProcessor.h"

namespace AudioEngine::Speech::Asr {

// The post-processor of call handling: its final result answers or ends a ringing call by the last
// command word that the last middle chunk accepted, held against that command's threshold from
// "CallAnswerParams":
//
//     {"result_type": "raw", "result": [{"confidence": 0.41, "word": "接听电话"}]}
//
// or {"result_type": "unconfident"}. Two near-miss words of the graph are folded into their commands
// first. A word that is no command is answered without a threshold.
class PellixPostProcessor : public Nnet2PostProcessor {
public:
    // The threshold of a command word; false, leaving `thres`, for any other text.
    bool GetAnswerConfidence(const std::string& word, float& thres) const;

protected:
    void GenerateResult(std::string& result) override;
};

}  // namespace AudioEngine::Speech::Asr
