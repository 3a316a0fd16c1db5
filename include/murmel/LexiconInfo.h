#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace AudioEngine::Speech::Asr {

// A request to build a decoding graph (AsrEngine::UpdateLexiconSync) or to check a phrase
// (AsrEngine::CheckPhraseValid). docs/resources.md names the files that are read and written.
//
// There are two modes. Instruction mode builds a keyword graph from mWordList and a command dictionary.
// Grammar mode builds a command graph from the scenario's grammar and the words in mRequestJson.
struct LexiconInfo {
    // Positions in mInstructionPaths; position 2 is not used.
    static constexpr size_t kAcousticModelPath = 0;  // the model whose version trailer the graph gets
    static constexpr size_t kDecryptFolder = 1;      // an encrypted command dictionary is decrypted under it
    static constexpr size_t kCommandFileName = 3;    // the command dictionary, appended to mResourcePath

    // Positions in mOptionFlags.
    static constexpr size_t kCommandFileIsPlain = 0;  // the command dictionary is not encrypted
    static constexpr size_t kTreeIsPlain = 1;         // the decision tree is not encrypted

    // The folder that receives the graph. In instruction mode it ends in "/"; in grammar mode the scenario's
    // folder is made inside it.
    std::string mLexiconPath;
    // The resource folder. In instruction mode it holds the dictionaries and ends in "/".
    std::string mResourcePath;
    // Grammar mode: {"lexicon": {slot: [word, ...]}, "lexicon_attr": {slot: {"support_fuzzy_matching":
    // true}}}.
    std::string mRequestJson;
    // See the positions above.
    std::array<std::string, 4> mInstructionPaths;
    // Instruction mode: the wake phrases, in Chinese or English.
    std::vector<std::string> mWordList;
    // The ScenarioType that will use the graph. It selects the graph's folder or file names.
    int mScene = 0;
    // Settings of the large-vocabulary scenarios; no builder of this library reads them.
    int mLongHotwordsThres = 0;
    bool mSupportLongVoiceFlag = false;
    // True for instruction mode, false for grammar mode.
    bool mInstructionMode = false;
    // Instruction mode: the dictionaries have their packaged, numbered names. Stays on for the whole process.
    bool mPackagedNames = false;
    // Instruction mode: use the extended-node tree and phone list. Stays on for the whole process.
    bool mNodesExt = false;
    // 0 for Chinese, 1 for English. English takes the tree and phone list from "condict" two folders up.
    int mLanguage = 0;
    // Instruction mode: allow silence between the syllables of a wake phrase.
    bool mFstParamFlag = false;
    // The phrase that CheckPhraseValid examines, and shortens if it is too long.
    std::string mPhrase;
    // See the positions above.
    std::array<bool, 2> mOptionFlags{};
    // Instruction mode, scenarios above 407: the parameter record (0 to 12) whose graph is built.
    int mUpdateIndex = -1;
    // Instruction mode: the context width and the central position of the decision tree.
    int mFstParamInt1 = 3;
    int mFstParamInt2 = 1;
    // The wake phrase of the conformer's keyword graph.
    std::string mWakeupWord;
    // Its weight in that graph. UpdateLexiconSync overwrites it with the configured one.
    float mWakeupWordWeight = -1.0F;
};

}  // namespace AudioEngine::Speech::Asr
