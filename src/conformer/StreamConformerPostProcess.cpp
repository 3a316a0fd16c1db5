#include "conformer/StreamConformerPostProcess.h"

#include <algorithm>

#include "config/LocalAsrEngineParams.h"
#include "conformer/ConformerUtils.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "StreamConformerPostProcess";

constexpr char kDefaultWakeupWord[] = "柯瓦柯瓦";
constexpr int kTriggerNormal = 2;

void ConvertWordsToWordsPiece(const std::vector<std::string>& keys, std::vector<TokenList>& out) {
    out.clear();
    for (const std::string& key : keys) {
        TokenList pieces = Utils::StringUtil::Split(key, "^");
        if (!pieces.empty()) {
            out.push_back(std::move(pieces));
        }
    }
}

// Where `run` occurs as a contiguous part of `values`; the end when it does not.
template <typename T>
size_t FindRun(const std::vector<T>& values, const std::vector<T>& run) {
    if (run.empty()) {
        return values.size();
    }
    return static_cast<size_t>(std::search(values.begin(), values.end(), run.begin(), run.end()) -
                               values.begin());
}

}  // namespace

bool StreamConformerPostProcess::InitProcessor(const std::shared_ptr<ConformerDecoderResource>& resource,
                                               const std::shared_ptr<LocalAsrEngineParams>& params) {
    if (resource == nullptr || params == nullptr) {
        return false;
    }
    mResource = resource;
    mParams = params;
    mScoreMatcher = MakeSharedNoThrow<ConformerScoreMatcher>(resource, params);
    if (mScoreMatcher == nullptr) {
        LOGE("make conformer score matcher failed");
        return false;
    }
    mMistakeMatcher = MakeSharedNoThrow<ConformerMistakeCmdWordsWakeup>(resource, params);
    if (mMistakeMatcher == nullptr) {
        LOGE("make conformer mistake cmd words wakeup inst failed");
        return false;
    }
    return CreateShortWordsWakeup();
}

bool StreamConformerPostProcess::IsShortWordsEnable() const {
    return mParams != nullptr &&
           mParams->mStreamConformerConfig.mShortWordsWakeupConfig.mShortWordsParams.enable;
}

bool StreamConformerPostProcess::CreateShortWordsWakeup() {
    mShortWords.clear();
    if (!IsShortWordsEnable()) {
        return true;
    }
    GenerateShortWordsCfg(mParams, mShortWordsConfig);
    for (int channel = 0; channel < mChannelCount; ++channel) {
        auto shortWords = MakeSharedNoThrow<ConformerShortWordsWakeup>(mParams, mShortWordsConfig);
        if (shortWords == nullptr) {
            LOGE("create short words wakeup instance failed, %{public}d", channel);
            return false;
        }
        mShortWords.push_back(std::move(shortWords));
    }
    return true;
}

void StreamConformerPostProcess::GenerateShortWordsCfg(const std::shared_ptr<LocalAsrEngineParams>& params,
                                                       ConformerShortWordsConfig& config) {
    if (params == nullptr) {
        return;
    }
    const ShortWordsWakeupConfig& source = params->mStreamConformerConfig.mShortWordsWakeupConfig;
    const ShortWordsParams& values = source.mShortWordsParams;
    config.wakeupThres = source.mWakeupThres;
    config.energyThres = source.mEnergyThres;
    config.blackListWordsThres = source.mBlackListWordsThres;
    config.blackListEnergyThres = source.mBlackListEnergyThres;
    config.energyCalcParams = source.mEnergyCalcParams;
    config.enabled = values.enable;
    config.minEmitCount = values.minEmitCount;
    config.beginWindow = values.beginWindow;
    config.spanLimit = values.spanLimit;
    config.beginProbThres = values.beginProbThres;
    config.beginEnergyThres = values.beginEnergyThres;
    config.oneShotProbThres = values.oneShotProbThres;
    config.oneShotEnergyThres = values.oneShotEnergyThres;
    config.leadMarginMs = values.leadMarginMs;
    config.tailMarginMs = values.tailMarginMs;
    config.shortWords = source.mShortWordsMapCfg;
    config.rejudgeWords = source.mRejudgeSpecificWords;
    config.searchType = static_cast<int>(params->mStreamConformerConfig.mDecoderParms.searchType);
    ConvertWordsToWordsPiece(source.mPartialMatchBlackList, config.partialMatchBlackList);
    ConvertWordsToWordsPiece(source.mTotalMatchBlackList, config.totalMatchBlackList);
}

bool StreamConformerPostProcess::PostProcess(const Hypotheses& hypotheses, const Energies& energies,
                                             const ConformerPostProcessInfo& info,
                                             std::vector<DecodeResultInfo>& out) {
    const auto channels = static_cast<size_t>(mChannelCount);
    if (hypotheses.size() != channels || energies.size() != channels) {
        return false;
    }
    out.clear();
    return NormalWakeupProcess(hypotheses, energies, info, out);
}

bool StreamConformerPostProcess::NormalWakeupProcess(const Hypotheses& hypotheses, const Energies& energies,
                                                     const ConformerPostProcessInfo& info,
                                                     std::vector<DecodeResultInfo>& out) {
    const bool longWord = WakeupProcess(hypotheses, energies, info, out);
    if (longWord && IsSpecificWordsWakeup(out)) {
        return true;
    }
    if (!info.shortWordsAllowed || !IsShortWordsEnable()) {
        return longWord;
    }
    if (longWord && IsShortWordsEmitMapEmpty(ShortWordRouteType::kWakeup)) {
        return true;
    }
    std::vector<DecodeResultInfo> shortResults;
    if (ShortWordsWakeupProcess(hypotheses, energies, info, shortResults)) {
        out = std::move(shortResults);
        return true;
    }
    if (!longWord) {
        return false;
    }
    if (NeedWaitShortWordsWakeup(hypotheses, energies, info, out)) {
        out.clear();
        return false;
    }
    return true;
}

bool StreamConformerPostProcess::WakeupProcess(const Hypotheses& hypotheses, const Energies& energies,
                                               const ConformerPostProcessInfo& info,
                                               std::vector<DecodeResultInfo>& out) {
    if (mScoreMatcher == nullptr) {
        return false;
    }
    const ConformerWordsMatchInfo matchInfo{info.searchType, info.hypothesesToInspect, info.remover};
    bool woken = false;
    for (int i = 0; i < mChannelCount; ++i) {
        DecodeResultInfo current;
        const auto channel = static_cast<size_t>(i);
        if (mScoreMatcher->MatchTargetWords(hypotheses[channel], energies[channel], matchInfo, current)) {
            current.triggerType = kTriggerNormal;
            current.reportFlag = true;
            current.resultType = "wakeup";
            LOGI(
                "conformer recognize success, long word wakeup, %{public}u, %{public}d, %{public}d, "
                "%{public}u, "
                "%{public}f, %{public}f, %{public}f",
                mDecoderId, mFirstChannel + i, current.listed ? 1 : 0, info.chunkCount,
                static_cast<double>(info.timeSec), static_cast<double>(current.score),
                static_cast<double>(current.energy));
            woken = true;
        } else {
            current.resultType = "unconfident";
        }
        out.push_back(std::move(current));
    }
    return woken;
}

bool StreamConformerPostProcess::ShortWordsWakeupProcess(const Hypotheses& hypotheses,
                                                         const Energies& energies,
                                                         const ConformerPostProcessInfo& info,
                                                         std::vector<DecodeResultInfo>& out) {
    out.clear();
    const ShortWordsMatchInfo matchInfo{static_cast<SearchType>(info.searchType), info.hypothesesToInspect,
                                        info.chunkCount, info.timeSec};
    bool woken = false;
    for (int i = 0; i < mChannelCount; ++i) {
        DecodeResultInfo current;
        const auto channel = static_cast<size_t>(i);
        if (channel < mShortWords.size() && mShortWords[channel]->ShortWordsWakeup(
                                                hypotheses[channel], energies[channel], matchInfo, current)) {
            if (!info.candidateFilter || info.candidateFilter(i)) {
                LOGI(
                    "conformer recognize success, short word wakeup, %{public}u, %{public}d, %{public}u, "
                    "%{public}f, %{public}f, %{public}f, %{public}d, %{public}d, %{public}d",
                    mDecoderId, i, info.chunkCount, static_cast<double>(info.timeSec),
                    static_cast<double>(current.score), static_cast<double>(current.energy),
                    current.wordStartFrame, current.wordEndFrame, current.triggerType);
                woken = true;
            } else {
                current.Clear();
                mShortWords[channel]->UpdateEmitToBlackList();
                LOGI(
                    "conformer recognize failed, primary short word emit not exist, %{public}u, %{public}d, "
                    "%{public}u, %{public}f",
                    mDecoderId, i, info.chunkCount, static_cast<double>(info.timeSec));
            }
        }
        out.push_back(std::move(current));
    }
    return woken;
}

bool StreamConformerPostProcess::IsSpecificWordsWakeup(const std::vector<DecodeResultInfo>& results) {
    return std::any_of(results.begin(), results.end(),
                       [](const DecodeResultInfo& result) { return result.word == kDefaultWakeupWord; });
}

bool StreamConformerPostProcess::NeedWaitShortWordsWakeup(
    const Hypotheses& hypotheses, const Energies& energies, const ConformerPostProcessInfo& info,
    const std::vector<DecodeResultInfo>& longResults) const {
    if (hypotheses.size() != longResults.size() || hypotheses.size() != mShortWords.size() ||
        energies.size() != hypotheses.size()) {
        LOGE("need wait short words wakeup failed, params is invalid");
        return false;
    }
    for (size_t channel = 0; channel < hypotheses.size(); ++channel) {
        const auto& shortWords = *mShortWords[channel];
        if (IsRejudgeSpecificWordsExist(longResults[channel]) &&
            shortWords.IsShortWordsExistInEmit(ShortWordRouteType::kWakeup) &&
            IsShortWordsPrefixSatisfy(hypotheses[channel], energies[channel], info,
                                      shortWords.EmitMap(ShortWordRouteType::kWakeup),
                                      longResults[channel])) {
            LOGI("need wait short words wakeup succ, channel: %{public}u",
                 static_cast<unsigned>(mFirstChannel) + static_cast<unsigned>(channel));
            return true;
        }
    }
    return false;
}

bool StreamConformerPostProcess::IsRejudgeSpecificWordsExist(const DecodeResultInfo& result) const {
    const auto& words = mShortWordsConfig.rejudgeWords;
    return result.resultType == "wakeup" && std::find(words.begin(), words.end(), result.word) != words.end();
}

bool StreamConformerPostProcess::IsShortWordsPrefixSatisfy(
    const std::vector<DecodeResult>& hypotheses, const std::vector<float>& energies,
    const ConformerPostProcessInfo& info, const std::map<ConformerShortWordsWakeup::Times, uint32_t>& emit,
    const DecodeResultInfo& longResult) const {
    if (longResult.tokenTimes.empty()) {
        return false;
    }
    const size_t count = std::min<size_t>(info.hypothesesToInspect, hypotheses.size());
    for (const auto& entry : emit) {
        if (entry.first.empty() || entry.first.back() >= longResult.tokenTimes.front()) {
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            const DecodeResult& hypothesis = hypotheses[i];
            if (hypothesis.tokens.size() != hypothesis.tokenTimes.size() ||
                hypothesis.tokens.size() != hypothesis.tokenProbs.size()) {
                LOGW("check short words prefix satisfy failed, decode result is invalid");
                continue;
            }
            if (CheckShortWordsValid(hypothesis, info.searchType, entry.first) &&
                CheckWordsValid(hypothesis, energies, info.searchType, longResult)) {
                return true;
            }
        }
    }
    return false;
}

bool StreamConformerPostProcess::CheckShortWordsValid(const DecodeResult& hypothesis, int searchType,
                                                      const ConformerShortWordsWakeup::Times& times) const {
    const size_t start = FindRun(hypothesis.tokenTimes, times);
    if (start >= hypothesis.tokenTimes.size()) {
        return false;
    }
    const auto first = hypothesis.tokenProbs.begin() + static_cast<std::ptrdiff_t>(start);
    const std::vector<float> values =
        GetWordsScore(first, first + static_cast<std::ptrdiff_t>(times.size()), searchType);
    return ConformerShortWordsWakeup::IsShortWordsScoreSatisfy(values, mShortWordsConfig.wakeupThres);
}

bool StreamConformerPostProcess::CheckWordsValid(const DecodeResult& hypothesis,
                                                 const std::vector<float>& energies, int searchType,
                                                 const DecodeResultInfo& longResult) const {
    const size_t start = FindRun(hypothesis.tokenTimes, longResult.tokenTimes);
    if (start >= hypothesis.tokenTimes.size() || mScoreMatcher == nullptr) {
        return false;
    }
    const auto first = hypothesis.tokenProbs.begin() + static_cast<std::ptrdiff_t>(start);
    const std::vector<float> values =
        GetWordsScore(first, first + static_cast<std::ptrdiff_t>(longResult.tokenTimes.size()), searchType);
    const auto& config = mParams->mStreamConformerConfig;
    const int tokenCount = static_cast<int>(longResult.tokens.size());
    if (!mScoreMatcher->VerifyWordsThres(longResult.pinyin, tokenCount, values, config.mCtcWordsThres)) {
        return false;
    }
    std::vector<float> wordEnergies;
    ConformerScoreMatcher::GetMatchedWordsEnergy(
        energies, longResult.tokenTimes, ConformerScoreMatcher::GetFrameEnergyOpts(mParams), wordEnergies);
    return mScoreMatcher->VerifyWordsThres(longResult.pinyin, tokenCount, wordEnergies,
                                           config.mCtcWordsEnergyThres);
}

bool StreamConformerPostProcess::MistakePostProcess(const Hypotheses& hypotheses, const Energies& energies,
                                                    const ConformerPostProcessInfo& info,
                                                    std::vector<DecodeResultInfo>& out) {
    const auto channels = static_cast<size_t>(mChannelCount);
    if (mMistakeMatcher == nullptr || hypotheses.size() != channels || energies.size() != channels) {
        return false;
    }
    const ConformerWordsMatchInfo matchInfo{info.searchType, info.hypothesesToInspect, info.remover};
    bool woken = false;
    for (int i = 0; i < mChannelCount; ++i) {
        DecodeResultInfo current;
        const auto channel = static_cast<size_t>(i);
        if (mMistakeMatcher->MatchTargetWords(hypotheses[channel], energies[channel], matchInfo, current)) {
            LOGI(
                "conformer recognize success, mistake word wakeup, %{public}u, %{public}d, %{public}u, "
                "%{public}f",
                mDecoderId, i, info.chunkCount, static_cast<double>(info.timeSec));
            woken = true;
        }
        out.push_back(std::move(current));
    }
    return woken;
}

void StreamConformerPostProcess::Reset() {
    for (const auto& shortWords : mShortWords) {
        shortWords->Reset();
    }
    LOGI("reset cmpl, %{public}u", mDecoderId);
}

bool StreamConformerPostProcess::IsChannelShortWordsEmitExist(size_t channel,
                                                              ShortWordRouteType route) const {
    return channel < mShortWords.size() && mShortWords[channel]->IsShortWordsExistInEmit(route);
}

bool StreamConformerPostProcess::IsShortWordsEmitMapEmpty(ShortWordRouteType route) const {
    return std::none_of(mShortWords.begin(), mShortWords.end(),
                        [route](const auto& shortWords) { return !shortWords->EmitMap(route).empty(); });
}

}  // namespace AudioEngine::Speech::Asr
