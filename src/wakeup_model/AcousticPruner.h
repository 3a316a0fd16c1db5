#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <murmel/AcousticPrunerWrapper.h>

#include "wakeup_model/AcE2EModelInfo.h"
#include "wakeup_model/AcKws1ModelInfo.h"
#include "wakeup_model/AcousticPrunerExtra.h"
#include "wakeup_model/DspRecords.h"

namespace AudioEngine::Speech::Asr {
class FstMaker;
}

namespace AudioEngine::Asr {

// Prepares one wake-up model per run: pronunciation dictionaries and a command list for the wake words, a
// wake-up graph with background words, the acoustic model pruned to the pdfs that graph uses, the graph
// again over the pruned model, and the DSP file "wakeup_dsp_config". Every file of a run lands in the
// output folder, which the destructor empties.
//
// One thread at a time, except Cancel(), which any thread may call. Failures are logged and returned.
class AcousticPruner {
public:
    AcousticPruner(bool packagedNames, bool extendedNodes);
    ~AcousticPruner();
    AcousticPruner(const AcousticPruner&) = delete;
    AcousticPruner& operator=(const AcousticPruner&) = delete;

    // The steps of one run, in this order.
    void SetAcousticFeature(const bool* features, uint32_t count);
    void ResetParams();
    bool SetResourcePath(const std::string& resPath, const std::string& modelPath,
                         const std::string& outPath);
    void SetWakeupType(bool wakeupType) { mState.mWakeupType = wakeupType; }
    bool AddWords(const std::vector<std::string>& words);
    bool AddPinyinPhoneList(const std::vector<std::string>& pinyins,
                            const std::vector<std::vector<int32_t>>& phoneIds);
    bool Process(uint32_t pruneType, MultiModelType type);

    // The running run fails at its next check, and so does every later run of this pruner.
    void Cancel() { mIsCancel = true; }

private:
    bool GenModel(uint32_t pruneType, MultiModelType type);
    bool PruneModel(MultiModelType type);
    bool Preprune();
    bool Prune(const std::string& textModelPath);
    bool GetPrunedFstTxt(const std::string& modelPath);
    bool GenerateAllModel(MultiModelType type);
    bool MakeDspResource(MultiModelType type);
    bool CreateDict();
    bool MakeFst(const std::string& triePath, const std::string& heapPath, const std::string& modelPath,
                 const std::string& folder);
    bool OpenG2pDict(Speech::Asr::FstMaker& maker, const std::string& triePath, const std::string& heapPath);
    bool ConvertFst2Text(const std::string& graphPath, const std::string& textPath);
    std::string GetAcousticFilePath(const std::string& name) const;
    void SetDictPaths();
    bool IsCancelled(const char* where) const;
    void ClearResources();

    // The command list of a graph build.
    void AddSoloWords();
    bool MakeCmdList(const std::vector<std::string>& words, const std::vector<std::string>& soloWords,
                     bool withBgWords);
    void SelectBgWordsPath(const std::vector<std::string>& words);
    bool CheckBgWordsFile();
    bool AddBgWords(std::vector<std::string>& words);
    bool GetConfWords(std::vector<std::string>& words, const std::string& path, const char* key) const;
    bool GetWordsFromFile(std::vector<std::string>& words, const std::string& path) const;
    bool GenerateCmdFile(const std::vector<std::string>& words, const std::vector<std::string>& soloWords,
                         const std::vector<std::string>& bgWords) const;

    PrunerState mState;
    std::vector<std::string> mSoloWords;
    std::string mChnTriePath, mChnHeapPath, mEngTriePath, mEngHeapPath;
    std::string mCmdListPath;
    std::string mBgWordsPath, mBgWordsDecryptPath;
    std::string mUnprunedFstPath, mPrunedFstPath;
    std::atomic<bool> mIsCancel{false};
    std::vector<std::string> mId2Phone;
    std::unique_ptr<AcousticPrunerExtra> mPrunerExtra;
    std::shared_ptr<AcKws1ModelInfo> mKws1Info;
    std::shared_ptr<AcE2EModelInfo> mE2EInfo;
};

}  // namespace AudioEngine::Asr
