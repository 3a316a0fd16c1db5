/*
 * Runs the network for just those hypotheses whose label sequence has no cached result, then lays
 * cached and fresh outputs side by side in one tensor. Infer gathers the new sequences in
 * mNoCachedHyps; entry k is batch row k in the helpers that fill inputs and split outputs, and its
 * slot tells where the output goes. States are cached without the batch dimension, so either build
 * can continue from them. Init must succeed first, since later offsets rest on the sizes it
 * checks. A new sequence also needs its prefix still cached.
 */
#include "semantic/AsrPredict.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "semantic/SemanticNpuParams.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::NnetTensor;
using Utils::NnetTensorList;

constexpr char kLogTag[] = "SemanticAsr";
constexpr size_t kHalfBytes = sizeof(uint16_t);
constexpr size_t kCacheDims = 3;

// The most half values of a tensor, whose byte size is a 32-bit number.
constexpr uint64_t kMaxTensorValues = INT32_MAX;

// A zeroed tensor of `values` half values, or an empty one when memory is short or it is too large.
NnetTensor ZeroHalves(size_t values) {
    // At the limit, 2147483647 values take 4294967294 bytes, which still fits the unsigned byte
    // size; the count itself still fits the int that the allocator takes.
    if (values > kMaxTensorValues) {
        return {};
    }
    std::shared_ptr<uint16_t> buffer = MakeSharedArrayNoThrow<uint16_t>(static_cast<int>(values));
    if (!buffer) {
        return {};
    }
    std::memset(buffer.get(), 0, values * kHalfBytes);
    return {std::shared_ptr<void>(buffer, buffer.get()), static_cast<unsigned>(values * kHalfBytes)};
}

uint16_t* Halves(const NnetTensor& tensor) {
    return static_cast<uint16_t*>(tensor.first.get());
}

}  // namespace

Asr::Predict::~Predict() {
    Uninit();
}

bool Asr::Predict::Init(const std::string& folder, unsigned channelCount) {
    Uninit();
    if (!InitPredictInference(folder, "PredictSmallBatch", SMALL_BATCH) ||
        !InitPredictInference(folder, "PredictLargeBatch", LARGE_BATCH)) {
        return false;
    }
    // The configured output size counts the whole batch, so 2048 values for a batch of 4 give D =
    // 512. InitPredictInference has already refused a batch of 0. D comes from the small build
    // only; CheckBounds then tests that the large build's output has room for the same D in every
    // slot.
    mOutputSize = mModelConfigs[SMALL_BATCH].outputSizes[0] / mModelConfigs[SMALL_BATCH].modelBatchNum;
    mSlotCount = mModelConfigs[LARGE_BATCH].modelBatchNum;
    return CheckBounds(channelCount);
}

bool Asr::Predict::InitPredictInference(const std::string& folder, const char* name, PredictModelType type) {
    ModelConfig& config = mModelConfigs[type];
    config = {};
    if (!SemanticNpuParams::LoadConfig(folder, name, config)) {
        LOGE("predict load config error %{public}d", static_cast<int>(type));
        return false;
    }
    // StateShape reads three numbers from the first row without looking, so its length is settled
    // here. The two counts must agree because cacheMap sets how many state tensors go in and
    // cacheSizes how many come out: a state saved from one run has to fill the inputs of the next.
    if (config.modelBatchNum == 0 || config.cacheMap.empty() ||
        config.cacheMap.front().size() != kCacheDims || config.cacheMap.size() != config.cacheSizes.size()) {
        LOGE("predict cache config error %{public}d", static_cast<int>(type));
        return false;
    }
    mInferences[type] = MakeUniqueNoThrow<Inference>(config);
    if (!mInferences[type]) {
        LOGE("predict create inference error %{public}d", static_cast<int>(type));
        return false;
    }
    return mInferences[type]->Init();
}

// Every slot must fit the large build, and every run the build that takes it: its batch dimension and its
// label inputs hold one row for each new sequence, and the small build takes at most its batch. A state
// tensor must be one that can be made: d0 x d1 x d2 is worked out without overflow.
bool Asr::Predict::CheckBounds(unsigned channelCount) const {
    // A channel owns two consecutive slots whether or not its beam fills them, so 4 channels need
    // at least 8.
    if (mOutputSize == 0 || mSlotCount < kBeamSize * channelCount) {
        LOGE("predict slot count %{public}u is too small for %{public}u channels", mSlotCount, channelCount);
        return false;
    }
    // The most sequences a run can carry: Infer sends the small build no more than its batch, and
    // the large build at most one sequence per slot.
    const unsigned runs[MODEL_TYPES] = {mModelConfigs[SMALL_BATCH].modelBatchNum, mSlotCount};
    for (uint32_t type = SMALL_BATCH; type < MODEL_TYPES; ++type) {
        const ModelConfig& config = mModelConfigs[type];
        const bool labelsFit = std::all_of(config.inputSizes.begin(), config.inputSizes.end(),
                                           [&](unsigned size) { return size >= runs[type]; });
        const Shape shape = StateShape(static_cast<PredictModelType>(type));
        const uint64_t groupValues = uint64_t{shape.d1} * shape.d2;  // two 32-bit factors fit
        // Dividing the limit keeps the product from being formed at all. With d1 = 4 and d2 = 512
        // a group has 2048 values, and d0 may be at most 2147483647 / 2048 = 1048575. The test for
        // 0 comes first to keep the division defined.
        const bool stateFits = groupValues == 0 || (groupValues <= kMaxTensorValues &&
                                                    shape.d0 <= kMaxTensorValues / groupValues);
        if (shape.d1 < runs[type] || !labelsFit || !stateFits ||
            uint64_t{config.outputSizes[0]} < uint64_t{mOutputSize} * runs[type]) {
            LOGE("predict cache config error %{public}d", static_cast<int>(type));
            return false;
        }
    }
    return true;
}

Asr::Predict::Shape Asr::Predict::StateShape(PredictModelType type) const {
    // The first row stands for every state tensor of the build; the copies in and out use this one
    // shape for all of them.
    const std::vector<unsigned>& row = mModelConfigs[type].cacheMap.front();
    return {row[0], row[1], row[2]};
}

// Works in two passes: cache hits go straight to their slots, the rest are batched, run and then
// cached. `output` is touched only by the last step, so a failed call appends nothing.
bool Asr::Predict::Infer(const Beams& beams, NnetTensorList& output) {
    std::vector<NnetTensor> slotOutputs(mSlotCount);
    mNoCachedHyps.clear();
    for (size_t channel = 0; channel < beams.size(); ++channel) {
        for (size_t j = 0; j < beams[channel].size(); ++j) {
            const size_t slot = kBeamSize * channel + j;
            // A third hypothesis would land in its neighbour's place: channel 0 with j = 2 gives
            // slot 2, which is the first slot of channel 1.
            if (j >= kBeamSize || slot >= mSlotCount) {
                LOGE("predict slot %{public}zu out of range", slot);
                return false;
            }
            const Hyp& hyp = beams[channel][j];
            const auto cached = mCache.find(hyp.labels);
            if (cached != mCache.end()) {
                // Shares the cached buffer instead of copying it; CombineEachChannelOut later only
                // reads from it.
                slotOutputs[slot] = cached->second.output;
            } else {
                // Keeps a pointer into `beams`, so the entries are good only while the caller's
                // beams stay unchanged, that is, during this call. Two slots with the same new
                // sequence get an entry each.
                mNoCachedHyps.push_back({&hyp, static_cast<uint32_t>(slot)});
            }
        }
    }
    bool ok = true;
    if (!mNoCachedHyps.empty()) {
        // The small build is taken up to and including its batch: with a batch of 4, four new
        // sequences run on it and a fifth moves the whole run to the large build.
        mModelType =
            mNoCachedHyps.size() > mModelConfigs[SMALL_BATCH].modelBatchNum ? LARGE_BATCH : SMALL_BATCH;
        const auto type = static_cast<PredictModelType>(mModelType);
        NnetTensorList inputs;
        NnetTensorList outputs;
        ok = FillPredictInput(type, inputs);
        if (ok && (!mInferences[type] || mInferences[type]->Compute(inputs, outputs) != Utils::kNnetOk)) {
            LOGE("predict compute error");
            ok = false;
        }
        const ModelConfig& config = mModelConfigs[type];
        // Prediction output comes first, then one tensor for each state. The helpers below index
        // the list by that order without testing its length, so it must be settled before they
        // run.
        if (ok && (outputs.size() != config.outputSizes.size() + config.cacheSizes.size() ||
                   !outputs.front().first ||
                   uint64_t{outputs.front().second} != uint64_t{config.outputSizes[0]} * kHalfBytes)) {
            LOGE("invalid predict compute out");
            ok = false;
        }
        // TransformPredResult has to go first, as CacheInferResult takes the outputs to be cached
        // from the slots it fills.
        ok = ok && TransformPredResult(outputs, slotOutputs) && CacheInferResult(type, outputs, slotOutputs);
    }
    ok = ok && CombineEachChannelOut(slotOutputs, output);
    mNoCachedHyps.clear();
    return ok;
}

// Label inputs carry the last label of each new sequence, zeros beyond; state inputs its prefix's state.
bool Asr::Predict::FillPredictInput(PredictModelType type, NnetTensorList& inputs) const {
    // Every label input gets the same labels, as 32-bit integers, unlike the half-precision
    // states. They precede the states in the list, an order ConvertToModelCache builds on.
    for (const unsigned size : mModelConfigs[type].inputSizes) {
        std::vector<uint32_t> labels(size, 0);
        for (size_t k = 0; k < mNoCachedHyps.size() && k < size; ++k) {
            labels[k] = mNoCachedHyps[k].hyp->lastLabel;
        }
        if (!Utils::ConvertVecToVoid(labels, inputs)) {
            LOGE("predict computInput allocation failed");
            return false;
        }
    }
    return ConvertToModelCache(type, inputs);
}

// State tensor value d2 x (d1 x g + k) onwards holds group g of batch row k.
bool Asr::Predict::ConvertToModelCache(PredictModelType type, NnetTensorList& inputs) const {
    const Shape shape = StateShape(type);
    const size_t stateCount = mModelConfigs[type].cacheMap.size();
    // Index of the first state tensor, behind the label inputs already in the list.
    const size_t first = inputs.size();
    for (size_t s = 0; s < stateCount; ++s) {
        // Zeroed because rows without a sequence, and those whose sequence is empty, are never
        // written below.
        NnetTensor tensor = ZeroHalves(shape.d0 * shape.d1 * shape.d2);
        if (!tensor.first) {
            LOGE("allocation failed in ConvertToModelCache");
            return false;
        }
        inputs.push_back(tensor);
    }
    for (size_t k = 0; k < mNoCachedHyps.size(); ++k) {
        const std::vector<uint32_t>& labels = mNoCachedHyps[k].hyp->labels;
        if (labels.empty()) {
            continue;  // starts from zeros
        }
        // The prefix must come from an earlier step. Results of this run are cached only after it,
        // so a sequence and its own extension cannot both be new in one step.
        const auto prefix = mCache.find(std::vector<uint32_t>(labels.begin(), labels.end() - 1));
        if (prefix == mCache.end()) {
            LOGE("can not find infer cache");
            return false;
        }
        const std::vector<NnetTensor>& state = prefix->second.state;
        if (state.size() != stateCount) {
            LOGE("invalid predict state");
            return false;
        }
        for (size_t s = 0; s < stateCount; ++s) {
            if (state[s].second != shape.d0 * shape.d2 * kHalfBytes) {
                LOGE("invalid predict state");
                return false;
            }
            // The batch dimension lies between the groups, so a row is scattered. With d0 = 2, d1
            // = 4, d2 = 3 and k = 1, cached values 0 to 2 go to offset 3 and values 3 to 5 to
            // offset 15.
            for (size_t g = 0; g < shape.d0; ++g) {
                std::memcpy(Halves(inputs[first + s]) + shape.d2 * (shape.d1 * g + k),
                            Halves(state[s]) + shape.d2 * g, shape.d2 * kHalfBytes);
            }
        }
    }
    return true;
}

bool Asr::Predict::TransformPredResult(const NnetTensorList& outputs, std::vector<NnetTensor>& slotOutputs) {
    if (outputs.front().second / kHalfBytes < uint64_t{mOutputSize} * mNoCachedHyps.size()) {
        LOGE("invalid predict compute out");
        return false;
    }
    for (size_t k = 0; k < mNoCachedHyps.size(); ++k) {
        // A copy of its own for each sequence, so a cached result does not hold the whole batch
        // output in memory.
        NnetTensor tensor = ZeroHalves(mOutputSize);
        if (!tensor.first) {
            LOGE("predict out cache allocation failed");
            return false;
        }
        std::memcpy(tensor.first.get(), Halves(outputs.front()) + mOutputSize * k, mOutputSize * kHalfBytes);
        slotOutputs[mNoCachedHyps[k].slot] = tensor;
    }
    return true;
}

// Batch row b of each state output, group after group, becomes the state of the b-th new sequence.
bool Asr::Predict::CacheInferResult(PredictModelType type, const NnetTensorList& outputs,
                                    const std::vector<NnetTensor>& slotOutputs) {
    const Shape shape = StateShape(type);
    const size_t firstState = mModelConfigs[type].outputSizes.size();
    // All state outputs are checked before the first entry is made, so a badly sized tensor leaves
    // the cache untouched.
    for (size_t s = firstState; s < outputs.size(); ++s) {
        if (!outputs[s].first || outputs[s].second != shape.d0 * shape.d1 * shape.d2 * kHalfBytes) {
            LOGE("invalid predict state out");
            return false;
        }
    }
    for (size_t k = 0; k < mNoCachedHyps.size(); ++k) {
        InferResult result;
        result.output = slotOutputs[mNoCachedHyps[k].slot];
        for (size_t s = firstState; s < outputs.size(); ++s) {
            NnetTensor state = ZeroHalves(shape.d0 * shape.d2);
            if (!state.first) {
                LOGE("allocation failed in ConvertToChannelCache");
                return false;
            }
            // Gathers what ConvertToModelCache scatters. Dropping d1, the one dimension that
            // follows the batch, makes states from both builds alike as long as their d0 and d2
            // agree.
            for (size_t g = 0; g < shape.d0; ++g) {
                std::memcpy(Halves(state) + shape.d2 * g, Halves(outputs[s]) + shape.d2 * (shape.d1 * g + k),
                            shape.d2 * kHalfBytes);
            }
            result.state.push_back(state);
        }
        // The entry goes in only once its output and all its states are complete, so a failed
        // allocation further on leaves whole entries behind. For a sequence that came up twice in
        // the batch, the first row is the one kept.
        mCache.emplace(mNoCachedHyps[k].hyp->labels, std::move(result));  // an earlier entry stays
    }
    return true;
}

bool Asr::Predict::CombineEachChannelOut(const std::vector<NnetTensor>& slotOutputs,
                                         NnetTensorList& output) const {
    NnetTensor combined = ZeroHalves(size_t{mSlotCount} * mOutputSize);
    if (!combined.first) {
        LOGE("allocation failed in CombineEachChannelOut");
        return false;
    }
    // Empty slots are skipped but keep their place: with D = 512, slot 3 starts at value 1536 even
    // if slot 2 has no hypothesis. Joint relies on these fixed positions to pair outputs with
    // frames.
    for (size_t slot = 0; slot < slotOutputs.size(); ++slot) {
        if (slotOutputs[slot].first) {
            std::memcpy(Halves(combined) + mOutputSize * slot, slotOutputs[slot].first.get(),
                        mOutputSize * kHalfBytes);
        }
    }
    output.push_back(combined);
    return true;
}

// Call it with the beams that the next step will extend. Dropping a sequence that is still to be
// extended makes Infer fail when it looks for the prefix; whole sequences are compared, so a
// shorter prefix of a kept one goes too.
void Asr::Predict::KeepOnly(const Beams& beams) {
    for (auto entry = mCache.begin(); entry != mCache.end();) {
        const bool inBeam = std::any_of(beams.begin(), beams.end(), [&](const std::vector<Hyp>& beam) {
            return std::any_of(beam.begin(), beam.end(),
                               [&](const Hyp& hyp) { return hyp.labels == entry->first; });
        });
        entry = inBeam ? std::next(entry) : mCache.erase(entry);
    }
}

// After this no prefix is left, so the next beams must start from the empty sequence; Infer
// refuses anything longer.
void Asr::Predict::Reset() {
    mNoCachedHyps.clear();
    mCache.clear();
}

void Asr::Predict::Uninit() {
    Reset();
    for (std::unique_ptr<Inference>& inference : mInferences) {
        if (inference) {
            inference->Uninit();
            inference.reset();
        }
    }
    // With no slots, Infer turns down the first hypothesis it meets until Init has run again.
    mOutputSize = 0;
    mSlotCount = 0;
}

}  // namespace AudioEngine::Speech::Asr
