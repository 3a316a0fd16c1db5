#include "semantic/SemanticVad.h"

#include "semantic/SemanticNpuParams.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::NnetTensorList;

constexpr char kLogTag[] = "SemanticVad";
constexpr float kSpeechThreshold = 0.7F;
constexpr unsigned kValuesPerChannel = 2;  // the second is the speech probability

}  // namespace

bool SemanticVad::Init(const std::string& folder, unsigned channelCount) {
    Uninit();
    mModelConfig = {};
    if (!SemanticNpuParams::LoadConfig(folder, "Vad", mModelConfig)) {
        LOGE("vad load config error, modelPath %{public}s", folder.c_str());
        return false;
    }
    if (channelCount == 0 || mModelConfig.outputSizes.front() < kValuesPerChannel * channelCount) {
        LOGE("vad output size %{public}u is too small for %{public}u channels",
             mModelConfig.outputSizes.front(), channelCount);
        return false;
    }
    mInference = MakeUniqueNoThrow<Inference>(mModelConfig);
    if (!mInference) {
        LOGE("create inference error");
        return false;
    }
    mHistories.assign(channelCount, 0);
    mAccumulators.assign(channelCount, {});
    return mInference->Init();
}

SemanticVad::Result SemanticVad::Infer(const std::vector<std::vector<float>>& features) {
    NnetTensorList inputs;
    if (!TransformVadInput(features, inputs)) {
        return {false, mHistories};
    }
    NnetTensorList outputs;
    if (!mInference || mInference->Compute(inputs, outputs) != Utils::kNnetOk) {
        LOGE("Vad infer error");
        return {false, mHistories};
    }
    return {TransformVadResult(outputs), mHistories};
}

void SemanticVad::Uninit() {
    mHistories.clear();
    mAccumulators.clear();
    if (mInference) {
        mInference->Uninit();
        mInference.reset();
    }
}

// The model sees every channel's values, channel 0 first, each in time order.
bool SemanticVad::TransformVadInput(const std::vector<std::vector<float>>& features, NnetTensorList& inputs) {
    if (features.size() != mAccumulators.size() || mAccumulators.empty()) {
        LOGE("invalid fbankOutput");
        return false;
    }
    for (size_t channel = 0; channel < features.size(); ++channel) {
        mAccumulators[channel].insert(mAccumulators[channel].end(), features[channel].begin(),
                                      features[channel].end());
    }
    if (mAccumulators.size() * mAccumulators.front().size() < mModelConfig.inputSizes.front()) {
        return false;
    }
    mInput.clear();
    Utils::TransVecArrayToDimensions(mAccumulators, mInput);
    if (!Utils::ConvertVecToVoid(mInput, inputs)) {
        LOGE("vad input allocation failed");
        return false;
    }
    for (std::vector<float>& accumulator : mAccumulators) {
        accumulator.clear();
    }
    return true;
}

bool SemanticVad::TransformVadResult(const NnetTensorList& outputs) {
    if (outputs.empty()) {
        LOGE("vad compute out is empty");
        return false;
    }
    if (uint64_t{outputs.front().second} != uint64_t{mModelConfig.outputSizes.front()} * sizeof(float)) {
        LOGE("invalid vad compute out");
        return false;
    }
    Utils::ReadTensor(outputs.front(), mOutput);
    for (size_t channel = 0; channel < mHistories.size(); ++channel) {
        const bool speech = mOutput[kValuesPerChannel * channel + 1] >= kSpeechThreshold;
        mHistories[channel] = (mHistories[channel] << 1U) | (speech ? 1U : 0U);
    }
    return true;
}

}  // namespace AudioEngine::Speech::Asr
