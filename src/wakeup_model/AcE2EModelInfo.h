#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <murmel/AcousticPrunerWrapper.h>

namespace AudioEngine::Asr {

// What the pipeline hands to the end-to-end section.
struct PruneInfo {
    uint32_t pruneType = 0;
    uint32_t modelType = 0;
    std::string resPath;
    std::string outPath;
    uint32_t e2eBypass = 0;
    uint32_t e2eHiddenSize = 0;
    uint32_t e2eLowThreshold = 0;
};

// The end-to-end section of the DSP file, copied from a text description of the end-to-end keyword model
// in the parent of the resource folder. The text is checked whole before anything is written.
// One thread at a time; failures are logged.
class AcE2EModelInfo {
public:
    static constexpr uint32_t kSizeFailed = UINT32_MAX;

    // The text model of the scene: its own file when the folder has it, else the common one.
    static std::string E2EGetModelPath(MultiModelType type, const std::string& resPath);

    // The section's body size (items 2 to 5), or kSizeFailed for a text model that cannot be read or
    // does not fit the section. `fill` gets the fill length.
    uint32_t E2EGetModelSize(uint32_t& fill, const PruneInfo& info);

    // Appends the section to "wakeup_dsp_config" in the output folder.
    bool PruneE2E(const PruneInfo& info);

private:
    struct Array {
        uint32_t bits = 0;
        uint32_t length = 0;
        std::vector<int16_t> values;
    };
    struct Model {
        int32_t continueNum = 0;
        int32_t wakeupThreshold = 0;
        std::vector<Array> arrays;
    };

    // `openFailure` is logged when the model does not open.
    bool ReadModel(const PruneInfo& info, const char* openFailure, Model& model) const;
    static uint32_t BodySize(const Model& model, uint32_t& fill);

    uint32_t mSettings[8] = {};
};

}  // namespace AudioEngine::Asr
