/*
 * Stores the non-zero stretches of all rows end to end, so that applying the matrix is one short
 * dot product per row, with a weight pointer that moves on in row order.
 */
#include "kaldi_ext/feat/BandMatrix.h"

#include <algorithm>

#include "kaldi_ext/feat/Float4.h"

namespace kaldi {

bool BandMatrix::AddRow(const std::vector<float>& row) {
    const auto isSet = [](float weight) { return weight != 0; };
    // base() lies one past the last non-zero weight, so {0, 0, 3, 0, 5, 0} gives firstCol 2 and
    // size 3, inner zero included. A row of zeros gives 0 and 0.
    const auto end = std::find_if(row.rbegin(), row.rend(), isSet).base();
    const auto begin = std::find_if(row.begin(), end, isSet);
    const Band band{static_cast<size_t>(begin - row.begin()), static_cast<size_t>(end - begin)};
    mWeights.insert(mWeights.end(), begin, end);
    mBands.push_back(band);
    mInputSize = std::max(mInputSize, band.firstCol + band.size);
    return band.size > 0;
}

void BandMatrix::Apply(const float* in, float* out) const {
    const float* weights = mWeights.data();
    for (const Band& band : mBands) {
        *out++ = Dot(weights, in + band.firstCol, band.size);
        weights += band.size;
    }
}

void BandMatrix::Apply(const std::vector<float>& in, std::vector<float>& out) const {
    out.resize(NumRows());
    if (in.size() >= mInputSize) {
        Apply(in.data(), out.data());
        return;
    }
    std::vector<float> padded = in;
    padded.resize(mInputSize);
    Apply(padded.data(), out.data());
}

}  // namespace kaldi
