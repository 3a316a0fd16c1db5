#pragma once

#include <string>
#include <utility>

namespace AudioEngine::Speech::Asr {

// Tells a decoder which model and graph to load.
struct DecoderResourceConfigs {
    void SetResourcePaths(std::string acousticModel, std::string resFolder, std::string fstFolder,
                          std::string dataFolder) {
        mAcousticModel = std::move(acousticModel);
        mResFolder = std::move(resFolder);
        mFstFolder = std::move(fstFolder);
        mDataFolder = std::move(dataFolder);
    }

    int mScenario = 0;
    int mKwsUpdateIndex = -1;  // the host's "set_params_index", or -1 for the scenario's own graph
    bool mHalfFlag = false;    // the acoustic model is stored in half precision
    std::string mAcousticModel;
    std::string mResFolder;
    std::string mFstFolder;
    std::string mDataFolder;
};

}  // namespace AudioEngine::Speech::Asr
