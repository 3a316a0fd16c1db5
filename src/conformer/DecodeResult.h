#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace AudioEngine::Speech::Asr {

struct WordPiece {
    std::string word;
    int32_t start = 0;
    int32_t end = 0;
};

// One n-best hypothesis of a conformer channel.
struct DecodeResult {
    float score = -FLT_MAX;           // a log score for the prefix search
    std::string sentence;             // the symbols joined
    std::string tokenString;          // the tokens joined with "^"
    std::vector<std::string> tokens;  // "(" + unit + ")" each
    std::vector<int> tokenTimes;      // output frames since the search's reset
    std::vector<float> tokenProbs;    // log-probabilities (prefix) or probabilities (WFST)
    std::vector<WordPiece> wordPieces;
};

// One occurrence of a target word in a hypothesis.
struct TargetWordsInfo {
    int hypothesisIndex = 0;
    uint64_t startPosition = 0;  // of the first matched token
    int tokenCount = 0;
    std::string key;   // "(u1)^(u2)..."
    std::string text;  // display text, "" when unknown
    float score = 0.0F;
    std::vector<std::string> tokens;
    std::vector<float> tokenProbs;  // linear
    std::vector<int> tokenTimes;
    float energy = 0.0F;
    std::vector<float> tokenEnergies;
};

// A channel's wake-up decision.
struct DecodeResultInfo {
    void Clear() { *this = DecodeResultInfo(); }

    std::string resultType = "unconfident";
    std::string pinyin;  // key of the chosen word
    std::string word;    // its display text
    float score = 0.0F;  // mean token probability
    float energy = 0.0F;
    bool listed = false;
    bool reportFlag = false;
    int timeInterval = 0;
    int wordStartFrame = 0;
    int wordEndFrame = 0;
    int triggerType = 0;
    std::vector<std::string> tokens;
    std::vector<int> tokenTimes;
    std::vector<float> tokenProbs;
    std::vector<float> tokenEnergies;
};

}  // namespace AudioEngine::Speech::Asr
