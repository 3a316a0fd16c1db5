/*
 * Computes the RAM sizes of a pruned model's network and decoder, then writes the data they cover.
 * GetModelInfo has to run before WriteHideLayers, which uses the mDnnFillLen set on the way. Sizes
 * and writes spell out the same layout separately, so a field added to one must be added to the
 * other.
 */
#include "wakeup_model/LpModelWriter.h"

namespace AudioEngine::Asr {
namespace {

constexpr uint32_t kHiddenLayersMark = 0x10000;
constexpr uint32_t kDtwParams = 4;
// The block counts its own 4-byte size word and 2 bytes for each parameter, so 12 bytes come off
// the fill.
constexpr uint32_t kDtwFill = DTW_BLOCK_SIZE - 4 - 2 * kDtwParams;

}  // namespace

bool LpModelWriter::CheckModel() const {
    if (mInfo.layerNum < MIN_LAYER_NUM || mInfo.layerNum > MAX_LAYER_NUM ||
        mInfo.lastLayerNodeNum > MAX_DNN_NODE || mInfo.mLastLayerReducedNodeNum > MAX_DNN_REDUCE_NODE) {
        return false;
    }
    // Weights sit between layers, so the output layer's are at layerNum - 2 and the hidden ones
    // below it. The subtraction is unsigned, which is why the range test comes first.
    const uint32_t layer = mInfo.layerNum - 2;
    if (mInfo.weights[layer].size() < static_cast<size_t>(mInfo.lastLayerNodeNum) * mInfo.bottleNode ||
        mInfo.biases[layer].size() < mInfo.lastLayerNodeNum) {
        return false;
    }
    for (uint32_t i = 0; CarriesHiddenLayers() && i < layer; ++i) {
        if (mInfo.weights[i].size() != static_cast<size_t>(mInfo.bottleNode) * mInfo.layersNodeNum[i] ||
            mInfo.biases[i].size() != mInfo.layersOutNum[i]) {
            return false;
        }
    }
    return true;
}

bool LpModelWriter::WritesDtwTemplate() const {
    return Feature(FEATURE_DTW) && mModelType == MULTI_MODEL_LOW_POWER;
}

void LpModelWriter::GetModelInfo(const DecoderParams& params, const std::vector<AllFst>& graph) {
    const uint64_t outputs = mInfo.lastLayerNodeNum;
    // 8 bytes for the two counts, 6 per output beside its weights, 4 per reduced node: bottleNode
    // 64, 100 outputs and 51 reduced nodes give 134 * 100 + 204 + 8 = 13612.
    mDnnRamSize = static_cast<uint32_t>((2ULL * mInfo.bottleNode + 6) * outputs +
                                        4ULL * mInfo.mLastLayerReducedNodeNum + 8);
    InitDecoderRamSize(params, graph);
    if (CarriesHiddenLayers()) {
        UpdateModelInfo();
    }
    MakeDnnLenAlign();
    MakeDecoderLenAlign();
}

void LpModelWriter::UpdateModelInfo() {
    // Taken before the hidden layers are added, since it pads the output layer to 8 bytes: 13612 %
    // 8 is 4, so the fill is 4.
    mDnnFillLen = (8 - mDnnRamSize % 8) % 8;
    uint64_t hidden = 0;
    for (uint32_t i = 0; i + 2 < mInfo.layerNum; ++i) {
        hidden += 2ULL * mInfo.bottleNode * mInfo.layersNodeNum[i] + 4ULL * mInfo.bottleNode + 8;
    }
    mDnnRamSize += static_cast<uint32_t>(hidden) + mDnnFillLen;
    if (Feature(FEATURE_ENGLISH)) {
        mDecoderRamSize += DECODER_EXTRA_NUM * sizeof(int32_t);
    }
}

void LpModelWriter::WriteLastLayer() {
    const uint32_t outputs = mInfo.lastLayerNodeNum;
    const uint32_t reduced = mInfo.mLastLayerReducedNodeNum;
    const uint32_t layer = mInfo.layerNum - 2;
    // The mark shares a word with the count: 100 outputs become 0x10064.
    mFile.Put(Feature(FEATURE_HIDDEN_LAYERS) ? outputs | kHiddenLayersMark : outputs);
    mFile.Put(reduced);
    mFile.PutArray(mInfo.weights[layer].data(), static_cast<size_t>(outputs) * mInfo.bottleNode);
    mFile.PutArray(mInfo.biases[layer].data(), outputs);
    mFile.PutArray(mInfo.scales, outputs);
    mFile.PutArray(mInfo.priors, reduced);
    mFile.PutArray(mInfo.pdfIds, reduced);
}

void LpModelWriter::WriteHideLayers() {
    mModelInfo->WriteKws1Params(mFile, mDnnFillLen, CarriesHiddenLayers());
}

bool LpModelWriter::WriteDecoderExtra(const DecoderParams& params) {
    mModelInfo->WriteEngDecoderParam(mFile, Feature(FEATURE_ENGLISH), params.tgtInfo, params.tgtNum);
    return true;
}

void LpModelWriter::WriteDtwTemplate() {
    if (!WritesDtwTemplate()) {
        return;
    }
    mFile.Put(DTW_BLOCK_SIZE);
    mFile.PutArray(mInfo.dtwParams, kDtwParams);
    mFile.Fill(kDtwFill);
}

}  // namespace AudioEngine::Asr
