#pragma once

#include <string>

#include "kws/Nnet2PostProcessor.h"

namespace AudioEngine::Speech::Asr {

// The post-processor of the incoming-call commands. Its final result is the last word that the last
// middle chunk accepted:
//
//     {"result_type": "raw", "result": [{"confidence": 0.61, "word": "接听电话"}]}
//
// or {"result_type": "unconfident"}.
class IncomingCallPostProcessor : public Nnet2PostProcessor {
protected:
    void GenerateResult(std::string& result) override;
};

}  // namespace AudioEngine::Speech::Asr
