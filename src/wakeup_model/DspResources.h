#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <murmel/AcousticPrunerWrapper.h>

#include "wakeup_model/AcE2EModelInfo.h"
#include "wakeup_model/AcKws1ModelInfo.h"
#include "wakeup_model/AcousticPrunerExtra.h"
#include "wakeup_model/DspRecords.h"

namespace AudioEngine::Asr {

// Prepares the tables of the DSP file from the pruned model's text, the pruned graph's text and words, and
// the resource folder's thresholds, then writes the file. Works on the pruner's state.
//
// One thread at a time. Failures are logged.
class DspResources {
public:
    DspResources(PrunerState& state, AcousticPrunerExtra& extra, std::shared_ptr<AcKws1ModelInfo> modelInfo,
                 std::shared_ptr<AcE2EModelInfo> e2eInfo);

    // PrepareForWrite, WriteBinResource and CheckFileValid: "wakeup_dsp_config" in the output folder.
    bool MakeDspResource(MultiModelType type);

    bool PrepareForWrite(MultiModelType type);
    bool WriteBinResource(const std::string& path, MultiModelType type);
    bool CheckFileValid(const std::string& path) const;

    bool GetMdlResource(const std::string& modelPath, const std::string& graphTextPath);
    bool GetFstResource(const std::string& graphTextPath);
    // Each pair is a wake word and its phones.
    bool GetTgtResource(const std::string& wordsPath,
                        const std::vector<std::pair<std::string, std::vector<int32_t>>>& targets);

    // Whether the graph records are 32 bits wide.
    bool UseWideRecords(MultiModelType type) const;
    bool NeedExtraFlag(MultiModelType type) const;

    PruneInfo MakePruneInfo(MultiModelType type) const;

private:
    // The end-to-end section's announced size for the prune types that append it, else 0. False when
    // it cannot be computed.
    bool GetE2EModelSize(MultiModelType type, uint32_t& size);
    bool CheckPhone(int phone) const;

    PrunerState& mState;
    AcousticPrunerExtra& mExtra;
    std::shared_ptr<AcKws1ModelInfo> mModelInfo;
    std::shared_ptr<AcE2EModelInfo> mE2EInfo;
};

}  // namespace AudioEngine::Asr
