/*
 * Builds the CTC search that the options name and returns it through the common interface. Callers
 * must check for null: it stands for a search that could not be made, a WFST search that is not
 * ready, or an unknown type.
 */
#include "conformer/ConformerCtcBeamSearch.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "CtcBeamSearchFactory";

}  // namespace

std::shared_ptr<CtcBeamSearchInterface> CtcBeamSearchFactory::CreateCtcBeamSearch(
    unsigned channel, const ConformerCtcBeamSearchOptions& options,
    const std::shared_ptr<ConformerDecoderResource>& resource) {
    switch (options.searchType) {
        case SearchType::kPrefix:
            return MakeSharedNoThrow<CtcPrefixBeamSearch>(channel, options.prefixOptions, resource);
        case SearchType::kWfst: {
            auto search = MakeSharedNoThrow<CtcWfstBeamSearch>(channel, options.wfstOptions, resource);
            if (search != nullptr && !search->Ready()) {
                return nullptr;
            }
            return search;
        }
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    LOGE("unknown search type %{public}d", static_cast<int>(options.searchType));
    return nullptr;
}

}  // namespace AudioEngine::Speech::Asr
