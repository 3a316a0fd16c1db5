/*
 * Lets an nnet2 decodable get its scores from a fixed-size model run by a separate computer.
 * NnetComputerInit obtains the computer and then derives the block sizes from the network and the
 * timing; InstallInto relies on those sizes, so it comes after a successful init. From then on the
 * decodable calls NnetCompute for its blocks: TransformInput pads and lays out the features, the
 * computer runs, and the last rows of its output are copied back.
 */
#include "decoder/tdnn/TdnnNpuComputation.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "compute/AsrNnetComputerFactory.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {

using namespace Utils;

namespace {

constexpr char kLogTag[] = "TdnnNnet2Decoder";

}  // namespace

TdnnNpuComputation::~TdnnNpuComputation() {
    DestroyNnetComputer();
}

bool TdnnNpuComputation::NnetComputerInit(const NevoAiConfParams& params, const std::string& resFolder,
                                          const kaldi::nnet2::Nnet& nnet, int featDim, int chunkLengthMs,
                                          float frameShiftMs) {
    LOGE("nnet computer init start");
    if (!CreateNnetComputer(params, resFolder)) {
        LOGE("create nnet computer failed");
        // When Init fails, CreateNnetComputer returns with the computer still stored. Dropping it
        // here keeps the next call from taking it for a ready one.
        DestroyNnetComputer();
        return false;
    }
    // Set before the sizes are worked out, because NnetComputeOptsInit picks the input layout from
    // it.
    mComputeType = params.mComputeType;
    if (!NnetComputeOptsInit(nnet, featDim, chunkLengthMs, frameShiftMs)) {
        LOGE("nnet computer opts init failed");
        DestroyNnetComputer();
        return false;
    }
    LOGI("nnet computer init ok");
    return true;
}

bool TdnnNpuComputation::CreateNnetComputer(const NevoAiConfParams& params, const std::string& resFolder) {
    // The existing computer keeps the model it was initialised with, so changing to another model
    // takes a DestroyNnetComputer first.
    if (mNnetComputer) {
        LOGW("nnet computer already exist");
        return true;
    }
    ComputerConfig config;
    config.modelPath = resFolder + "/" + params.mModelName;
    config.modelId = params.mModelId;
    config.initType = params.mInitType;
    config.loadAsyn = true;
    config.computeAsyn = params.mComputeAsyn;
    config.inputTensorNames = params.mInputTensorNames;
    config.outputTensorNames = params.mOutputTensorNames;
    config.npuImplementorType = params.mImplementorType;
    config.npuLibraryPath = params.mLibraryPath;  // without it the second vendor's library never loads
    config.decodeMode = static_cast<NnetDecodeMode>(params.mModelType);
    for (const std::string& name : config.inputTensorNames) {
        LOGI("inputTensorNames: %{public}s", name.c_str());
    }
    for (const std::string& name : config.outputTensorNames) {
        LOGI("outputTensorNames: %{public}s", name.c_str());
    }
    mNnetComputer =
        AsrNnetComputerFactory::CreateAsrNnetComputer(static_cast<NnetComputeType>(params.mComputeType));
    if (!mNnetComputer) {
        LOGW("create npu computer failed");
        return false;
    }
    if (const int ret = mNnetComputer->Init(config); ret != kNnetOk) {
        LOGW("init nnet computer failed %{public}d", ret);
        return false;
    }
    return true;
}

bool TdnnNpuComputation::NnetComputeOptsInit(const kaldi::nnet2::Nnet& nnet, int featDim, int chunkLengthMs,
                                             float frameShiftMs) {
    mFeatDim = featDim;
    mLeftContext = nnet.LeftContext();
    mRightContext = nnet.RightContext();
    mOutputDim = nnet.OutputDim();
    // The division is cut to whole frames: 160 ms at a 10 ms shift gives 16 frames, and so does
    // 165 ms. A shift of zero or less gives 0 frames, which makes the buffer check below fail.
    mChunkFrames = frameShiftMs > 0 ? static_cast<int>(static_cast<float>(chunkLengthMs) / frameShiftMs) : 0;
    LOGI("nnet compute opts: %{public}d, %{public}d, %{public}d, %{public}d, %{public}d", mFeatDim,
         mLeftContext, mRightContext, mChunkFrames, mOutputDim);
    mTransposeInput = mComputeType == NNET_COMPUTE_NPU;
    // Counted in 64 bits, so that the product cannot wrap before it is compared with INT32_MAX.
    // With 40 features, a chunk of 16 and contexts of 13 and 9, it is 40 * 38 = 1520 floats. The
    // buffer is made for both layouts; with one tensor a frame, TransformInput merely tests that
    // it exists.
    const int64_t values = int64_t{mFeatDim} * (int64_t{mChunkFrames} + mLeftContext + mRightContext);
    mNnetInputBuf = mChunkFrames > 0 && values <= INT32_MAX
                        ? MakeSharedArrayNoThrow<float>(static_cast<int>(values))
                        : nullptr;
    if (!mNnetInputBuf) {
        LOGE("create nnet input buff failed");
        return false;
    }
    return true;
}

// With a chunk of 16 frames, a batch size of 50 becomes 16 and one of 0 becomes 1. The inner max
// keeps the upper bound of the clamp from falling below the lower one while the chunk is 0.
void TdnnNpuComputation::InstallInto(kaldi::nnet2::DecodableNnet2OnlineOptions& options) {
    // A longer block would not fit the model, and would be scored as zeros.
    options.max_nnet_batch_size = std::clamp(options.max_nnet_batch_size, 1, std::max(mChunkFrames, 1));
    options.use_nnet_compute_func = true;
    options.nnet_compute_func = [this](kaldi::Matrix<float>& input, kaldi::Matrix<float>& output,
                                       int outRows) { return NnetCompute(input, output, outRows); };
}

bool TdnnNpuComputation::NnetCompute(kaldi::Matrix<float>& input, kaldi::Matrix<float>& output, int outRows) {
    NnetTensorList inputs;
    if (!TransformInput(input, inputs)) {
        return false;
    }
    if (!mNnetComputer) {
        LOGE("nnet computer instance is null");
        return false;
    }
    NnetTensorList outputs;
    if (mNnetComputer->Compute(inputs, outputs, kNnetRunTimeoutMs, kNnetLoadTimeoutMs) != kNnetOk) {
        LOGE("nnet compute failed");
        return false;
    }
    // A success code alone is not enough: the first tensor must also exist, have a size and hold
    // data.
    if (outputs.empty() || outputs.front().second == 0 || !outputs.front().first) {
        LOGE("nnet compute failed, output_size: %{public}lu", static_cast<unsigned long>(outputs.size()));
        return false;
    }
    // A whole chunk is required even when fewer rows are asked for, since the copy below reads up
    // to the chunk's last row. For 16 frames of 100 outputs that is 6400 bytes; a larger tensor is
    // accepted and its surplus ignored.
    const size_t values = static_cast<size_t>(mChunkFrames) * static_cast<size_t>(mOutputDim);
    if (outputs.front().second < values * sizeof(float)) {
        LOGE("nnet compute output size invalid, %{public}u", outputs.front().second);
        return false;
    }
    // The real input ends the block, so its outputs are the last rows.
    const int rows = std::clamp(outRows, 0, mChunkFrames);
    const auto* posteriors = static_cast<const float*>(outputs.front().first.get());
    output.Resize(rows, mOutputDim);
    // With a chunk of 16 and 10 rows wanted, this copies rows 6 to 15. A request for more than 16
    // rows gets just the 16.
    for (int row = 0; row < rows; ++row) {
        const float* source = posteriors + static_cast<size_t>(mChunkFrames - rows + row) * mOutputDim;
        std::copy_n(source, mOutputDim, output.RowData(row));
    }
    return true;
}

// Row i of the model's block is input row i - pad, where pad rows are missing in front; those repeat the
// input's first rows, as far as it has them.
bool TdnnNpuComputation::TransformInput(const kaldi::Matrix<float>& input, NnetTensorList& inputs) {
    const int need = mChunkFrames + mLeftContext + mRightContext;
    const int rows = input.NumRows();
    // A block that is too long is refused and not cut. The buffer test also refuses work before a
    // successful init and after DestroyNnetComputer.
    if (rows > need || rows < 1 || input.NumCols() != mFeatDim || !mNnetInputBuf) {
        LOGW("invalid feature dim(r %{public}u, c %{public}u), nnet not support reshape",
             static_cast<unsigned>(rows), static_cast<unsigned>(input.NumCols()));
        return false;
    }
    // If the model needs 38 rows and 30 come in, pad is 8: block rows 0 to 7 repeat input rows 0
    // to 7, and block rows 8 to 37 are the whole input. With just 3 input rows, pad is 35, and
    // block rows 3 to 34 all repeat input row 2.
    const int pad = need - rows;
    const auto sourceRow = [&](int row) {
        return input.RowData(row < pad ? std::min(row, rows - 1) : row - pad);
    };
    const auto rowBytes = static_cast<unsigned>(static_cast<size_t>(mFeatDim) * sizeof(float));
    if (mTransposeInput) {  // mFeatDim rows of `need` values
        float* flat = mNnetInputBuf.get();
        for (int row = 0; row < need; ++row) {
            const float* features = sourceRow(row);
            for (int dim = 0; dim < mFeatDim; ++dim) {
                // The values of one feature lie together, one per frame: with 38 rows, feature 2
                // of frame 5 goes to index 2 * 38 + 5 = 81.
                flat[static_cast<size_t>(dim) * need + row] = features[dim];
            }
        }
        // The list shares the buffer and does not copy it, so these values hold just until the
        // next block is transformed.
        inputs.emplace_back(mNnetInputBuf, rowBytes * static_cast<unsigned>(need));
        return true;
    }
    for (int row = 0; row < need; ++row) {
        // A failure may leave some tensors in the list, but NnetCompute then returns before using
        // them.
        if (!AppendTensor(sourceRow(row), rowBytes, inputs)) {
            return false;
        }
    }
    return true;
}

// May be called repeatedly, as the failure paths and the destructor do; without a computer it just
// drops the buffer.
void TdnnNpuComputation::DestroyNnetComputer() {
    if (mNnetComputer) {
        LOGI("destory nnet computer");
        mNnetComputer->UnInit();
        mNnetComputer.reset();
    }
    mNnetInputBuf.reset();
}

}  // namespace AudioEngine::Speech::Asr
