/*
 * Turns the last accepted word into a call command or an unconfident answer, without matching
 * again. Near misses are renamed before the threshold lookup, so a folded word is held against its
 * command's threshold as well.
 */
#include "kws/PellixPostProcessor.h"

#include <json/value.h>

#include "config/LocalAsrEngineParams.h"

namespace AudioEngine::Speech::Asr {
namespace {

// Holds a pointer to the parameter's member instead of a value, so the table can be constant while
// the threshold is read from the current parameters at each lookup.
struct AnswerCommand {
    const char* word;
    float LocalAsrEngineParams::*thres;
};

constexpr AnswerCommand kCommands[] = {
    {"接听电话", &LocalAsrEngineParams::phone_answer_thres_},
    {"挂断电话", &LocalAsrEngineParams::hang_up_thres_},
    {"音箱接听", &LocalAsrEngineParams::speaker_answer_thres_},
    {"电视接听", &LocalAsrEngineParams::tv_answer_thres_},
    {"平板接听", &LocalAsrEngineParams::tablet_answer_thres_},
    {"语音接听", &LocalAsrEngineParams::voice_answer_thres_},
    {"PAD接听", &LocalAsrEngineParams::pad_answer_thres_},
    {"晶幕接听", &LocalAsrEngineParams::smart_screen_answer_thres_},
    {"手机接听", &LocalAsrEngineParams::mobile_answer_thres_},
};

// The graph's near misses of two commands. The short mobile word counts only when it is clear.
constexpr char kPadNearMiss[] = "派的接听";
constexpr char kPadCommand[] = "PAD接听";
constexpr char kMobileNearMiss[] = "手接听";
constexpr char kMobileCommand[] = "手机接听";
constexpr float kMobileNearMissThres = 0.35F;

std::string Unconfident() {
    Json::Value root;
    root["result_type"] = "unconfident";
    return root.toStyledString();
}

}  // namespace

bool PellixPostProcessor::GetAnswerConfidence(const std::string& word, float& thres) const {
    if (!mEngineParams) {
        return false;
    }
    for (const AnswerCommand& command : kCommands) {
        if (word == command.word) {
            thres = (*mEngineParams).*command.thres;
            return true;
        }
    }
    return false;
}

void PellixPostProcessor::GenerateResult(std::string& result) {
    if (mMatchedWords.empty()) {
        result = Unconfident();
        return;
    }
    std::string word = mMatchedWords.back().first;
    const float confidence = mMatchedWords.back().second;
    if (word == kPadNearMiss) {
        word = kPadCommand;
    }
    if (word == kMobileNearMiss) {
        // This bar comes on top of the command's own: a confidence of 0.40 without unconfident
        // phones passes here, yet is refused below if the mobile threshold is 0.45.
        if (confidence < kMobileNearMissThres || mUnconfPhoneNum >= 1) {
            result = Unconfident();
            return;
        }
        word = kMobileCommand;
    }
    // A confidence equal to the threshold is accepted. When the lookup finds no command, the
    // comparison is not made and the word passes.
    if (float thres = 0; GetAnswerConfidence(word, thres) && confidence < thres) {
        result = Unconfident();
        return;
    }
    Json::Value item;
    item["confidence"] = static_cast<double>(confidence);
    item["word"] = word;
    Json::Value root;
    root["result_type"] = "raw";
    root["result"].append(item);
    result = root.toStyledString();
}

}  // namespace AudioEngine::Speech::Asr
