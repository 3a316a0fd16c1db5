#include "kws/E2EPostProcessor.h"

#include <algorithm>
#include <cmath>

#include "config/LocalAsrEngineParams.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "E2EPostProcessor";

// A difference below this would underflow exp() to 0; it is floored here instead.
constexpr float kMinExponent = -740.0F;

}  // namespace

bool E2EPostProcessor::InitProcessor(std::shared_ptr<KaldiDecoderResource> /*resource*/,
                                     std::shared_ptr<LocalAsrEngineParams> params) {
    InitParams();
    if (params == nullptr) {
        LOGE("init post processor failed, params is null");
        return false;
    }
    const NevoAiConfParams& conf = params->mE2EConfParams;
    if (conf.mOutDimension < 1 || conf.mOutDimension > kMaxClasses) {
        LOGE("e2e out dimension %{public}d is invalid", conf.mOutDimension);
        return false;
    }
    for (const E2EOutJudge& row : conf.mOutJudges) {
        if (row.index < 0 || row.index >= conf.mOutDimension) {
            LOGE("e2e out config id %{public}d is invalid, out dimension %{public}d", row.index,
                 conf.mOutDimension);
            return false;
        }
    }
    mClassCount = conf.mOutDimension;
    mRows = conf.mOutJudges;
    mReportDelta = conf.mReportDelta;
    mCloudThres = params->mE2ECloudThres;
    mEngineParams = std::move(params);
    return true;
}

void E2EPostProcessor::InitParams() {
    mResource.reset();
}

void E2EPostProcessor::Judge(const PostProcessInfo& info, E2EResult& result) {
    result.valid = false;
    result.channel = info.channel;
    result.decoderId = info.decoderId;
    result.decodedChunks = info.trunksDecoded;
    MiddleProcess(info);
    GenerateKwsResult(result);
}

void E2EPostProcessor::PostProcess(const PostProcessInfo& info, std::string& result) {
    E2EResult values;
    Judge(info, values);
    WriteResult(values, result);
}

E2EChannelVerdict E2EPostProcessor::Verdict(ChannelChoice& choice) const {
    E2EChannelVerdict verdict;
    verdict.hit = choice.hit;
    if (choice.hit && RowAt(choice.firstHitId) != nullptr) {
        verdict.wordRow = choice.firstHitId;
        verdict.type = E2EResultType::kWakeup;
    }
    choice.firstHitId = -1;
    verdict.bestRow = choice.bestId;
    verdict.score = choice.prob;
    return verdict;
}

const char* E2EPostProcessor::TypeName(E2EResultType type) {
    switch (type) {
        case E2EResultType::kWakeup:
            return "wakeup";
        case E2EResultType::kUnconfident:
            return "unconfident";
        case E2EResultType::kReport:
            return "report";
        case E2EResultType::kBlank:
            break;
    }
    return "";
}

const E2EOutJudge* E2EPostProcessor::RowAt(int id) const {
    return id >= 0 && static_cast<size_t>(id) < mRows.size() ? &mRows[static_cast<size_t>(id)] : nullptr;
}

// p[k] = e[k] / sum e, with e[k] = exp(max(x[k] - max x, -740)) in double and p rounded to float.
void E2EPostProcessor::Choose(const float* outputs, ChannelChoice& choice) {
    const auto classes = static_cast<size_t>(mClassCount);
    const float top = *std::max_element(outputs, outputs + classes);
    double sum = 0;
    for (size_t k = 0; k < classes; ++k) {
        mExps[k] = std::exp(static_cast<double>(std::max(outputs[k] - top, kMinExponent)));
        sum += mExps[k];
    }
    // Ties keep the earlier row, and a class must score above 0 to be taken.
    int bestId = 0;
    double bestProb = 0;
    for (const E2EOutJudge& row : mRows) {
        if (row.word.empty()) {
            continue;
        }
        const auto prob =
            static_cast<double>(static_cast<float>(mExps[static_cast<size_t>(row.index)] / sum));
        if (prob > bestProb) {
            bestProb = prob;
            bestId = row.index;
        }
    }
    choice.bestId = bestId;
    choice.prob = bestProb;
    const E2EOutJudge* row = RowAt(bestId);
    if (row == nullptr) {
        return;
    }
    const bool passed = bestProb > row->threshold;
    if (passed && choice.firstHitId == -1) {
        choice.firstHitId = bestId;
    }
    choice.hit = passed;
}

}  // namespace AudioEngine::Speech::Asr
