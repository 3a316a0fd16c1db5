#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace AudioEngine::Speech::Asr {

// Which keyword an output class of a network stands for, and the score that it must reach.
struct E2EOutJudge {
    int32_t index = 0;
    std::string word;
    std::string pinyin;
    double threshold = 0;
};

struct DecryptConfig {
    bool enable = false;
    uint32_t decryptType = 0;
};

// The configured description of one neural model, from which a decoder sets up its network computer.
struct NevoAiConfParams {
    int32_t mComputeType = 0;  // 0: the NPU; 3: the GRU on the CPU
    int32_t mInitType = 0;
    int32_t mImplementorType = 2;  // which vendor's NPU library
    bool mLoadAsyn = true;
    bool mComputeAsyn = false;
    std::string mModelName;  // the file
    std::string mModelId;
    int32_t mOutDimension = 2;  // the number of output classes
    double mScoreThres = 0;
    std::vector<std::string> mInputTensorNames;
    std::vector<std::string> mOutputTensorNames;
    std::vector<E2EOutJudge> mOutJudges;
    int32_t mNum = 0;
    uint32_t mDimension = 0;  // of a feature frame
    double mReportDelta = 0;  // the host's "E2EReportDelta"
    uint32_t mModelType = 0;
    uint32_t mLastStateSize = 300;
    uint32_t mTfModelType = 0;
    std::string mLibraryPath;
    DecryptConfig mDecryptConfig;
};

}  // namespace AudioEngine::Speech::Asr
