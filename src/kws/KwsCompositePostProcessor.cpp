#include "kws/KwsCompositePostProcessor.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <json/value.h>

#include "config/LocalAsrEngineParams.h"
#include "support/Log.h"
#include "support/SilenceBuf.h"
#include "support/Snr.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "KwsCompositePostProcessor";

constexpr uint32_t kMaxWindowFrames = 200;
constexpr uint32_t kFrameSamples = 160;
constexpr int kTriggerType = 2;

// Transition ids up to this one belong to the silence and filler phones of the composites' graphs.
constexpr int32_t kSilenceTransitionId = 360;
constexpr size_t kResetSilenceFrames = 14;
constexpr int kMinChunksBetweenResets = 15;

}  // namespace

void KwsCompositePostProcessor::InitParams() {
    KwsPostProcessor::InitParams();
    mWakeupPending = false;
    mCompositeResetCounter = 0;
}

void KwsCompositePostProcessor::PostProcess(const PostProcessInfo& info, std::string& result) {
    result.clear();
    if (!mScoreMatcher) {
        return;
    }
    ReadSentence(info);
    if (info.isFinal) {
        // The composites expect a final result on channel 0, whatever the child's channel.
        GenerateKwsResult(info.trunksDecoded, result, info.decoderId, 0);
    } else {
        MiddleProcess(info, result);
    }
}

void KwsCompositePostProcessor::UpdateMultimodalConfThres() {
    if (mScoreMatcher) {
        mScoreMatcher->UpdateMultimodalHighConfThres();
    }
}

bool KwsCompositePostProcessor::CheckReset() {
    if (mWakeupPending) {
        mWakeupPending = false;
        if (mScoreMatcher) {
            mScoreMatcher->ResetPreWakeupParam();
        }
        return true;
    }
    const size_t silence = TrailingSilenceFrames(kSilenceTransitionId);
    const bool speechBefore = silence < mAlignment.size();
    if (silence >= kResetSilenceFrames &&
        (speechBefore || mCompositeResetCounter > kMinChunksBetweenResets)) {
        mCompositeResetCounter = 0;
        return true;
    }
    ++mCompositeResetCounter;
    return false;
}

void KwsCompositePostProcessor::MiddleProcess(const PostProcessInfo& info, std::string& result) {
    const int count = mScoreMatcher->MatchTargetWords(
        {&info, &mWordIds, info.useFinalThres, info.lowThresEnabled}, mMatchedWords, &mUnconfPhoneNum);
    WordsInfo words;
    mScoreMatcher->GetWordsInfo(words);

    Json::Value root;
    if (count > 0 || mScoreMatcher->IsLowThresReportSucc()) {
        GenerateWakeupResult(info, words, root);
        mWakeupPending = mWakeupPending || count > 0;
    } else if (mScoreMatcher->IsPreWakeupSucc()) {
        root["result_type"] = "pre_wakeup";
        if (!mWords.empty()) {
            root["word"] = mWords.back();
        }
        root["channel"] = info.channel;
    } else {
        if (!mWords.empty()) {
            root["word"] = mWords.back();
        }
        root["result_type"] = "unconfident";
        root["channel"] = info.channel;
        const Boundary bounds = CalcBoundary(info, words);
        root["word_start_frame"] = static_cast<int>(bounds.start);
        root["word_end_frame"] = static_cast<int>(bounds.end);
        root["word_end_to_end_frame"] = bounds.endToEnd;
    }
    root["DecoderId"] = info.decoderId;
    root["decoder_trunk_cnt_decoded"] = info.trunksDecoded;
    ProcessReportInfo(words, info.channel, root);
    result = root.toStyledString();
    CalRepeatChunkNum(count, count > 0 ? mMatchedWords.back().first : std::string());
}

// With L the frames decoded so far and W = min(L, 200) the window, the word's frames of the decoding
// pass that began at frameOffset lie at frameOffset - (L - W) + frame within the window. A word that
// does not end within the window gets the whole window.
KwsCompositePostProcessor::Boundary KwsCompositePostProcessor::CalcBoundary(const PostProcessInfo& info,
                                                                            const WordsInfo& words) {
    const uint32_t decoded = static_cast<uint32_t>(info.framesPerChunk) * (info.trunksDecoded + 1);
    const uint32_t window = std::min(decoded, kMaxWindowFrames);
    const uint32_t base = static_cast<uint32_t>(info.frameOffset) - decoded + window;
    Boundary bounds{base + static_cast<uint32_t>(words.startFrame),
                    base + static_cast<uint32_t>(words.endFrame), 0};
    if (bounds.start > window || bounds.end > window) {
        bounds.start = 0;
        bounds.end = window;
    }
    bounds.endToEnd = window - bounds.end;
    return bounds;
}

double KwsCompositePostProcessor::WordEnergy(const PostProcessInfo& info, uint32_t window,
                                             const Boundary& bounds) {
    const Utils::SilenceBuf* ring = info.reportPcm;
    // Only a wake-up needs the audio, so the ring is copied here rather than for every chunk.
    std::vector<int16_t> samples((ring->Capacity() + 1) / sizeof(int16_t));
    const uint32_t bytes =
        ring->WriteSilenceBuf(reinterpret_cast<unsigned char*>(samples.data()), ring->Capacity());
    const uint32_t held = bytes / sizeof(int16_t);
    // The bounds count from the window's first frame; the ring may hold more audio, or less.
    const uint32_t windowSamples = window * kFrameSamples;
    const int16_t* first = samples.data();
    int64_t shift = 0;  // frames of the window that the ring lacks
    if (held >= windowSamples) {
        first += held - windowSamples;
    } else {
        shift = window - held / kFrameSamples;
    }
    const int64_t start = int64_t{bounds.start} - shift;
    const int64_t end = int64_t{bounds.end} - shift;
    if (start <= 0 || end <= start) {
        return 0;
    }
    Utils::SnrInfo snr;
    snr.bufLen = static_cast<int32_t>(std::min(held, windowSamples));
    snr.startFrameId = static_cast<uint32_t>(start);
    snr.endFrameId = static_cast<int32_t>(end);
    return Utils::Snr::SnrCalc(first, snr) ? static_cast<double>(snr.energyValue) : 0;
}

void KwsCompositePostProcessor::GenerateWakeupResult(const PostProcessInfo& info, const WordsInfo& words,
                                                     Json::Value& root) {
    std::string text;
    float score = 0;
    if (!mMatchedWords.empty()) {
        text = mMatchedWords.back().first;
        score = mMatchedWords.back().second;
    }
    Boundary bounds;
    double energy = 0;
    if (info.reportPcm != nullptr && info.reportPcm->Capacity() > 0) {
        bounds = CalcBoundary(info, words);
        const uint32_t decoded = static_cast<uint32_t>(info.framesPerChunk) * (info.trunksDecoded + 1);
        energy = WordEnergy(info, std::min(decoded, kMaxWindowFrames), bounds);
    }
    if (mScoreMatcher->IsLowThresReportSucc()) {
        root["result_type"] = "low_thres_report";
        mScoreMatcher->ResetLowThresReportParam();
    } else {
        root["result_type"] = "wakeup";
    }
    root["pinyin"] = text;
    root["score"] = static_cast<double>(score);
    root["energy"] = energy;
    root["trunk_cnt_decoded"] = info.trunksDecoded;
    root["channel"] = info.channel;
    root["word_start_frame"] = bounds.start;
    root["word_end_frame"] = bounds.end;
    root["word_end_to_end_frame"] = bounds.endToEnd;
    root["trigger_type"] = kTriggerType;
    if (const std::string word = GetWordWithPinyin(text); !word.empty()) {
        root["word"] = word;
    }
    LOGI("noise energy is %{public}lf", energy);
}

void KwsCompositePostProcessor::ProcessReportInfo(const WordsInfo& words, int channel,
                                                  Json::Value& root) const {
    const ScoreJudgeParams& report = mEngineParams->mReportJudgeParams;
    if (!report.mCloudSwitch || report.mCloudThres.empty()) {
        return;
    }
    bool needReport = false;
    std::string reportWord;
    mScoreMatcher->NeedReport(needReport, reportWord);
    root["channel"] = channel;
    root["ReportWord"] = GetWordWithPinyin(reportWord);
    root["ReportResult"] = needReport;
    root["report_with_wakeup"] = mWakeupPending;
    root["report_type"] = "tdnn";
    if (!root.isMember("score")) {
        root["score"] = static_cast<double>(words.score);
    }
}

}  // namespace AudioEngine::Speech::Asr
