#include "kws/VadComputer.h"

#include <algorithm>
#include <cstddef>

#include <json/value.h>

#include "compute/ModelConfigReader.h"
#include "support/AsrConstant.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {

using namespace Utils;

namespace {

constexpr char kLogTag[] = "VadComputer";
constexpr char kModelName[] = "Vad";

// The window moves on by 10 frames of 128 bins: 100 ms of audio.
constexpr size_t kSlideValues = 10 * 128;

}  // namespace

VadComputer::~VadComputer() {
    Uninit();
}

bool VadComputer::Init(const std::string& resPath, unsigned channelCount) {
    Uninit();
    mModelConfig = {};
    if (!LoadConfig(resPath, kModelName, mModelConfig)) {
        LOGE("vad load config error, modelPath %{public}s", resPath.c_str());
        return false;
    }
    mInference = MakeUniqueNoThrow<Inference>(mModelConfig);
    if (!mInference) {
        LOGE("create VadInference error");
        return false;
    }
    mChunkFeatures.assign(channelCount, {});
    return mInference->Init();
}

bool VadComputer::LoadConfig(const std::string& resPath, const std::string& name, ModelConfig& config) const {
    LOGI("vad resPath: %{public}s", (resPath + kSemanticConfigFile).c_str());
    const ModelConfigReader reader(kLogTag);
    Json::Value root;
    return reader.ParseFile(resPath, root) && reader.ReadModel(root, resPath, name, config);
}

bool VadComputer::CalcChunkVad(const std::vector<std::vector<float>>& frames, float& score) {
    NnetTensorList inputs;
    if (!TransformVadInput(frames, inputs)) {
        return false;
    }
    NnetTensorList outputs;
    if (!mInference || mInference->Compute(inputs, outputs) != kNnetOk) {
        LOGE("Vad infer error");
        return false;
    }
    ScorePairs pairs;
    if (!TransformChunkVadResult(outputs, pairs) || pairs.empty()) {
        return false;
    }
    score = pairs.front().second;
    LOGI("calc chunk vad: %{public}f", score);
    return true;
}

// The window is every channel's frames, channel 0 first. Every channel slides, so that each keeps the same
// number of frames as channel 0, by which the window is measured.
bool VadComputer::TransformVadInput(const std::vector<std::vector<float>>& frames, NnetTensorList& inputs) {
    if (frames.size() != mChunkFeatures.size() || mChunkFeatures.empty() || mModelConfig.inputSizes.empty()) {
        LOGE("invalid fbankOutput");
        return false;
    }
    for (size_t channel = 0; channel < frames.size(); ++channel) {
        mChunkFeatures[channel].insert(mChunkFeatures[channel].end(), frames[channel].begin(),
                                       frames[channel].end());
    }
    if (mChunkFeatures.size() * mChunkFeatures.front().size() < mModelConfig.inputSizes.front()) {
        return false;
    }
    mWindow.clear();
    TransVecArrayToDimensions(mChunkFeatures, mWindow);
    inputs.push_back(BorrowTensor(mWindow));
    for (std::vector<float>& channel : mChunkFeatures) {
        channel.erase(channel.begin(),
                      channel.begin() + static_cast<std::ptrdiff_t>(std::min(kSlideValues, channel.size())));
    }
    return true;
}

// An output of n values holds n / 2 pairs: value i is the first of pair i, value i + n / 2 the second.
bool VadComputer::TransformChunkVadResult(const NnetTensorList& outputs, ScorePairs& pairs) {
    if (outputs.empty()) {
        LOGE("vad compute out is empty");
        return false;
    }
    const unsigned expected = mModelConfig.outputSizes.front();
    if (uint64_t{outputs.front().second} != uint64_t{expected} * sizeof(float)) {
        LOGE("invalid vad compute out, %{public}u, %{public}u", outputs.front().second, expected);
        return false;
    }
    ReadTensor(outputs.front(), mScores);
    pairs.clear();
    const size_t half = mScores.size() / 2;
    for (size_t i = 0; i < half; ++i) {
        LOGI("chunk vad output[%{public}d][0, 1] = %{public}f, %{public}f", static_cast<int>(i), mScores[i],
             mScores[i + half]);
        pairs.emplace_back(mScores[i], mScores[i + half]);
    }
    return true;
}

void VadComputer::Reset() {
    for (std::vector<float>& channel : mChunkFeatures) {
        channel.clear();
    }
}

void VadComputer::Uninit() {
    Reset();
    if (mInference) {
        mInference->Uninit();
        mInference.reset();
    }
    mChunkFeatures.clear();
}

}  // namespace AudioEngine::Speech::Asr
