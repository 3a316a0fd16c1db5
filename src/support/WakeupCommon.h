#pragma once

#include <string>

namespace AudioEngine::Wakeup {

// The file names of the pronunciation dictionaries and of wake-up model preparation, each with a
// leading "/". A resource folder has them either under plain names or, packaged, under numbered
// ones. The two switches that choose are process-wide, start off, and may be used from any thread.
class WakeupConf {
public:
    static void SetConf(bool packaged);

    // Only matters for packaged names.
    static void SetNodesExt(bool extended);

    static std::string GetAcousticModelTxt();
    static std::string GetChnHeap();
    static std::string GetChnTrie();
    static std::string GetEngHeap();
    static std::string GetEngTrie();
    static std::string GetPhones();
    static std::string GetPinYinDict();
    static std::string GetTree();
    static std::string GetAllModelConf();
    static std::string GetPhraseBgWords();
    static std::string GetWakeupConf();
    static std::string GetBgWordsList();
    static std::string GetBgWordsListProper();
    static std::string GetG2PTxt();
    static std::string GetG2PTxtProper();
    static std::string GetPhraseSoloWords();
    static std::string GetE2EModel();
};

}  // namespace AudioEngine::Wakeup
