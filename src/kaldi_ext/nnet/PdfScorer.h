#pragma once

#include <vector>

#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/Vector.h"
#include "kaldi_ext/nnet/Frames.h"

namespace kaldi::nnet {

// Turns a network's log-posteriors into the scaled log-likelihoods that a search reads.
class PdfScorer {
public:
    // Without `priors`, nothing is subtracted. Throws unless there is none or one per pdf.
    PdfScorer(const Vector<float>& priors, int pdfCount, float acousticScale);

    // x becomes acousticScale·(x - ln prior).
    void Score(Frames& frames) const;

private:
    std::vector<float> mLogPriors;
    float mAcousticScale;
};

// Picks the scores of `count` transition ids from a frame's scores by pdf.
void PickScores(const float* byPdf, const TransitionModel& model, const int32_t* ids, size_t count,
                float* scores);

// Each throws unless what a decodable is given fits its network.
void CheckFeatureDim(int featureDim, int inputDim);
void CheckPdfCount(int pdfCount, int outputDim);

}  // namespace kaldi::nnet
