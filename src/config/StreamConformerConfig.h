#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "config/NevoAiConfParams.h"
#include "config/ShortWordsWakeupConfig.h"

namespace AudioEngine::Speech::Asr {

// The array "ConformerDecoderParms", in order.
struct ConformerDecoderParms {
    uint32_t channelCount = 1;
    uint32_t chunkFrames = 5;  // output frames per chunk
    uint32_t cachedChunks = 5;
    uint32_t subsamplingFactor = 4;
    uint32_t inputFramesPerOutput = 7;
    std::array<uint32_t, 5> reserved{14, 10, 4, 64, 256};  // positions 5 to 9, which nothing reads
    float contextScore = 3.0F;
    uint32_t chunkLimit = 100;
    uint32_t backTraceLead = 10;
    uint32_t listedWordCount = 0;  // word ids below it have threshold rows of their own
    uint32_t searchType = 0;       // 0: prefix beam search; 1: WFST beam search
    bool useMask = false;
    int32_t defaultTimeInterval = 75;    // in output frames
    int32_t prefixSimilarTolerance = 2;  // in output frames
    int32_t energyFrameOffset = -4;
    uint32_t leftContext = 2;
    uint32_t rightContext = 2;
    uint32_t topK = 3;
};

// The array "CtcWfstDecodeParams", in order.
struct CtcWfstDecodeParams {
    float nbest = 10.0F;
    float acousticScale = 1.0F;
    float blankSkipThres = 0.98F;
    float blankScale = 1.0F;
    float beam = 16.0F;
    int32_t maxActive = std::numeric_limits<int32_t>::max();
    int32_t minActive = 200;
    float latticeBeam = 10.0F;
    float reserved = 0.0F;           // only logged
    float wakeupWordWeight = -1.0F;  // for the graph builder
};

// The array "CtcPrefixDecodeParams", in order.
struct CtcPrefixDecodeParams {
    uint32_t beam = 10;
    uint32_t hypothesesToInspect = 5;
    bool contextBiasing = false;
};

// The array "CtcDynamicThres", in order.
struct CtcDynamicThres {
    float highThres = 0.27F;
    float midThres = 0.24F;
    float lowThres = 0.2F;
    uint32_t intervalSec = 20;
};

// The settings of the streaming conformer decoder.
struct StreamConformerConfig {
    // Reads the "StreamConformerConfig" object, except for mNnetParams, whose defaults depend on the
    // language. A position that is missing or of the wrong type keeps its value.
    void Load(const Json::Value& section);

    bool mShortWordsEnable = false;  // the host's "ShortWordsParams"
    ConformerDecoderParms mDecoderParms;
    std::vector<uint32_t> mInputSizes;  // these three: bytes, in tensor order
    std::vector<uint32_t> mOutputSizes;
    std::vector<uint32_t> mCacheSizes;
    WordKeysMap mPrefixSimilarWords;
    std::vector<std::vector<float>> mCtcWordsThres;  // these three: by word index
    std::vector<std::vector<float>> mCtcWordsEnergyThres;
    std::vector<int32_t> mLongWordsTimeIntervalParams;
    NevoAiConfParams mNnetParams;
    CtcWfstDecodeParams mCtcWfstDecodeParams;
    CtcPrefixDecodeParams mCtcPrefixDecodeParams;
    CtcDynamicThres mCtcDynamicThres;
    ShortWordsWakeupConfig mShortWordsWakeupConfig;
    bool mConformerDebug = false;
};

}  // namespace AudioEngine::Speech::Asr
