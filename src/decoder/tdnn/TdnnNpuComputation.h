#pragma once

#include <memory>
#include <string>

#include "compute/INnetComputer.h"
#include "config/NevoAiConfParams.h"
#include "kaldi_ext/io/Matrix.h"
#include "kaldi_ext/nnet2/DecodableNnet2Online.h"

namespace AudioEngine::Speech::Asr {

// Computes an nnet2 TDNN decoder's network on an NPU model of fixed size instead of on the CPU. The model
// reads chunk + left + right context frames (transposed into one tensor for the pooled NPU computer,
// otherwise one tensor a frame) and writes `chunk` rows of posteriors, frame after frame, in its first
// output. The decoder keeps it for a recognition; the decode thread computes with it.
//
//     if (!computation.NnetComputerInit(params.mTdnnCustNnetParams, folder, nnet, featDim, chunkMs, 10)) ...
//     computation.InstallInto(decodableOptions);  // and switch frame skipping off
//
// Failures are logged; a failed computation leaves the decodable with uninformative scores for its block.
class TdnnNpuComputation {
public:
    TdnnNpuComputation() = default;
    ~TdnnNpuComputation();
    TdnnNpuComputation(const TdnnNpuComputation&) = delete;
    TdnnNpuComputation& operator=(const TdnnNpuComputation&) = delete;

    // Takes a computer for the model "folder/model name" unless it has one from an earlier call, and sizes
    // the input. A failure leaves no computer.
    bool NnetComputerInit(const NevoAiConfParams& params, const std::string& resFolder,
                          const kaldi::nnet2::Nnet& nnet, int featDim, int chunkLengthMs, float frameShiftMs);

    // Makes the decodable compute through NnetCompute, in blocks no longer than the model's chunk. This
    // object must outlive the decodable.
    void InstallInto(kaldi::nnet2::DecodableNnet2OnlineOptions& options);

    // From at most chunk + context rows of features, context included, the last `outRows` rows of the model's
    // output. A shorter block is padded at its front with its own first rows.
    bool NnetCompute(kaldi::Matrix<float>& input, kaldi::Matrix<float>& output, int outRows);

    // Gives the computer back to its pool.
    void DestroyNnetComputer();

    int ChunkFrames() const { return mChunkFrames; }

private:
    bool CreateNnetComputer(const NevoAiConfParams& params, const std::string& resFolder);
    bool NnetComputeOptsInit(const kaldi::nnet2::Nnet& nnet, int featDim, int chunkLengthMs,
                             float frameShiftMs);
    bool TransformInput(const kaldi::Matrix<float>& input, Utils::NnetTensorList& inputs);

    std::shared_ptr<Utils::INnetComputer> mNnetComputer;
    std::shared_ptr<float> mNnetInputBuf;  // the single tensor, reused
    int mComputeType = 0;
    int mFeatDim = 0;
    int mLeftContext = 0;
    int mRightContext = 0;
    int mOutputDim = 0;
    int mChunkFrames = 0;
    bool mTransposeInput = false;
};

}  // namespace AudioEngine::Speech::Asr
