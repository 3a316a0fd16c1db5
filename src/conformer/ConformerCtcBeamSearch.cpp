/*
 * Runs one beam search per channel and turns the hypotheses into text results. Init makes the
 * searches through the factory, Search feeds each channel its frames, FinalizeSearch closes them,
 * and UpdateResult rebuilds mResults from what the searches hold at that moment. New frames
 * therefore do not show in the results until UpdateResult is called. The resource has to be loaded
 * by then, as its symbol tables turn ids into text.
 */
#include "conformer/ConformerCtcBeamSearch.h"

#include "conformer/ConformerDecoderResource.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "ConformerCtcBeamSearch";

// Both must equal the symbols that ConformerContextGraph adds to the table, or the tags would be
// taken for tokens below.
constexpr char kStartTag[] = "<context>";
constexpr char kEndTag[] = "</context>";

}  // namespace

bool ConformerCtcBeamSearch::Init(const ConformerCtcBeamSearchOptions& options,
                                  const std::shared_ptr<StreamConformerDebug>& debug) {
    mDebug = debug;
    mSearchType = options.searchType;
    mSearches.clear();
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        auto search = CtcBeamSearchFactory::CreateCtcBeamSearch(channel, options, mResource);
        if (search == nullptr) {
            LOGE("create beam search failed, %{public}u", channel);
            // The searches of earlier channels stay in the list. Search then refuses one list per
            // channel, as the counts differ, and UpdateResult gives the missing channels empty
            // results.
            return false;
        }
        mSearches.push_back(std::move(search));
    }
    Reset();
    return true;
}

void ConformerCtcBeamSearch::Reset() {
    for (const auto& search : mSearches) {
        search->Reset();
    }
    // Old results would be judged again after a failed inference, and wake once more.
    mResults.assign(mChannelCount, {});
    LOGI("reset cmpl");
}

void ConformerCtcBeamSearch::Search(const std::vector<std::vector<std::vector<float>>>& frames) {
    if (frames.size() != mSearches.size()) {
        LOGE("search failed, invalid params");
        return;
    }
    for (size_t channel = 0; channel < frames.size(); ++channel) {
        mSearches[channel]->Search(frames[channel]);
    }
}

void ConformerCtcBeamSearch::FinalizeSearch() {
    for (const auto& search : mSearches) {
        search->FinalizeSearch();
    }
}

void ConformerCtcBeamSearch::UpdateResult(bool final) {
    mResults.clear();
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        // Either branch adds one entry, so that an index into mResults stays a channel number.
        if (channel < mSearches.size() && mSearches[channel] != nullptr) {
            mResults.push_back(GetBeamSearchResult(mSearches[channel], final));
        } else {
            mResults.emplace_back();
        }
    }
}

std::vector<DecodeResult> ConformerCtcBeamSearch::GetBeamSearchResult(
    const std::shared_ptr<CtcBeamSearchInterface>& search, bool final) const {
    const bool wfst = mSearchType == SearchType::kWfst;
    const auto& hypotheses = wfst ? search->Inputs() : search->Outputs();
    const auto& likelihood = search->Likelihood();
    const auto& timesProb = search->TimesProb();
    const auto& times = search->Times();
    // Scores are paired with hypotheses by index, which unequal sizes would break.
    if (hypotheses.size() != likelihood.size()) {
        LOGE("update result failed, hypotheses size or likelihood size is invalid, %{public}d",
             final ? 1 : 0);
        return {};
    }
    const fst::SymbolTable* table = nullptr;
    if (mResource != nullptr) {
        // The WFST search is read from its input side, which holds units; mSymbolTable is the word
        // table there and would give wrong text.
        table = wfst ? mResource->mUnitTable.get() : mResource->mSymbolTable.get();
    }
    if (table == nullptr) {
        LOGE("symbol table is null");
        return {};
    }
    std::vector<DecodeResult> results;
    results.reserve(hypotheses.size());
    for (size_t i = 0; i < hypotheses.size(); ++i) {
        DecodeResult result;
        result.score = likelihood[i];
        // The probability and time lists may be shorter than the hypotheses; results beyond their
        // end keep empty ones.
        if (i < timesProb.size()) {
            result.tokenProbs = timesProb[i];
        }
        if (i < times.size()) {
            result.tokenTimes = times[i];
        }
        for (int id : hypotheses[i]) {
            // For units x and y the prefix search gives the sentence "xy" and the WFST search " x
            // y" with a leading blank; both give the tokenString "(x)^(y)". An id the table lacks
            // yields an empty symbol and thus the token "()".
            const std::string symbol = table->Find(id);
            if (wfst) {
                result.sentence += " ";
            }
            result.sentence += symbol;
            // Tags stay in the sentence but are left out of tokens and tokenString.
            if (symbol == kStartTag || symbol == kEndTag) {
                continue;
            }
            if (!result.tokenString.empty()) {
                result.tokenString += "^";
            }
            result.tokenString += "(" + symbol + ")";
            result.tokens.push_back("(" + symbol + ")");
        }
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace AudioEngine::Speech::Asr
