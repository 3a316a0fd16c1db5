// The texts that a keyword graph is built from, as outside bytes: the phrases, one a line, the command
// dictionary, the table from syllables to phones and the phone table. The tries, heaps, tree and model are
// the sample's.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <murmel/EngineTypes.h>
#include <murmel/LexiconInfo.h>

#include "FuzzInput.h"
#include "graph/build/FstMakeImpl.h"

using namespace AudioEngine::Speech::Asr;

namespace {

const std::string& Resources() {
    return MurmelFuzz::CopyFolder(MURMEL_FUZZ_RESOURCES, "res");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = MurmelFuzz::SplitInput(data, size, 4);
    const std::string& folder = Resources();
    MurmelFuzz::WriteInput(parts[1], "res/condict/fillers.txt");
    MurmelFuzz::WriteInput(parts[2], "res/condict/pinyin2cmu");
    MurmelFuzz::WriteInput(parts[3], "res/condict/phones.txt");
    std::filesystem::remove_all(folder + "/data");
    std::filesystem::create_directories(folder + "/data");

    LexiconInfo info;
    info.mInstructionMode = true;
    info.mScene = SCENARIO_KWS_NORMAL;
    info.mLexiconPath = folder + "/data/";
    info.mResourcePath = folder + "/condict/";
    info.mInstructionPaths[LexiconInfo::kAcousticModelPath] = folder + "/mdl/nnet2.mdl";
    info.mInstructionPaths[LexiconInfo::kDecryptFolder] = folder + "/data";
    info.mInstructionPaths[LexiconInfo::kCommandFileName] = "fillers.txt";
    info.mOptionFlags = {true, true};
    info.mFstParamFlag = true;
    for (std::string_view phrases = parts[0]; !phrases.empty();) {
        const size_t end = phrases.find('\n');
        info.mWordList.emplace_back(phrases.substr(0, end));
        phrases.remove_prefix(end == std::string_view::npos ? phrases.size() : end + 1);
    }
    FstMakeImpl().Update(info);
    return 0;
}
