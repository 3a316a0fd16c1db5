#pragma once

#include <cstddef>
#include <vector>

namespace kaldi::nnet {

// Rows of equal width without gaps between them. The memory is kept when the shape changes, so a buffer
// that is used again and again stops allocating.
class Frames {
public:
    // Leaves the values unspecified.
    void Reshape(int rows, int width) {
        mRows = rows;
        mWidth = width;
        if (mValues.size() < Size()) {
            mValues.resize(Size());
        }
    }

    int Rows() const { return mRows; }
    int Width() const { return mWidth; }
    size_t Size() const { return static_cast<size_t>(mRows) * mWidth; }

    float* Row(int row) { return mValues.data() + static_cast<size_t>(row) * mWidth; }
    const float* Row(int row) const { return mValues.data() + static_cast<size_t>(row) * mWidth; }

private:
    std::vector<float> mValues;
    int mRows = 0;
    int mWidth = 0;
};

}  // namespace kaldi::nnet
