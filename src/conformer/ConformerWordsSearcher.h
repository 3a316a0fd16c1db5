#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/ShortWordsWakeupConfig.h"
#include "conformer/DecodeResult.h"

namespace AudioEngine::Speech::Asr {

struct WordsSearcherOpts {
    int searchType = 0;       // 0: token scores are logarithms
    int hypothesisIndex = 0;  // written into each occurrence
};

// Finds target words, given by their keys "(u1)^(u2)...", as runs of tokens in a hypothesis.
class ConformerWordsSearcher {
public:
    // Keys of fewer than two units are left out; a key keeps its first text.
    void GenerateWordsMap(const WordKeysMap& textToKeys);

    std::string GetChnWords(const std::string& key) const;

    // Appends every occurrence of every key, in key order. True when any matched.
    bool GetMatchedTargetWords(const DecodeResult& hypothesis, const WordsSearcherOpts& opts,
                               std::vector<TargetWordsInfo>& out) const;
    // The occurrences of one key; they never overlap.
    bool GetMatchedTargetWords(const DecodeResult& hypothesis, const std::string& key,
                               const std::vector<std::string>& keyTokens, const WordsSearcherOpts& opts,
                               std::vector<TargetWordsInfo>& out) const;

    const std::map<std::string, std::vector<std::string>>& Keys() const { return mKeyTokens; }

private:
    std::map<std::string, std::vector<std::string>> mKeyTokens;
    std::map<std::string, std::string> mKeyTexts;
};

// Text to keys, from key to text.
void ConvertWordsMap(const std::map<std::string, std::string>& keyToText, WordKeysMap& textToKeys);

// The scores, exponentiated for the prefix search's logarithms.
std::vector<float> GetWordsScore(std::vector<float>::const_iterator first,
                                 std::vector<float>::const_iterator last, int searchType);

}  // namespace AudioEngine::Speech::Asr
