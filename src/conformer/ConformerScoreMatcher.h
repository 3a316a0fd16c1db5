#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conformer/ConformerWordsSearcher.h"
#include "conformer/DecodeResult.h"

namespace AudioEngine::Speech::Asr {

class ConformerDecoderResource;
class LocalAsrEngineParams;

// Where a token's energy lies among the input frames.
struct FrameEnergyOpts {
    int stride = 4;
    int windowLength = 7;
    int frameOffset = -4;
    int leftContext = 2;
    int rightContext = 2;
    int topK = 3;
};

using WordsRemover = std::function<void(std::vector<TargetWordsInfo>&)>;

struct ConformerWordsMatchInfo {
    int searchType = 0;
    unsigned hypothesesToInspect = 0;
    WordsRemover remover;  // may drop occurrences of one hypothesis
};

// Finds the configured target words in a channel's hypotheses and picks the best occurrence that is
// probable and loud enough, short enough in time, and (for the default wake phrase) not outdone by a
// word that begins like it. Decode thread only; keeps no state between calls.
class ConformerScoreMatcher {
public:
    struct MatchTargetWordsOpts {
        int searchType = 0;
        unsigned hypothesesToInspect = 0;
        WordsRemover remover;
        const ConformerWordsSearcher* searcher = nullptr;
    };

    // The target words are the resource's words-to-text map, the similar words "PrefixSimilarWords".
    ConformerScoreMatcher(std::shared_ptr<ConformerDecoderResource> resource,
                          std::shared_ptr<LocalAsrEngineParams> params);
    ConformerScoreMatcher(std::shared_ptr<ConformerDecoderResource> resource,
                          std::shared_ptr<LocalAsrEngineParams> params, const WordKeysMap& targets,
                          const WordKeysMap& prefixSimilar);
    virtual ~ConformerScoreMatcher() = default;

    // True, with `out` filled and its result type left "unconfident", when some hypothesis holds an
    // accepted occurrence; `out` is unchanged otherwise.
    virtual bool MatchTargetWords(const std::vector<DecodeResult>& hypotheses,
                                  const std::vector<float>& energies, const ConformerWordsMatchInfo& info,
                                  DecodeResultInfo& out);

    bool MatchTargetWords(const std::vector<DecodeResult>& hypotheses, const std::vector<float>& energies,
                          const MatchTargetWordsOpts& opts, const std::vector<TargetWordsInfo>& prefixSimilar,
                          DecodeResultInfo& out) const;
    bool GetBestTargetResult(const std::vector<TargetWordsInfo>& occurrences,
                             const std::vector<TargetWordsInfo>& prefixSimilar, DecodeResultInfo& out) const;
    bool Verify(const TargetWordsInfo& occurrence, const std::vector<TargetWordsInfo>& prefixSimilar) const;
    bool VerifyWordsThres(const std::string& key, int tokenCount, const std::vector<float>& values,
                          const std::vector<std::vector<float>>& table) const;
    bool GetWordsThres(const std::string& key, int tokenCount, const std::vector<std::vector<float>>& table,
                       std::vector<float>& out) const;
    unsigned GetWordsIdx(const std::string& key, int tokenCount) const;
    static bool IsWordsScoreSatisfy(const std::vector<float>& values, const std::vector<float>& thresholds);
    bool TimeIntervalIsValid(const TargetWordsInfo& occurrence) const;
    void GetPrefixSimilarTargetWords(const std::vector<DecodeResult>& hypotheses,
                                     const ConformerWordsMatchInfo& info,
                                     std::vector<TargetWordsInfo>& out) const;
    bool CheckSpecificWordsPrefixSimilar(const std::string& specificKey, const TargetWordsInfo& occurrence,
                                         const std::vector<TargetWordsInfo>& prefixSimilar) const;
    static bool CheckPrefixSimilarTimeApproach(const std::vector<int>& a, const std::vector<int>& b,
                                               int tolerance);

    static float GetSubframeEnergy(const std::vector<float>& energies, int frame,
                                   const FrameEnergyOpts& opts);
    static void GetMatchedWordsEnergy(const std::vector<float>& energies, const std::vector<int>& times,
                                      const FrameEnergyOpts& opts, std::vector<float>& out);
    static void CalcWordsEnergy(const std::vector<float>& energies, const FrameEnergyOpts& opts,
                                std::vector<TargetWordsInfo>& occurrences);
    static FrameEnergyOpts GetFrameEnergyOpts(const std::shared_ptr<LocalAsrEngineParams>& params);
    static bool GetTargetWords(const DecodeResult& hypothesis, const ConformerWordsSearcher& searcher,
                               const WordsSearcherOpts& opts, std::vector<TargetWordsInfo>& out);

    bool IsListed(const std::string& key) const;

protected:
    std::shared_ptr<ConformerDecoderResource> mResource;
    std::shared_ptr<LocalAsrEngineParams> mParams;
    ConformerWordsSearcher mTargetSearcher;
    ConformerWordsSearcher mPrefixSimilarSearcher;
};

// The key of the default wake phrase, the only one challenged by similar words.
extern const char kDefaultWakeupKey[];

}  // namespace AudioEngine::Speech::Asr
