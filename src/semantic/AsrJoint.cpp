/*
 * Scores beam hypotheses by running one network over encoder frames and prediction outputs. Infer
 * builds the input list, computes, then cuts output 0 into one float vector per slot. Encoder data
 * is repeated for each beam slot in the same slot order that Predict uses for its output, so row n
 * of both inputs speaks of the same hypothesis. Init has to succeed first, because the sizes in
 * mModelConfig steer both conversions.
 */
#include "semantic/AsrJoint.h"

#include <cstring>

#include "semantic/SemanticNpuParams.h"
#include "support/HalfTensor.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::NnetTensorList;

constexpr char kLogTag[] = "SemanticAsr";
constexpr size_t kHalfBytes = sizeof(uint16_t);

}  // namespace

Asr::Joint::~Joint() {
    Uninit();
}

bool Asr::Joint::Init(const std::string& folder) {
    Uninit();
    // Emptied before loading, so no size from an earlier folder can survive into the new
    // configuration.
    mModelConfig = {};
    if (!SemanticNpuParams::LoadConfig(folder, "Joint", mModelConfig)) {
        LOGE("joint load config error");
        return false;
    }
    mInference = MakeUniqueNoThrow<Inference>(mModelConfig);
    if (!mInference) {
        LOGE("joint create inference error");
        return false;
    }
    return mInference->Init();
}

bool Asr::Joint::Infer(const std::vector<std::vector<uint16_t>>& frames, const NnetTensorList& prediction,
                       std::vector<std::vector<float>>& scores) {
    NnetTensorList inputs;
    if (!TransformJointInput(frames, prediction, inputs)) {
        LOGE("invalid joint input");
        return false;
    }
    NnetTensorList outputs;
    if (!mInference || mInference->Compute(inputs, outputs) != Utils::kNnetOk) {
        LOGE("joint compute error");
        return false;
    }
    return TransformJointResult(outputs, scores);
}

// Input 0 holds channel ch's frame at slots 2ch and 2ch + 1.
bool Asr::Joint::TransformJointInput(const std::vector<std::vector<uint16_t>>& frames,
                                     const NnetTensorList& prediction, NnetTensorList& inputs) const {
    if (frames.empty()) {
        return false;
    }
    const size_t frameValues = frames.front().size();
    const uint64_t values = mModelConfig.inputSizes[0];
    // The configured size covers the whole batch: 3 channels with frames of 512 values need 3 x
    // 512 x 2 = 3072. Any other channel count is refused rather than padded.
    if (values != uint64_t{frames.size()} * frameValues * kBeamSize || values == 0) {
        LOGE("invalid encoder output size");
        return false;
    }
    std::shared_ptr<uint16_t> buffer = MakeSharedArrayNoThrow<uint16_t>(static_cast<int>(values));
    if (!buffer) {
        LOGE("allocation failed in ConvertEncoderOutData");
        return false;
    }
    for (size_t channel = 0; channel < frames.size(); ++channel) {
        // The total above was worked out from the first frame alone; a shorter frame here would
        // make the copy read past its end.
        if (frames[channel].size() != frameValues) {
            LOGE("invalid encoder output size");
            return false;
        }
        // Both hypotheses of a channel are scored against the same frame. With 512 values, copy 1
        // of channel 1 starts at 512 x (2 x 1 + 1) = 1536.
        for (size_t copy = 0; copy < kBeamSize; ++copy) {
            std::memcpy(buffer.get() + frameValues * (kBeamSize * channel + copy), frames[channel].data(),
                        frameValues * kHalfBytes);
        }
    }
    // The untyped pointer shares ownership with `buffer`, so the values outlive this method for as
    // long as the list holds them.
    inputs.emplace_back(std::shared_ptr<void>(buffer, buffer.get()),
                        static_cast<unsigned>(values * kHalfBytes));
    inputs.insert(inputs.end(), prediction.begin(), prediction.end());
    return inputs.size() == mModelConfig.inputSizes.size();
}

// The scores of slot i are the OutputSizes[i] values from value OutputSizes[i] x i of output 0.
bool Asr::Joint::TransformJointResult(const NnetTensorList& outputs,
                                      std::vector<std::vector<float>>& scores) const {
    scores.resize(mModelConfig.outputSizes.size());
    const uint64_t available =
        outputs.empty() || !outputs.front().first ? 0 : outputs.front().second / kHalfBytes;
    for (size_t slot = 0; slot < mModelConfig.outputSizes.size(); ++slot) {
        const uint64_t size = mModelConfig.outputSizes[slot];
        // Tests the end of the slot's range, not its start: with 100 scores a slot, slot 3 reads
        // values 300 to 399 and needs 400. A missing output counts as 0 values.
        if (size * (slot + 1) > available) {
            LOGE("joint compute out holds %{public}lu values, too few for slot %{public}zu",
                 static_cast<unsigned long>(available), slot);
            scores.clear();
            return false;
        }
        scores[slot].resize(size);
        Utils::TransTensorHALFToFloat(static_cast<unsigned>(size),
                                      static_cast<const uint16_t*>(outputs.front().first.get()) + size * slot,
                                      scores[slot].data());
    }
    return true;
}

void Asr::Joint::Uninit() {
    if (mInference) {
        mInference->Uninit();
        mInference.reset();
    }
}

}  // namespace AudioEngine::Speech::Asr
