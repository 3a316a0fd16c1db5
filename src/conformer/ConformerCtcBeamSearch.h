#pragma once

#include <memory>
#include <vector>

#include "conformer/CtcPrefixBeamSearch.h"
#include "conformer/CtcWfstBeamSearch.h"
#include "conformer/DecodeResult.h"

namespace AudioEngine::Speech::Asr {

class ConformerDecoderResource;
struct StreamConformerDebug;

struct ConformerCtcBeamSearchOptions {
    SearchType searchType = SearchType::kPrefix;
    CtcPrefixBeamSearchOptions prefixOptions;
    CtcWfstBeamSearchOptions wfstOptions;
};

class CtcBeamSearchFactory {
public:
    // An empty pointer, logged, for an unknown type, short memory, or a WFST search without a graph.
    static std::shared_ptr<CtcBeamSearchInterface> CreateCtcBeamSearch(
        unsigned channel, const ConformerCtcBeamSearchOptions& options,
        const std::shared_ptr<ConformerDecoderResource>& resource);
};

// One CTC search per channel, all of one kind, driven together chunk by chunk; turns each channel's
// n-best list into readable results. Used by the decoder's thread only.
class ConformerCtcBeamSearch {
public:
    ConformerCtcBeamSearch(unsigned channelCount, std::shared_ptr<ConformerDecoderResource> resource)
        : mChannelCount(channelCount), mResource(std::move(resource)) {}

    // Replaces all searches. False when one cannot be made.
    bool Init(const ConformerCtcBeamSearchOptions& options,
              const std::shared_ptr<StreamConformerDebug>& debug);
    // Starts a new utterance and leaves one empty result list per channel.
    void Reset();
    // One list of frames per channel; a different number of lists changes nothing.
    void Search(const std::vector<std::vector<std::vector<float>>>& frames);
    void FinalizeSearch();
    // Replaces the results by each channel's hypotheses.
    void UpdateResult(bool final);

    const std::vector<std::vector<DecodeResult>>& Results() const { return mResults; }
    const std::vector<std::shared_ptr<CtcBeamSearchInterface>>& Searches() const { return mSearches; }

private:
    std::vector<DecodeResult> GetBeamSearchResult(const std::shared_ptr<CtcBeamSearchInterface>& search,
                                                  bool final) const;

    unsigned mChannelCount;
    SearchType mSearchType = SearchType::kPrefix;
    std::shared_ptr<ConformerDecoderResource> mResource;
    std::vector<std::vector<DecodeResult>> mResults;
    std::vector<std::shared_ptr<CtcBeamSearchInterface>> mSearches;
    std::shared_ptr<StreamConformerDebug> mDebug;
};

}  // namespace AudioEngine::Speech::Asr
