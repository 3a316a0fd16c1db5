#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <murmel/Export.h>

namespace AudioEngine::Speech::Utils {

// What one run prepares.
enum PruneType : uint32_t {
    PRUNE_TYPE_PRUNED = 0,      // the model pruned to the phrase's graph, its outputs renumbered
    PRUNE_TYPE_FULL = 1,        // the whole model, which must already be in Kaldi's text form
    PRUNE_TYPE_NAS = 2,         // as PRUNE_TYPE_PRUNED, but the output layer keeps every output
    PRUNE_TYPE_E2E = 3,         // only the end-to-end section, appended to the file in the output folder
    PRUNE_TYPE_PRUNED_E2E = 4,  // PRUNE_TYPE_PRUNED, then the end-to-end section
    PRUNE_TYPE_NAS_E2E = 5,     // PRUNE_TYPE_NAS, then the end-to-end section
};

}  // namespace AudioEngine::Speech::Utils

namespace AudioEngine::Asr {

// The scene of the DSP model, which picks its thresholds and the keys of its model description.
enum MultiModelType : int32_t {
    MULTI_MODEL_AEC = 0,
    MULTI_MODEL_DRIVE_MODE = 1,
    MULTI_MODEL_PC_OFFICE = 2,
    MULTI_MODEL_LOW_POWER = 3,  // the low-power codec model
};

inline constexpr int kAcousticFeatureCount = 20;

// Entries of AcWrapperInfo::mAcousticFeature. The others are left false.
enum AcousticFeature {
    FEATURE_LOW_POWER_FLAG = 0,   // low-power model: a flag of the DSP file
    FEATURE_AEC_FLAG = 1,         // scene models: a flag of the DSP file
    FEATURE_ENGLISH = 2,          // the wake words are English; also adds the hidden layers to the file
    FEATURE_CONTEXT_WIDTH_2 = 3,  // the graph's phone context is 2 wide instead of 3
    FEATURE_DRIVE_FLAG = 4,       // drive-mode model: a flag of the DSP file
    FEATURE_PLAIN_RESOURCES = 5,  // no resource file is encrypted
    FEATURE_WIDE_GRAPH = 6,       // 32-bit graph records, and sections aligned to 8 bytes
    FEATURE_DTW = 7,              // the low-power model carries a DTW block; aligns to 8 bytes
    FEATURE_HIDDEN_LAYERS = 8,    // the file carries the hidden layers too
};

// One run of wake-up model preparation.
struct AcWrapperInfo {
    // Picks the "standard" phrase resources instead of the normal ones.
    bool mWakeupType = false;
    MultiModelType mMultiModelType = MULTI_MODEL_AEC;
    Speech::Utils::PruneType mPruneType = Speech::Utils::PRUNE_TYPE_PRUNED;
    bool mAcousticFeature[kAcousticFeatureCount] = {};

    std::string mResPath;            // phone list, tree, dictionaries, phrase files, the model's JSON files
    std::string mAcousticModelPath;  // a Kaldi nnet2 model: transition model, then network
    // The builder owns everything in this folder, and empties it when it is released.
    std::string mOutPath;

    std::vector<std::string> mWakeupWords;  // UTF-8; at least one
    // By position of the wake words; each list needs an entry even when the run does not read it.
    std::vector<std::string> mPinyinList;            // Chinese: "你(ni3)^好(hao3)"
    std::vector<std::vector<int32_t>> mPhoneIdList;  // English: ids of the resource phone list
};

class AcousticPruner;

// Turns new wake phrases into a wake-up model for the device's low-power DSP: the file
// "wakeup_dsp_config" in the request's output folder. Each call runs to its end on the caller's thread.
//
// The output folder belongs to the builder: destroying the pruner, by Release(), by the next Create()
// or by the destructor, empties it, DSP file included. Give it a folder of its own, and copy the file
// out before that.
//
// Thread-safe: Create(), Prune() and Release() take turns; Cancel() returns at once. Nothing throws.
// Failures are logged and returned as false.
class MURMEL_API AcousticPrunerWrapper {
public:
    AcousticPrunerWrapper();
    ~AcousticPrunerWrapper();
    AcousticPrunerWrapper(const AcousticPrunerWrapper&) = delete;
    AcousticPrunerWrapper& operator=(const AcousticPrunerWrapper&) = delete;

    // Replaces the pruner. `packagedNames` reads resources under their packaged, numbered names;
    // `extendedNodes` picks the extended variants of some of those. Both settings are process-wide:
    // the last Create() decides them.
    bool Create(bool packagedNames, bool extendedNodes);

    // One run. Without Create(), false.
    bool Prune(AcWrapperInfo& info);

    // Makes the running run fail at its next check, and every later one until the next Create().
    void Cancel();

    void Release();

private:
    std::unique_ptr<AcousticPruner> acPrunerPtr;
    std::mutex acMutex;       // held by Create, Prune and Release
    std::mutex mPrunerMutex;  // guards acPrunerPtr itself, briefly, so that Cancel need not wait
};

}  // namespace AudioEngine::Asr
