/*
 * Feeds stored features to a decodable of either kind and collects its log-likelihoods by frame
 * and pdf, although the decodable is asked by transition id. Release makes frames ready, CatchUp
 * scores the new ones through ScoresOf, and LargestDifference compares the resulting rows. The
 * decodable gets a pointer to the features, so they have to outlive the Scoring.
 */
#include "Scoring.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "kaldi_ext/io/KaldiFile.h"
#include "kit/Files.h"

namespace kaldi {
namespace {

// Later ids overwrite earlier ones: if 3 and 7 both lead to pdf 2, it gets 7. A pdf without an id
// keeps 1, as ids count from 1.
std::vector<int32> IdOfEachPdf(const TransitionModel& transitions) {
    std::vector<int32> ids(transitions.NumPdfs(), 1);
    for (int32 id = 1; id <= transitions.NumTransitionIds(); ++id) {
        ids[transitions.TransitionIdToPdf(id)] = id;
    }
    return ids;
}

}  // namespace

std::string NetworkFile(const std::string& name) {
    return TestKit::ReadFile(TestKit::DataPath("networks/" + name));
}

Rows ReadRows(const std::string& name) {
    Matrix<float> matrix;
    ReadKaldiObject(TestKit::DataPath("networks/" + name), &matrix);
    Rows rows;
    for (int row = 0; row < matrix.NumRows(); ++row) {
        rows.emplace_back(matrix.RowData(row), matrix.RowData(row) + matrix.NumCols());
    }
    return rows;
}

Rows MadeUpFeatures(int frames, int dim) {
    // The default seed repeats the same numbers, and rows are filled in order, so 60 frames equal
    // the first 60 of 101.
    std::mt19937 generator;
    std::normal_distribution<float> normal;
    Rows rows(frames, std::vector<float>(dim));
    for (std::vector<float>& row : rows) {
        std::generate(row.begin(), row.end(), [&] { return normal(generator); });
    }
    return rows;
}

bool StoredFeatures::Release(int frames) {
    // The result tells of the state before the call: 7 frames released by 3 give true at 3, 6 and
    // 7, then false, so a loop still runs its body for the last frames.
    const bool wasFinished = mReady == Total();
    mReady = std::min(mReady + frames, Total());
    return !wasFinished;
}

void StoredFeatures::GetFrame(int32 frame, VectorBase<float>* feature) {
    if (frame < mFirstHeld || frame >= mReady) {
        // Not a KaldiError, so ErrorOf does not mistake it for an error of the decodable.
        throw std::out_of_range("feature frame " + std::to_string(frame));
    }
    feature->CopyFromVec(SubVector<float>(mRows[frame].data(), Dim()));
}

void StoredFeatures::DiscardFramesBefore(int32 frame) {
    // The first held frame never moves back, and the newest ready one is kept. With none ready it
    // stays at 0.
    mFirstHeld = std::max(mFirstHeld, std::min(frame, mReady - 1));
}

Scoring::Scoring(const Nnet2Model& model, OnlineFeatureInterface& features,
                 const nnet2::DecodableNnet2OnlineOptions& options)
    : mDecodable(
          std::make_unique<nnet2::DecodableNnet2Online>(model.am, model.transitions, options, &features)) {
    mIdOfPdf = IdOfEachPdf(model.transitions);
}

Scoring::Scoring(const Nnet3Model& model, OnlineFeatureInterface& features,
                 const nnet3::NnetSimpleLoopedComputationOptions& options)
    : mInfo(std::make_unique<nnet3::DecodableNnetSimpleLoopedInfo>(options, model.am)),
      mDecodable(std::make_unique<nnet3::DecodableAmNnetLoopedOnline>(model.transitions, *mInfo, &features)) {
    mIdOfPdf = IdOfEachPdf(model.transitions);
}

std::vector<float> Scoring::ScoresOf(int frame) {
    std::vector<float> row(mIdOfPdf.size());
    // Pdf 0 goes through the single call and the others through the batch call, so both are
    // exercised.
    row[0] = mDecodable->LogLikelihood(frame, mIdOfPdf[0]);
    mDecodable->LogLikelihoods(frame, mIdOfPdf.data() + 1, row.size() - 1, row.data() + 1);
    return row;
}

void Scoring::CatchUp() {
    framesReady.push_back(mDecodable->NumFramesReady());
    for (int frame = static_cast<int>(scores.size()); frame < framesReady.back(); ++frame) {
        scores.push_back(ScoresOf(frame));
    }
}

float LargestDifference(const Rows& a, const Rows& b) {
    // Two empty results count as different, so a run that scored nothing does not match another.
    if (a.empty() || a.size() != b.size() || a.front().size() != b.front().size()) {
        return INFINITY;
    }
    float largest = 0.0F;
    for (size_t row = 0; row < a.size(); ++row) {
        for (size_t column = 0; column < a[row].size(); ++column) {
            const float difference = std::abs(a[row][column] - b[row][column]);
            // std::max would lose a NaN, so it becomes infinity, which no later value lowers.
            largest = std::isnan(difference) ? INFINITY : std::max(largest, difference);
        }
    }
    return largest;
}

}  // namespace kaldi
