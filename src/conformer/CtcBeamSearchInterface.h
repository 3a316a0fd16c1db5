#pragma once

#include <cstdint>
#include <vector>

namespace AudioEngine::Speech::Asr {

enum class SearchType : int32_t {
    kPrefix = 0,  // log token scores
    kWfst = 1,    // linear token scores
};

// The CTC search of one channel, fed chunk after chunk on the decoder's thread. Its five result
// lists hold one entry per hypothesis, best first, as of the last Search or FinalizeSearch.
class CtcBeamSearchInterface {
public:
    virtual ~CtcBeamSearchInterface() = default;

    // Starts a new utterance.
    virtual void Reset() = 0;
    // Consumes one chunk: logp[t][u] is the log-probability of unit u at frame t.
    virtual void Search(const std::vector<std::vector<float>>& logp) = 0;
    // Closes the utterance.
    virtual void FinalizeSearch() = 0;
    virtual SearchType Type() const = 0;

    // The hypotheses as unit sequences.
    virtual const std::vector<std::vector<int>>& Inputs() const = 0;
    // The hypotheses as output symbols.
    virtual const std::vector<std::vector<int>>& Outputs() const = 0;
    virtual const std::vector<float>& Likelihood() const = 0;
    // Per token, the frame since the last Reset at which it was emitted.
    virtual const std::vector<std::vector<int>>& Times() const = 0;
    // Per token, its score at that frame.
    virtual const std::vector<std::vector<float>>& TimesProb() const = 0;
};

}  // namespace AudioEngine::Speech::Asr
