#include "kws/IncomingCallPostProcessor.h"

#include <json/value.h>

namespace AudioEngine::Speech::Asr {

void IncomingCallPostProcessor::GenerateResult(std::string& result) {
    Json::Value root;
    if (mMatchedWords.empty()) {
        root["result_type"] = "unconfident";
    } else {
        Json::Value item;
        item["confidence"] = static_cast<double>(mMatchedWords.back().second);
        item["word"] = mMatchedWords.back().first;
        root["result_type"] = "raw";
        root["result"].append(item);
    }
    result = root.toStyledString();
}

}  // namespace AudioEngine::Speech::Asr
