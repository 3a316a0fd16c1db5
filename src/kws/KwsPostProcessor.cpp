/*
 * Turns a chunk's best path into the keyword scenarios' answer. The path is first read into ids
 * and texts; a middle chunk then goes to the MiddleProcess() in force, while the final chunk is
 * written as JSON from what the matcher and mMatchedWords already hold, without matching again.
 * Middle chunks also keep the run of equal accepted words that CheckQuit() tests.
 */
#include "kws/KwsPostProcessor.h"

#include <json/value.h>

#include "config/LocalAsrEngineParams.h"
#include "decoder/KaldiDecoderResource.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "KwsPostProcessor";
}  // namespace

// The order is fixed: Id2Words() looks up the ids that GetDecSentence() leaves, and
// CheckDetectedWords() looks at the texts of Id2Words().
void KwsPostProcessor::ReadSentence(const PostProcessInfo& info) {
    GetDecSentence(info);
    Id2Words();
    CheckDetectedWords();
}

void KwsPostProcessor::PostProcess(const PostProcessInfo& info, std::string& result) {
    result.clear();
    if (!mScoreMatcher) {
        return;
    }
    ReadSentence(info);
    mFrameOffset = info.frameOffset;
    if (info.isFinal) {
        GenerateKwsResult(info.trunksDecoded, result, info.decoderId, info.channel);
    } else {
        MiddleProcess(info, result);
    }
}

bool KwsPostProcessor::CheckQuit() {
    if (!mEngineParams) {
        return false;
    }
    // The threshold has to be at least 1, since a count of 0, with no word accepted, would already
    // meet a threshold of 0.
    if (mRepeatCount >= static_cast<uint32_t>(mEngineParams->mJudgeParams.repeat_chunk_num_thres_)) {
        LOGI("Early stop, repeat num %{public}u", mRepeatCount);
        return true;
    }
    return false;
}

void KwsPostProcessor::UpdateConfThres() {
    if (mScoreMatcher) {
        mScoreMatcher->UpdateHighConfThres();
    }
}

std::string KwsPostProcessor::GetWordWithPinyin(const std::string& text) const {
    if (text.empty() || !mResource) {
        return {};
    }
    const auto& map = mResource->AddrMap();
    const auto found = map.find(text);
    return found == map.end() ? std::string() : found->second;
}

void KwsPostProcessor::GenerateKwsResult(uint32_t decodedChunks, std::string& result, uint32_t decoderId,
                                         int channel) {
    WordsInfo words;
    mScoreMatcher->GetWordsInfo(words);
    Json::Value root;
    // The reference stays valid while other keys are added to root, because a JsonCpp object keeps
    // its members in a map.
    Json::Value& extra = root["word_extra_info"];
    if (!mMatchedWords.empty()) {
        const std::string& text = mMatchedWords.back().first;
        root["pinyin"] = text;
        root["word"] = GetWordWithPinyin(text);
        root["result_type"] = "wakeup";
        for (int phone : words.phones) {
            extra["word_phone_list"].append(phone);
        }
    } else {
        root["result_type"] = decodedChunks > 0 ? "unconfident" : "failure";
    }
    for (const PhoneScoreText& text : words.scoreTexts) {
        extra["word_score_list"].append(text.Format());
    }
    // The matcher's frames are shifted by the chunk's offset: a start frame of 20 with an offset
    // of 100 is written as 120.
    extra["word_start_frame"] = words.startFrame + mFrameOffset;
    extra["word_end_frame"] = words.endFrame + mFrameOffset;

    bool needReport = false;
    std::string reportWord;
    mScoreMatcher->NeedReport(needReport, reportWord);
    root["channel"] = channel;
    root["ReportWord"] = GetWordWithPinyin(reportWord);
    root["ReportResult"] = needReport;
    root["score"] = static_cast<double>(words.score);
    root["DecoderId"] = decoderId;
    result = root.toStyledString();
}

}  // namespace AudioEngine::Speech::Asr
