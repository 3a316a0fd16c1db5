/*
 * Turns network outputs into search scores in place, one frame per row, and checks that features,
 * network and transition model agree in size. The logarithms of the priors are taken once, on
 * construction, so that Score only subtracts and scales.
 */
#include "kaldi_ext/nnet/PdfScorer.h"

#include <cmath>

#include "kaldi_ext/io/Error.h"

namespace kaldi::nnet {

PdfScorer::PdfScorer(const Vector<float>& priors, int pdfCount, float acousticScale)
    : mLogPriors(pdfCount), mAcousticScale(acousticScale) {
    if (priors.Dim() != 0 && priors.Dim() != pdfCount) {
        ThrowError("The model has ", priors.Dim(), " priors but its network has ", pdfCount, " outputs");
    }
    // Without priors this loop does not run, and the zeros from the initialiser list stay.
    for (int pdf = 0; pdf < priors.Dim(); ++pdf) {
        mLogPriors[pdf] = std::log(priors(pdf));
    }
}

void PdfScorer::Score(Frames& frames) const {
    const float scale = mAcousticScale;
    for (int row = 0; row < frames.Rows(); ++row) {
        float* values = frames.Row(row);
        for (size_t pdf = 0; pdf < mLogPriors.size(); ++pdf) {
            // With scale 0.1, a log-posterior of -2 and a prior of 0.01, this is 0.1·(-2 + 4.605)
            // = 0.26.
            values[pdf] = scale * (values[pdf] - mLogPriors[pdf]);
        }
    }
}

void PickScores(const float* byPdf, const TransitionModel& model, const int32_t* ids, size_t count,
                float* scores) {
    for (size_t i = 0; i < count; ++i) {
        scores[i] = byPdf[model.TransitionIdToPdf(ids[i])];
    }
}

void CheckFeatureDim(int featureDim, int inputDim) {
    if (featureDim != inputDim) {
        ThrowError("Input feature dimension mismatch: got ", featureDim, " but network expects ", inputDim);
    }
}

void CheckPdfCount(int pdfCount, int outputDim) {
    if (pdfCount != outputDim) {
        ThrowError("The transition model has ", pdfCount, " pdfs but the network has ", outputDim,
                   " outputs");
    }
}

}  // namespace kaldi::nnet
