/*
 * Fills build requests and reads a folder of results back for comparison. Both makers set the
 * model path, the plain tree and the wake-up word; they differ in how the words arrive, as a list
 * or as JSON. A caller may overwrite fields of the returned request before handing it to a
 * Lexicon.
 */
#include "GraphRequests.h"

#include <filesystem>

#include "kit/Files.h"

namespace GraphRequests {

using AudioEngine::Speech::Asr::LexiconInfo;

LexiconInfo Keyword(const std::string& resources, const std::string& lexiconFolder,
                    std::vector<std::string> words) {
    LexiconInfo info;
    info.mInstructionMode = true;
    info.mScene = 7;
    info.mLexiconPath = lexiconFolder + "/";
    info.mResourcePath = resources + "/condict/";
    info.mInstructionPaths[LexiconInfo::kAcousticModelPath] = resources + "/mdl/nnet2.mdl";
    info.mInstructionPaths[LexiconInfo::kDecryptFolder] = lexiconFolder;
    info.mInstructionPaths[LexiconInfo::kCommandFileName] = "fillers.txt";
    // The sample's command file and tree are unencrypted; a request for encrypted ones has to
    // clear both flags.
    info.mOptionFlags[LexiconInfo::kCommandFileIsPlain] = true;
    info.mOptionFlags[LexiconInfo::kTreeIsPlain] = true;
    info.mWordList = std::move(words);
    info.mFstParamFlag = true;
    info.mWakeupWord = "柯瓦柯瓦";
    return info;
}

LexiconInfo Grammar(const std::string& resources, const std::string& lexiconFolder, int scenario,
                    std::string json) {
    LexiconInfo info;
    info.mScene = scenario;
    info.mLexiconPath = lexiconFolder;
    info.mResourcePath = resources;
    info.mRequestJson = std::move(json);
    info.mInstructionPaths[LexiconInfo::kAcousticModelPath] = resources + "/mdl/nnet2.mdl";
    info.mOptionFlags[LexiconInfo::kTreeIsPlain] = true;
    info.mWakeupWord = "柯瓦柯瓦";
    return info;
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            // Relative keys let snapshots of two different folders compare equal. Folders are not
            // recorded, so an empty map means no files, not an empty directory.
            files[entry.path().lexically_relative(folder).string()] =
                TestKit::ReadFile(entry.path().string());
        }
    }
    return files;
}

}  // namespace GraphRequests
