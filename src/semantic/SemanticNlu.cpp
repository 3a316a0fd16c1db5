#include "semantic/SemanticNlu.h"

#include <cstring>

#include "semantic/SemanticNpuParams.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::NnetTensorList;

constexpr char kLogTag[] = "SemanticNlu";

constexpr size_t kInputCount = 3;
constexpr size_t kOutputCount = 2;
constexpr unsigned kSequenceSlots = 32;
constexpr size_t kMinTokens = 3;
constexpr size_t kMaxTokens = kSequenceSlots - 2;  // room for the two markers
constexpr uint32_t kSequenceStart = 101;
constexpr uint32_t kSequenceEnd = 102;

}  // namespace

bool SemanticNlu::Init(const std::string& folder, std::shared_ptr<const SemanticDictionary> dictionary) {
    Uninit();
    mModelConfig = {};
    if (!SemanticNpuParams::LoadConfig(folder, "Nlu", mModelConfig)) {
        LOGE("nlu init load config error");
        return false;
    }
    mInference = MakeUniqueNoThrow<Inference>(mModelConfig);
    if (!mInference) {
        LOGE("nlu create nlu error");
        return false;
    }
    if (mModelConfig.inputSizes.size() != kInputCount || mModelConfig.outputSizes.size() != kOutputCount) {
        LOGE("nlu config size error");
        return false;
    }
    for (const unsigned size : mModelConfig.inputSizes) {
        if (size != kSequenceSlots) {
            LOGE("nlu per array input invalid");
            return false;
        }
    }
    if (!dictionary) {
        LOGE("nlu has no dictionary");
        return false;
    }
    mDictionary = std::move(dictionary);
    return mInference->Init();
}

std::vector<uint32_t> SemanticNlu::Infer(const std::vector<std::vector<uint32_t>>& tokenLists) {
    const std::vector<uint32_t> channels = GetChannelId(tokenLists);
    if (channels.empty()) {
        return {};
    }
    std::vector<uint32_t> intents(tokenLists.size(), SemanticDictionary::kNoIntent);
    for (const uint32_t channel : channels) {
        NnetTensorList inputs;
        if (!TransformNluInput(tokenLists[channel], inputs)) {
            LOGE("Transform NluInput error, channelIndex:%{public}u", channel);
            continue;
        }
        NnetTensorList outputs;
        if (!mInference || mInference->Compute(inputs, outputs) != Utils::kNnetOk) {
            LOGE("nlu infer error, channelIndex:%{public}u", channel);
            continue;
        }
        intents[channel] = TransformNluResult(outputs);
    }
    return intents;
}

void SemanticNlu::Uninit() {
    if (mInference) {
        mInference->Uninit();
        mInference.reset();
    }
    mDictionary.reset();
}

std::vector<uint32_t> SemanticNlu::GetChannelId(const std::vector<std::vector<uint32_t>>& tokenLists) const {
    std::vector<uint32_t> channels;
    for (size_t channel = 0; channel < tokenLists.size(); ++channel) {
        const size_t count = tokenLists[channel].size();
        if (count >= kMinTokens && count <= kMaxTokens) {
            channels.push_back(static_cast<uint32_t>(channel));
        }
    }
    return channels;
}

// The ids sit between the two markers; a mask marks the slots in use, and the third input stays zero.
bool SemanticNlu::TransformNluInput(const std::vector<uint32_t>& tokens, NnetTensorList& inputs) {
    if (tokens.size() < kMinTokens || tokens.size() > kMaxTokens) {
        LOGI("invalid voice");
        return false;
    }
    mVocabIds.clear();
    if (!mDictionary || !mDictionary->Translate(tokens, mVocabIds)) {
        LOGE("SemanticDictionary translate fail");
        return false;
    }
    std::vector<uint32_t> ids(mModelConfig.inputSizes[0], 0);
    ids[0] = kSequenceStart;
    std::copy(mVocabIds.begin(), mVocabIds.end(), ids.begin() + 1);
    ids[mVocabIds.size() + 1] = kSequenceEnd;
    std::vector<float> mask(mModelConfig.inputSizes[1], 0.0F);
    for (size_t slot = 0; slot < mask.size() && slot < ids.size(); ++slot) {
        mask[slot] = ids[slot] != 0 ? 1.0F : 0.0F;
    }
    const std::vector<uint32_t> zeros(mModelConfig.inputSizes[2], 0);
    return Utils::ConvertVecToVoid(ids, inputs) && Utils::ConvertVecToVoid(mask, inputs) &&
           Utils::ConvertVecToVoid(zeros, inputs);
}

uint32_t SemanticNlu::TransformNluResult(const NnetTensorList& outputs) const {
    if (outputs.size() != mModelConfig.outputSizes.size() || !outputs.front().first ||
        outputs.front().second < sizeof(uint32_t)) {
        LOGE("invalid nlu compute result");
        return SemanticDictionary::kNoIntent;
    }
    uint32_t intent = 0;
    std::memcpy(&intent, outputs.front().first.get(), sizeof(intent));
    return intent;
}

}  // namespace AudioEngine::Speech::Asr
