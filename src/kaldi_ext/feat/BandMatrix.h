#pragma once

#include <cstddef>
#include <vector>

namespace kaldi {

// A fixed linear map that keeps, of each row, only the stretch from its first to its last non-zero weight.
// A mel filter covers a few bins of the spectrum, so a filter bank costs a fraction of the full product.
class BandMatrix {
public:
    // Adds the row weight(0) ... weight(cols - 1). False if they are all 0; the row is added all the same.
    template <typename Weight>
    bool AddRow(size_t cols, Weight weight) {
        std::vector<float> row(cols);
        for (size_t col = 0; col < cols; ++col) {
            row[col] = static_cast<float>(weight(col));
        }
        return AddRow(row);
    }

    bool AddRow(const std::vector<float>& row);

    size_t NumRows() const { return mBands.size(); }

    // Writes NumRows() values. The two arrays must not overlap.
    void Apply(const float* in, float* out) const;

    // The same for input of any length: what is missing counts as zeros.
    void Apply(const std::vector<float>& in, std::vector<float>& out) const;

private:
    struct Band {
        size_t firstCol;
        size_t size;
    };

    std::vector<Band> mBands;
    std::vector<float> mWeights;  // band after band
    size_t mInputSize = 0;        // the end of the band that reaches furthest
};

}  // namespace kaldi
