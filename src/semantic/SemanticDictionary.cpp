#include "semantic/SemanticDictionary.h"

#include <fstream>

#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "SemanticUtils";
constexpr char kUnknownText[] = "[UNK]";
constexpr uint32_t kSilencedIntent = 8;  // never reported

}  // namespace

std::shared_ptr<const SemanticDictionary> SemanticDictionary::Load(const std::string& folder) {
    struct File {
        const char* name;
        DictionaryType type;
    };
    static constexpr File kFiles[] = {{"/hanzi_en_5856.txt", TOKEN_LIST},
                                      {"/vocab.txt", VOCABULARY},
                                      {"/semantic_english_command.txt", ENGLISH_INTENTS},
                                      {"/semantic_chinese_command.txt", CHINESE_INTENTS}};
    auto dictionary = MakeSharedNoThrow<SemanticDictionary>();
    if (!dictionary) {
        LOGE("dictionary allocation failed");
        return nullptr;
    }
    for (const File& file : kFiles) {
        if (!dictionary->ReadDictionary(folder + file.name, file.type)) {
            return nullptr;
        }
    }
    if (!dictionary->CreateTransMap()) {
        LOGE("CreateTransMap fail");
        return nullptr;
    }
    return dictionary;
}

bool SemanticDictionary::ReadDictionary(const std::string& path, DictionaryType type) {
    std::ifstream file(path);
    if (!file) {
        LOGE("open file:%{public}s fail", path.c_str());
        return false;
    }
    std::string line;
    for (uint32_t index = 0; std::getline(file, line); ++index) {
        switch (type) {
            case TOKEN_LIST:
                mTokens[index] = line;
                break;
            case VOCABULARY:
                mVocabulary[line] = index;
                break;
            case ENGLISH_INTENTS:
                mEnglishIntents.push_back(line);
                break;
            case CHINESE_INTENTS:
                mChineseIntents.push_back(line);
                break;
        }
    }
    return true;
}

bool SemanticDictionary::CreateTransMap() {
    const auto unknown = mVocabulary.find(kUnknownText);
    if (unknown == mVocabulary.end()) {
        return false;
    }
    for (const auto& [token, text] : mTokens) {
        const auto entry = mVocabulary.find(text);
        mTranslation[token] = entry == mVocabulary.end() ? unknown->second : entry->second;
    }
    return true;
}

bool SemanticDictionary::Translate(const std::vector<uint32_t>& tokens,
                                   std::vector<uint32_t>& vocabIds) const {
    for (const uint32_t token : tokens) {
        const auto entry = mTranslation.find(token);
        if (entry == mTranslation.end()) {
            LOGE("invalid input");
            return false;
        }
        vocabIds.push_back(entry->second);
    }
    return true;
}

std::string SemanticDictionary::GetLabel(uint32_t token) const {
    const auto entry = mTokens.find(token);
    return entry == mTokens.end() ? std::string() : entry->second;
}

std::string SemanticDictionary::GetLabels(const std::vector<uint32_t>& tokens) const {
    std::string text;
    for (const uint32_t token : tokens) {
        text += GetLabel(token);
        text += ' ';
    }
    return text;
}

std::string SemanticDictionary::TransferIntentToChinese(uint32_t intent) const {
    if (intent == kSilencedIntent || intent >= mChineseIntents.size()) {
        return {};
    }
    const char* english =
        intent < mEnglishIntents.size() ? mEnglishIntents[intent].c_str() : "(no English name)";
    LOGI("intent[%{public}d] = %{public}s", static_cast<int>(intent), english);
    return mChineseIntents[intent];
}

}  // namespace AudioEngine::Speech::Asr
