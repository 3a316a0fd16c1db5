#pragma once

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/StreamIo.h"
#include "kaldi_ext/nnet/Frames.h"
#include "kaldi_ext/nnet2/AmNnet.h"
#include "kit/Files.h"
#include "kit/StandInModel.h"

namespace TestKit {

// An nnet2 acoustic model file, and an NPU stand-in that computes its network as the device's NPU model of
// it would: from a transposed block of chunk + context frames, the posteriors of the chunk.
// Defined here, not in the kit's library, because only tests that link the Kaldi layer may use it.
struct Nnet2NpuModel {
    // Of the file at `path`; `half` for a half-precision file.
    Nnet2NpuModel(const std::string& path, bool half) {
        std::istringstream file(ReadFile(path));
        bool binary = false;
        kaldi::InitKaldiInputStream(file, &binary);
        transitions.Read(file, binary);
        am.Read(file, binary, half);
    }

    // The stand-in's file at `npuPath`, for chunks of `chunkFrames` frames. It refers to this object.
    std::unique_ptr<StandInModel> NpuModel(const std::string& npuPath, int chunkFrames) const {
        const kaldi::nnet2::Nnet& nnet = am.GetNnet();
        const int need = chunkFrames + nnet.LeftContext() + nnet.RightContext();
        const int dim = nnet.InputDim();
        return std::make_unique<StandInModel>(
            npuPath, std::vector<uint32_t>{static_cast<uint32_t>(dim * need * sizeof(float))},
            std::vector<uint32_t>{static_cast<uint32_t>(chunkFrames * nnet.OutputDim() * sizeof(float))},
            [&nnet, chunkFrames, need, dim](const Tensors& in, Tensors& out) {
                std::vector<kaldi::nnet2::ChunkInfo> plan;
                nnet.ComputeChunkInfo(chunkFrames, false, &plan);
                kaldi::nnet::Frames frames;
                kaldi::nnet::Frames scratch;
                const std::vector<int>& offsets = plan.front().offsets;
                frames.Reshape(static_cast<int>(offsets.size()), dim);
                for (int row = 0; row < frames.Rows(); ++row) {
                    for (int col = 0; col < dim; ++col) {
                        frames.Row(row)[col] =
                            in[0].Data<float>()[col * need + offsets[row] + nnet.LeftContext()];
                    }
                }
                nnet.ComputeLogOutput(plan, frames, scratch);
                float* posteriors = out[0].Data<float>();
                for (int row = 0; row < frames.Rows(); ++row) {
                    for (int pdf = 0; pdf < frames.Width(); ++pdf) {
                        *posteriors++ = std::exp(frames.Row(row)[pdf]);
                    }
                }
                return 0;
            });
    }

    kaldi::TransitionModel transitions;
    kaldi::nnet2::AmNnet am;
};

}  // namespace TestKit
