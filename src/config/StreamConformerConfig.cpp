#include "config/StreamConformerConfig.h"

#include <json/value.h>

#include "config/PositionalValues.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "LocalAsrEngineParams";

using Utils::JsonUtils;

void LoadConformerDecoderParms(const Json::Value& section, ConformerDecoderParms& p) {
    if (!section.isMember("ConformerDecoderParms")) {
        LOGW("ConformerDecoderParms is not exist");
    }
    LoadPositionalValues(section["ConformerDecoderParms"], p.channelCount, p.chunkFrames, p.cachedChunks,
                         p.subsamplingFactor, p.inputFramesPerOutput, p.reserved[0], p.reserved[1],
                         p.reserved[2], p.reserved[3], p.reserved[4], p.contextScore, p.chunkLimit,
                         p.backTraceLead, p.listedWordCount, p.searchType, p.useMask, p.defaultTimeInterval,
                         p.prefixSimilarTolerance, p.energyFrameOffset, p.leftContext, p.rightContext,
                         p.topK);
}

void LoadCtcPrefixDecodeParms(const Json::Value& section, CtcPrefixDecodeParams& p) {
    LoadPositionalValues(section["CtcPrefixDecodeParams"], p.beam, p.hypothesesToInspect, p.contextBiasing);
}

void LoadCtcWfstDecodeParms(const Json::Value& section, CtcWfstDecodeParams& p) {
    LoadPositionalValues(section["CtcWfstDecodeParams"], p.nbest, p.acousticScale, p.blankSkipThres,
                         p.blankScale, p.beam, p.maxActive, p.minActive, p.latticeBeam, p.reserved,
                         p.wakeupWordWeight);
}

void LoadCtcDynamicThresParms(const Json::Value& section, CtcDynamicThres& p) {
    if (!section.isMember("CtcDynamicThres")) {
        LOGW("CtcDynamicThres not exist");
    }
    LoadPositionalValues(section["CtcDynamicThres"], p.highThres, p.midThres, p.lowThres, p.intervalSec);
}

}  // namespace

void StreamConformerConfig::Load(const Json::Value& section) {
    LoadConformerDecoderParms(section, mDecoderParms);
    LoadCtcPrefixDecodeParms(section, mCtcPrefixDecodeParams);
    LoadCtcWfstDecodeParms(section, mCtcWfstDecodeParams);
    LoadCtcDynamicThresParms(section, mCtcDynamicThres);

    if (section.isMember("ShortWordsWakeupConfig")) {
        mShortWordsWakeupConfig.Load(section["ShortWordsWakeupConfig"]);
    } else {
        LOGW("ShortWordsWakeupConfig not exist");
    }
    if (section.isMember("PrefixSimilarWords")) {
        JsonUtils::LoadStringKeyArrayValueMap(section["PrefixSimilarWords"], mPrefixSimilarWords);
    } else {
        LOGW("PrefixSimilarWords not exist");
    }
    if (section.isMember("ConformerDebugParms")) {
        LoadPositionalValues(section["ConformerDebugParms"], mConformerDebug);
    } else {
        LOGW("ConformerDebugParms is not exist");
    }

    JsonUtils::Load1DVectorData(section, "CacheSizes", mCacheSizes);
    JsonUtils::Load1DVectorData(section, "InputSizes", mInputSizes);
    JsonUtils::Load1DVectorData(section, "OutputSizes", mOutputSizes);
    JsonUtils::Load2DVectorData(section, "CtcWordsThres", mCtcWordsThres);
    JsonUtils::Load2DVectorData(section, "CtcWordsEnergyThres", mCtcWordsEnergyThres);
    JsonUtils::Load1DVectorData(section, "LongWordsTimeIntervalParams", mLongWordsTimeIntervalParams);
}

}  // namespace AudioEngine::Speech::Asr
