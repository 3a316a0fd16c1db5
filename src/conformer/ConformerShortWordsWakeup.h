#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/ShortWordsWakeupConfig.h"
#include "conformer/ConformerScoreMatcher.h"
#include "conformer/ConformerWordsSearcher.h"
#include "conformer/CtcBeamSearchInterface.h"
#include "conformer/DecodeResult.h"

namespace AudioEngine::Speech::Asr {

class LocalAsrEngineParams;

using TokenList = std::vector<std::string>;

struct ConformerShortWordsConfig {
    std::vector<float> wakeupThres;  // per rank; entry 3 is also the minimum mean
    std::vector<float> energyThres;
    bool enabled = false;
    std::vector<TokenList> partialMatchBlackList;         // phrases that may begin with a short word
    std::vector<TokenList> totalMatchBlackList;           // the same, only when they end the hypothesis
    std::vector<std::vector<int32_t>> energyCalcParams;   // rows: beginning, black lists, one-shot
    std::vector<std::vector<float>> blackListWordsThres;  // one row per phrase length 3 to 10
    std::vector<std::vector<float>> blackListEnergyThres;
    std::vector<std::string> rejudgeWords;
    WordKeysMap shortWords;
    uint32_t minEmitCount = 2;
    int32_t beginWindow = 50;  // output frames
    int32_t spanLimit = 50;    // output frames, exclusive
    float beginProbThres = 0.5F;
    float beginEnergyThres = 17.5F;
    float oneShotProbThres = 0.5F;
    float oneShotEnergyThres = 17.0F;
    int32_t leadMarginMs = 200;
    int32_t tailMarginMs = 100;
    int searchType = 0;
};

struct ShortWordsMatchInfo {
    SearchType searchType = SearchType::kPrefix;
    unsigned hypothesesToInspect = 0;
    unsigned chunkCount = 0;
    float timeSec = 0.0F;
};

// Route 0 must begin the utterance and is judged for wake-up; route 1 only marks that the decoder
// should intercept an end-to-end wake-up while it is pending.
enum class ShortWordRouteType { kWakeup = 0, kIntercept = 1 };

// Confirms short wake words of one channel across chunks: an occurrence that is confident, loud and
// isolated is remembered by its token times, and accepted only when, some chunks later, the hypotheses
// still hold it at the same times, at the beginning, and not continued into a black-listed phrase.
// Decode thread only.
class ConformerShortWordsWakeup {
public:
    using Times = std::vector<int>;

    ConformerShortWordsWakeup(std::shared_ptr<LocalAsrEngineParams> params,
                              const ConformerShortWordsConfig& config);

    void Reset();

    // One chunk's step. True, with out's result type "short_words_wakeup" and its report flag set,
    // when an aged occurrence is accepted.
    bool ShortWordsWakeup(const std::vector<DecodeResult>& hypotheses, const std::vector<float>& energies,
                          const ShortWordsMatchInfo& info, DecodeResultInfo& out);

    bool IsShortWordsExistInEmit(ShortWordRouteType route) const;
    const std::map<Times, uint32_t>& EmitMap(ShortWordRouteType route) const {
        return route == ShortWordRouteType::kWakeup ? mEmit : mInterceptEmit;
    }
    // Aged route-0 occurrences are never judged again before a reset.
    void UpdateEmitToBlackList();

    static bool IsShortWordsScoreSatisfy(const std::vector<float>& values,
                                         const std::vector<float>& thresholds);
    bool IsBeginningSatisfy(const DecodeResult& hypothesis, const std::vector<float>& energies,
                            int searchType, const TargetWordsInfo& candidate) const;
    bool IsOneshotSatisfy(const DecodeResult& hypothesis, const std::vector<float>& energies, int searchType,
                          const TargetWordsInfo& candidate) const;
    static bool CheckBlackListThresInvalid(int count, const std::vector<float>& values,
                                           const std::vector<float>& thresholds);
    FrameEnergyOpts GetEnergyCalcParams(unsigned row) const;
    // (interval, end distance) in milliseconds.
    std::pair<int, int> CalcTimeInterval(const Times& times, uint32_t age) const;

private:
    void UpdateEmitMap();
    void UpdateMatchedShortWordsInfo(const std::vector<DecodeResult>& hypotheses,
                                     const std::vector<float>& energies, const ShortWordsMatchInfo& info,
                                     std::vector<TargetWordsInfo>& candidates);
    void UpdateShortWordsEmitSet(const DecodeResult& hypothesis, const std::vector<float>& energies,
                                 int searchType, const std::vector<TargetWordsInfo>& candidates,
                                 ShortWordRouteType route);
    bool NeedUpdateEmitSet(const DecodeResult& hypothesis, const std::vector<float>& energies, int searchType,
                           const TargetWordsInfo& candidate, ShortWordRouteType route) const;
    void UpdateInterceptEmitList();
    bool UpdateAndSearchWakeupInfo(const std::vector<DecodeResult>& hypotheses,
                                   const std::vector<float>& energies, int searchType,
                                   const std::vector<TargetWordsInfo>& candidates, DecodeResultInfo& out);
    const TargetWordsInfo* GetTargetInCandidatePath(const std::vector<DecodeResult>& hypotheses,
                                                    const std::vector<float>& energies, int searchType,
                                                    const std::vector<TargetWordsInfo>& candidates,
                                                    const Times& times) const;
    int GetTriggerType(const std::vector<DecodeResult>& hypotheses, const std::vector<float>& energies,
                       int searchType, const std::vector<TargetWordsInfo>& candidates,
                       const Times& times) const;
    bool IsBlackListMatchedInSentence(const std::vector<DecodeResult>& hypotheses,
                                      const std::vector<float>& energies, int searchType,
                                      const std::vector<TargetWordsInfo>& candidates,
                                      const Times& times) const;
    bool IsMatchedBlackList(const DecodeResult& hypothesis, const std::vector<float>& energies,
                            int searchType, const TargetWordsInfo& candidate, bool total) const;
    static std::vector<float> GetBlackListThres(const TokenList& phrase,
                                                const std::vector<std::vector<float>>& table);
    float TokenProb(const DecodeResult& hypothesis, size_t index, int searchType) const;

    std::shared_ptr<LocalAsrEngineParams> mParams;
    ConformerShortWordsConfig mConfig;
    ConformerWordsSearcher mSearcher;
    std::map<Times, uint32_t> mEmit;  // route 0: token times to age in chunks
    std::set<Times> mBlack;
    std::map<Times, uint32_t> mInterceptEmit;  // route 1
    std::set<Times> mIntercepted;
};

}  // namespace AudioEngine::Speech::Asr
