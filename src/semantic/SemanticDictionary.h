#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace AudioEngine::Speech::Asr {

// The vocabularies of the command chain, read from one resource folder: the transducer's tokens, the
// intent classifier's vocabulary and the English and Chinese names of the intents. Lines are taken whole,
// a carriage return included. Immutable once loaded, so that any number of decode threads may read it
// while other decoders load or drop their own.
class SemanticDictionary {
public:
    static constexpr uint32_t kNoIntent = UINT32_MAX;

    // Reads the four files of the folder. Null, after logging why, when one is missing or the vocabulary
    // has no "[UNK]" line.
    static std::shared_ptr<const SemanticDictionary> Load(const std::string& folder);

    // Appends the vocabulary id of each token; a token without its own entry gets the id of "[UNK]".
    // False at the first token that the token list lacks, keeping the ids appended before it.
    bool Translate(const std::vector<uint32_t>& tokens, std::vector<uint32_t>& vocabIds) const;

    // The token's text, or empty for an unknown token.
    std::string GetLabel(uint32_t token) const;
    // Each token's text followed by a blank.
    std::string GetLabels(const std::vector<uint32_t>& tokens) const;

    // The Chinese command text of an intent, or empty for intent 8 and the ids the list lacks.
    std::string TransferIntentToChinese(uint32_t intent) const;

private:
    enum DictionaryType { TOKEN_LIST = 0, VOCABULARY = 1, ENGLISH_INTENTS = 2, CHINESE_INTENTS = 3 };

    bool ReadDictionary(const std::string& path, DictionaryType type);
    bool CreateTransMap();

    std::map<uint32_t, std::string> mTokens;
    std::map<std::string, uint32_t> mVocabulary;  // a repeated text keeps its last line
    std::map<uint32_t, uint32_t> mTranslation;    // token id to vocabulary id
    std::vector<std::string> mEnglishIntents;
    std::vector<std::string> mChineseIntents;
};

}  // namespace AudioEngine::Speech::Asr
