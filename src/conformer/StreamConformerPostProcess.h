#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conformer/ConformerMistakeCmdWordsWakeup.h"
#include "conformer/ConformerScoreMatcher.h"
#include "conformer/ConformerShortWordsWakeup.h"

namespace AudioEngine::Speech::Asr {

struct ConformerPostProcessInfo {
    bool shortWordsAllowed = false;  // the start request allows them and no self-defined wake words exist
    int searchType = 0;
    unsigned hypothesesToInspect = 0;
    unsigned chunkCount = 0;
    float timeSec = 0.0F;  // audio decoded
    std::string route = "primary";
    std::function<bool(int)> candidateFilter;  // empty on the primary route
    WordsRemover remover;
};

// Turns one decoded chunk of all channels into one decision per channel: long words through the
// verification, short words through their tracking across chunks, and mistaken command words on
// request. A long-word wake-up may wait while a short word is being judged. Decode thread only.
class StreamConformerPostProcess {
public:
    using Hypotheses = std::vector<std::vector<DecodeResult>>;
    using Energies = std::vector<std::vector<float>>;

    StreamConformerPostProcess(unsigned decoderId, int firstChannel, int channelCount)
        : mDecoderId(decoderId), mFirstChannel(firstChannel), mChannelCount(channelCount) {}

    // False when a pointer is empty or a matcher cannot be made. A second call replaces everything.
    bool InitProcessor(const std::shared_ptr<ConformerDecoderResource>& resource,
                       const std::shared_ptr<LocalAsrEngineParams>& params);

    // True when a channel wakes; out then holds one record per channel. False with every record
    // "unconfident", or with out empty while a long word waits for a short word.
    bool PostProcess(const Hypotheses& hypotheses, const Energies& energies,
                     const ConformerPostProcessInfo& info, std::vector<DecodeResultInfo>& out);
    // Appends one record per channel.
    bool MistakePostProcess(const Hypotheses& hypotheses, const Energies& energies,
                            const ConformerPostProcessInfo& info, std::vector<DecodeResultInfo>& out);
    void Reset();

    bool IsChannelShortWordsEmitExist(size_t channel, ShortWordRouteType route) const;
    bool IsShortWordsEmitMapEmpty(ShortWordRouteType route) const;

    static void GenerateShortWordsCfg(const std::shared_ptr<LocalAsrEngineParams>& params,
                                      ConformerShortWordsConfig& config);

private:
    bool CreateShortWordsWakeup();
    bool IsShortWordsEnable() const;
    bool NormalWakeupProcess(const Hypotheses& hypotheses, const Energies& energies,
                             const ConformerPostProcessInfo& info, std::vector<DecodeResultInfo>& out);
    bool WakeupProcess(const Hypotheses& hypotheses, const Energies& energies,
                       const ConformerPostProcessInfo& info, std::vector<DecodeResultInfo>& out);
    bool ShortWordsWakeupProcess(const Hypotheses& hypotheses, const Energies& energies,
                                 const ConformerPostProcessInfo& info, std::vector<DecodeResultInfo>& out);
    static bool IsSpecificWordsWakeup(const std::vector<DecodeResultInfo>& results);
    bool NeedWaitShortWordsWakeup(const Hypotheses& hypotheses, const Energies& energies,
                                  const ConformerPostProcessInfo& info,
                                  const std::vector<DecodeResultInfo>& longResults) const;
    bool IsRejudgeSpecificWordsExist(const DecodeResultInfo& result) const;
    bool IsShortWordsPrefixSatisfy(const std::vector<DecodeResult>& hypotheses,
                                   const std::vector<float>& energies, const ConformerPostProcessInfo& info,
                                   const std::map<ConformerShortWordsWakeup::Times, uint32_t>& emit,
                                   const DecodeResultInfo& longResult) const;
    bool CheckShortWordsValid(const DecodeResult& hypothesis, int searchType,
                              const ConformerShortWordsWakeup::Times& times) const;
    bool CheckWordsValid(const DecodeResult& hypothesis, const std::vector<float>& energies, int searchType,
                         const DecodeResultInfo& longResult) const;

    unsigned mDecoderId;
    int mFirstChannel;
    int mChannelCount;
    std::shared_ptr<ConformerDecoderResource> mResource;
    std::shared_ptr<LocalAsrEngineParams> mParams;
    ConformerShortWordsConfig mShortWordsConfig;
    std::shared_ptr<ConformerScoreMatcher> mScoreMatcher;
    std::shared_ptr<ConformerMistakeCmdWordsWakeup> mMistakeMatcher;
    std::vector<std::shared_ptr<ConformerShortWordsWakeup>> mShortWords;  // per channel
};

}  // namespace AudioEngine::Speech::Asr
