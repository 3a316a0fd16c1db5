/*
 * Finds configured key words in a decoder hypothesis by exact comparison of token sequences.
 * GenerateWordsMap first splits the keys into tokens; until it has run, the search over all keys
 * has nothing to look for. Each occurrence found is appended to the output with its position, its
 * text and its own slice of token probabilities and times.
 */
#include "conformer/ConformerWordsSearcher.h"

#include <algorithm>
#include <cmath>

#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "ConformerScoreMatcher";

constexpr int kPrefixSearch = 0;

}  // namespace

// Inverts the map, so several keys may share one text. Entries already in textToKeys stay and are
// added to.
void ConvertWordsMap(const std::map<std::string, std::string>& keyToText, WordKeysMap& textToKeys) {
    for (const auto& [key, text] : keyToText) {
        textToKeys[text].push_back(key);
    }
}

std::vector<float> GetWordsScore(std::vector<float>::const_iterator first,
                                 std::vector<float>::const_iterator last, int searchType) {
    std::vector<float> scores(first, last);
    // Prefix search scores are logarithms and become probabilities here, for example -0.693
    // becomes about 0.5. Scores of other search types pass through unchanged.
    if (searchType == kPrefixSearch) {
        for (float& score : scores) {
            score = std::exp(score);
        }
    }
    return scores;
}

void ConformerWordsSearcher::GenerateWordsMap(const WordKeysMap& textToKeys) {
    mKeyTokens.clear();
    mKeyTexts.clear();
    for (const auto& [text, keys] : textToKeys) {
        for (const std::string& key : keys) {
            std::vector<std::string> tokens = Utils::StringUtil::Split(key, "^");
            // A key that splits into fewer than two tokens enters neither map, so it is not
            // searched for and GetChnWords gives an empty string for it.
            if (tokens.size() >= 2) {
                mKeyTokens.emplace(key, std::move(tokens));
                mKeyTexts.emplace(key, text);
            }
        }
    }
}

std::string ConformerWordsSearcher::GetChnWords(const std::string& key) const {
    const auto found = mKeyTexts.find(key);
    return found == mKeyTexts.end() ? std::string() : found->second;
}

bool ConformerWordsSearcher::GetMatchedTargetWords(const DecodeResult& hypothesis,
                                                   const WordsSearcherOpts& opts,
                                                   std::vector<TargetWordsInfo>& out) const {
    bool matched = false;
    for (const auto& [key, tokens] : mKeyTokens) {
        // The call stands left of the || so that it runs for every key; the other way round, the
        // first match would short-circuit the remaining keys.
        matched = GetMatchedTargetWords(hypothesis, key, tokens, opts, out) || matched;
    }
    return matched;
}

bool ConformerWordsSearcher::GetMatchedTargetWords(const DecodeResult& hypothesis, const std::string& key,
                                                   const std::vector<std::string>& keyTokens,
                                                   const WordsSearcherOpts& opts,
                                                   std::vector<TargetWordsInfo>& out) const {
    const auto& tokens = hypothesis.tokens;
    // One position indexes all three vectors below, so unequal lengths would let the iterators run
    // past the end of the shorter ones.
    if (tokens.size() != hypothesis.tokenTimes.size() || tokens.size() != hypothesis.tokenProbs.size()) {
        LOGE("get target words failed, times, times prob or words vec size is not equal");
        return false;
    }
    // std::search finds an empty pattern at once, and the loop would then advance by zero tokens
    // and not end.
    if (keyTokens.empty()) {
        return false;
    }
    bool found = false;
    auto from = tokens.begin();
    while (true) {
        const auto match = std::search(from, tokens.end(), keyTokens.begin(), keyTokens.end());
        if (match == tokens.end()) {
            return found;
        }
        // Counted from the start of the hypothesis, not from the point where this search resumed,
        // since it also offsets the probabilities and times.
        const auto position = static_cast<size_t>(match - tokens.begin());
        const size_t count = keyTokens.size();
        TargetWordsInfo info;
        info.hypothesisIndex = opts.hypothesisIndex;
        info.startPosition = position;
        info.tokenCount = static_cast<int>(count);
        info.key = key;
        info.text = GetChnWords(key);
        // This is the score of the whole hypothesis, shared by all its matches; the word's own
        // confidence is in tokenProbs.
        info.score = opts.searchType == kPrefixSearch ? std::exp(hypothesis.score) : hypothesis.score;
        info.tokens = keyTokens;
        const auto probs = hypothesis.tokenProbs.begin() + static_cast<std::ptrdiff_t>(position);
        info.tokenProbs = GetWordsScore(probs, probs + static_cast<std::ptrdiff_t>(count), opts.searchType);
        const auto times = hypothesis.tokenTimes.begin() + static_cast<std::ptrdiff_t>(position);
        info.tokenTimes.assign(times, times + static_cast<std::ptrdiff_t>(count));
        out.push_back(std::move(info));
        found = true;
        // Resuming behind the match keeps occurrences of one key from overlapping: key tokens a, a
        // in a hypothesis a, a, a match once, at position 0. Different keys may still cover the
        // same tokens.
        from = match + static_cast<std::ptrdiff_t>(count);
    }
}

}  // namespace AudioEngine::Speech::Asr
