#include "support/WakeupCommon.h"

#include <atomic>

namespace AudioEngine::Wakeup {
namespace {

std::atomic<bool> gPackaged{false};
std::atomic<bool> gNodesExtended{false};

const char* Choose(const char* plain, const char* packaged, const char* extended = nullptr) {
    if (!gPackaged) {
        return plain;
    }
    return extended != nullptr && gNodesExtended ? extended : packaged;
}

}  // namespace

void WakeupConf::SetConf(bool packaged) {
    gPackaged = packaged;
}

void WakeupConf::SetNodesExt(bool extended) {
    gNodesExtended = extended;
}

std::string WakeupConf::GetAcousticModelTxt() {
    return Choose("/acoustic.txt", "/kws1_acousticsModel_02.pb");
}

std::string WakeupConf::GetChnHeap() {
    return Choose("/chn_heap", "/kws2_domainDict_01.dat");
}

std::string WakeupConf::GetChnTrie() {
    return Choose("/chn-darts.dic", "/kws2_domainDict_02.dat");
}

std::string WakeupConf::GetEngHeap() {
    return Choose("/eng_heap", "/kws2_domainDict_06.dat");
}

std::string WakeupConf::GetEngTrie() {
    return Choose("/eng-darts.dic", "/kws2_domainDict_07.dat");
}

std::string WakeupConf::GetPhones() {
    return Choose("/phones.txt", "/kws2_domainDict_08.dat");
}

std::string WakeupConf::GetPinYinDict() {
    return Choose("/pinyin2cmu", "/kws2_domainDict_09.dat");
}

std::string WakeupConf::GetTree() {
    return Choose("/tree", "/kws2_domainDict_10.dat");
}

std::string WakeupConf::GetAllModelConf() {
    return Choose("/allmodel_wakeup_config", "/kws1_domainDict_01.dat");
}

std::string WakeupConf::GetPhraseBgWords() {
    return Choose("/dsp002.json", "/kws1_domainDict_13.dat");
}

std::string WakeupConf::GetWakeupConf() {
    return Choose("/wakeup_config", "/kws1_domainDict_02.dat", "/kws1_domainDict_14.dat");
}

std::string WakeupConf::GetBgWordsList() {
    return Choose("/bg_words_list", "/kws1_domainDict_03.dat", "/kws1_domainDict_15.dat");
}

std::string WakeupConf::GetBgWordsListProper() {
    return Choose("/proper_bg_words_list", "/kws1_domainDict_04.dat", "/kws1_domainDict_16.dat");
}

std::string WakeupConf::GetG2PTxt() {
    return Choose("/g2p.txt", "/kws1_domainDict_07.dat", "/kws1_domainDict_17.dat");
}

std::string WakeupConf::GetG2PTxtProper() {
    return Choose("/proper_g2p.txt", "/kws1_domainDict_08.dat", "/kws1_domainDict_18.dat");
}

std::string WakeupConf::GetPhraseSoloWords() {
    return Choose("/dsp001.json", "/kws1_domainDict_12.dat", "/kws1_domainDict_19.dat");
}

std::string WakeupConf::GetE2EModel() {
    return "/kws1_acousticsModel_03.pb";
}

}  // namespace AudioEngine::Wakeup
